# The Windows zip, quobrel-VERSION-win64.zip in the build folder (target
# quobrel_windows_zip, part of the build): the module, stripped; a note on where the hosts
# look for plug-ins; the licence; and in licences/ the licences of what the module links
# in, as Debian's copyright files of those packages state them: GCC's run times
# (libstdc++, libgcc, libgomp: GPL-3 with the GCC Runtime Library Exception), MinGW-w64's
# (its C run-time start-up code and winpthreads), zlib, and OpenCV and SLEEF from their
# source packages (scripts/windows puts those two in the dependencies' prefix).
set(QUOBREL_WINDOWS_ZIP_NAME quobrel-${PROJECT_VERSION}-win64)
set(stage ${PROJECT_BINARY_DIR}/package/${QUOBREL_WINDOWS_ZIP_NAME})
set(zip ${PROJECT_BINARY_DIR}/${QUOBREL_WINDOWS_ZIP_NAME}.zip)

set(licences
  gcc-runtime /usr/share/doc/gcc-mingw-w64-base/copyright
  mingw-w64 /usr/share/doc/mingw-w64-common/copyright
  zlib /usr/share/doc/libz-mingw-w64/copyright
  opencv ${QUOBREL_WINDOWS_DEPENDENCIES}/share/licences/opencv.txt
  sleef ${QUOBREL_WINDOWS_DEPENDENCIES}/share/licences/sleef.txt)
set(licenceCopies "")
set(licenceFiles "")
while(licences)
  list(POP_FRONT licences name file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: the zip gives the licence of ${name} from it; run bash scripts/windows")
  endif()
  list(APPEND licenceCopies COMMAND ${CMAKE_COMMAND} -E copy ${file} ${stage}/licences/${name}.txt)
  list(APPEND licenceFiles ${file})
endwhile()

configure_file(${PROJECT_SOURCE_DIR}/docs/windows-install.txt.in ${PROJECT_BINARY_DIR}/package/INSTALL.txt @ONLY
  NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/licences
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quobrel> ${stage}/
  # Without the symbol table and debugging sections of the static run times: the build
  # tree's copy keeps them, for a debugger.
  COMMAND ${CMAKE_STRIP} ${stage}/$<TARGET_FILE_NAME:quobrel>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/package/INSTALL.txt ${stage}/INSTALL.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/COPYRIGHT ${stage}/COPYRIGHT.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt
  ${licenceCopies}
  COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_BINARY_DIR}/package
          ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${QUOBREL_WINDOWS_ZIP_NAME}
  DEPENDS quobrel ${PROJECT_BINARY_DIR}/package/INSTALL.txt ${PROJECT_SOURCE_DIR}/COPYRIGHT
          ${PROJECT_SOURCE_DIR}/LICENSE ${licenceFiles}
  COMMENT "Packing ${QUOBREL_WINDOWS_ZIP_NAME}.zip")
add_custom_target(quobrel_windows_zip ALL DEPENDS ${zip})
