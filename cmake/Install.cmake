# What ships, in two components (the two Debian packages, cmake/Package.cmake):
#   Runtime      the tool, the effect module, the frei0r filter, the man page, README and
#                copyright (package quobrel)
#   Development  the blur library, its headers, its CMake package and pkg-config file
#                (package quobrel-dev)
# Only shipped targets have install rules: the tests' modules and filters, the tests, the
# benchmarks and the fuzz target stay in the build tree. The folders are in
# cmake/InstallDirs.cmake.
include(CMakePackageConfigHelpers)

install(TARGETS quobrel_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(TARGETS quobrel LIBRARY DESTINATION ${QUOBREL_INSTALL_MODULE_DIR} COMPONENT Runtime)
install(TARGETS quobrel_frei0r LIBRARY DESTINATION ${QUOBREL_INSTALL_FREI0R_DIR} COMPONENT Runtime)

# The man page carries the version; tests/install/manPageTest.cmake keeps its options in
# step with the tool's help. Installed compressed, as man pages are on Debian.
set(QUOBREL_MAN_PAGE ${PROJECT_BINARY_DIR}/man/quobrel.1)
configure_file(${PROJECT_SOURCE_DIR}/docs/quobrel.1.in ${QUOBREL_MAN_PAGE} @ONLY)
find_program(QUOBREL_GZIP gzip)
if(QUOBREL_GZIP)
  add_custom_command(OUTPUT ${QUOBREL_MAN_PAGE}.gz
    COMMAND ${QUOBREL_GZIP} -9 -n -k -f ${QUOBREL_MAN_PAGE}
    DEPENDS ${QUOBREL_MAN_PAGE}
    COMMENT "Compressing the man page")
  add_custom_target(quobrel_man_page ALL DEPENDS ${QUOBREL_MAN_PAGE}.gz)
  set(QUOBREL_INSTALLED_MAN_PAGE quobrel.1.gz)
  install(FILES ${QUOBREL_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
else()
  set(QUOBREL_INSTALLED_MAN_PAGE quobrel.1)
  install(FILES ${QUOBREL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/HACKING.md DESTINATION ${QUOBREL_INSTALL_DOC_DIR}
  COMPONENT Runtime)
# The pages and pictures the README links to, beside it as in the tree, so that its links
# hold in the installed copy too (tests/install/installTest.cmake lists them the same way).
file(GLOB QUOBREL_DOC_PAGES ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png
  ${PROJECT_SOURCE_DIR}/docs/*.svg)
install(FILES ${QUOBREL_DOC_PAGES} DESTINATION ${QUOBREL_INSTALL_DOC_DIR}/docs COMPONENT Runtime)
# Debian's name for it; each package has its own.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian-copyright DESTINATION ${QUOBREL_INSTALL_DOC_DIR} RENAME copyright
  COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian-copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quobrel-dev
  RENAME copyright COMPONENT Development)

# The blur library: find_package(Quobrel) gives Quobrel::blur.
install(TARGETS quobrel_blur EXPORT QuobrelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/blur/include/quobrel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT Development FILES_MATCHING PATTERN "*.h")
install(EXPORT QuobrelTargets NAMESPACE Quobrel:: DESTINATION ${QUOBREL_INSTALL_CMAKE_DIR}
  COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuobrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/QuobrelConfig.cmake
  INSTALL_DESTINATION ${QUOBREL_INSTALL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/QuobrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/QuobrelConfig.cmake ${PROJECT_BINARY_DIR}/cmake/QuobrelConfigVersion.cmake
  DESTINATION ${QUOBREL_INSTALL_CMAKE_DIR} COMPONENT Development)

# pkg-config, for the configured prefix (pkg-config --define-variable=prefix=... for
# another). SLEEF has a pkg-config file; Debian's OpenCV core has none (that comes with
# the whole of libopencv-dev), so its folders are the ones this build found, its headers
# as system headers, as in the CMake package.
get_filename_component(QUOBREL_PC_OPENCV_CORE_LIBRARY_DIR ${OPENCV_CORE_LIBRARY} DIRECTORY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/quobrel.pc.in ${PROJECT_BINARY_DIR}/quobrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quobrel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
