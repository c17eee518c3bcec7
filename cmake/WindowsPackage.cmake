# The Windows zip, quobrel-VERSION-win64.zip in the build folder (target
# quobrel_windows_zip, part of the build): the module, stripped, a note on
# where the hosts look for plug-ins, and the licence.
set(QUOBREL_WINDOWS_ZIP_NAME quobrel-${PROJECT_VERSION}-win64)
set(stage ${PROJECT_BINARY_DIR}/package/${QUOBREL_WINDOWS_ZIP_NAME})
configure_file(${PROJECT_SOURCE_DIR}/docs/windows-install.txt.in ${PROJECT_BINARY_DIR}/package/INSTALL.txt @ONLY
  NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${QUOBREL_WINDOWS_ZIP_NAME}.zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quobrel> ${stage}/
  # Without the symbol table and debugging sections of the static run times: the build
  # tree's copy keeps them, for a debugger.
  COMMAND ${CMAKE_STRIP} ${stage}/$<TARGET_FILE_NAME:quobrel>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/package/INSTALL.txt ${stage}/INSTALL.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/COPYRIGHT ${stage}/COPYRIGHT.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_BINARY_DIR}/package
          ${CMAKE_COMMAND} -E tar cf ${PROJECT_BINARY_DIR}/${QUOBREL_WINDOWS_ZIP_NAME}.zip --format=zip
          ${QUOBREL_WINDOWS_ZIP_NAME}
  DEPENDS quobrel ${PROJECT_BINARY_DIR}/package/INSTALL.txt ${PROJECT_SOURCE_DIR}/COPYRIGHT ${PROJECT_SOURCE_DIR}/LICENSE
  COMMENT "Packing ${QUOBREL_WINDOWS_ZIP_NAME}.zip")
add_custom_target(quobrel_windows_zip ALL DEPENDS ${PROJECT_BINARY_DIR}/${QUOBREL_WINDOWS_ZIP_NAME}.zip)
