# The dependencies of the Windows build (cmake/toolchains/mingw-w64.cmake): the module
# the hosts load, the emulator that drives it and their tests, nothing that needs the
# tool's or the Linux hosts' libraries. OpenCV core and SLEEF are Debian's sources
# cross-built by scripts/windows into QUOBREL_WINDOWS_DEPENDENCIES; GoogleTest is built
# here from the sources Debian's libgtest-dev ships.
set(QUOBREL_WINDOWS_DEPENDENCIES "" CACHE PATH
  "Prefix of the cross-built OpenCV core and SLEEF (scripts/windows builds them)")
if(NOT IS_DIRECTORY "${QUOBREL_WINDOWS_DEPENDENCIES}/lib")
  message(FATAL_ERROR "The Windows build needs OpenCV core and SLEEF built for Windows: "
    "bash scripts/windows builds them and passes -DQUOBREL_WINDOWS_DEPENDENCIES=<their prefix>")
endif()
set(windowsDependencies "${QUOBREL_WINDOWS_DEPENDENCIES}")

# The build's programs (tests, their discovery) run under Wine through
# cmake/toolchains/wine-run, in a prefix of the build's own, never the user's ~/.wine.
set(QUOBREL_WINE_PREFIX "${PROJECT_BINARY_DIR}/wine-prefix" CACHE PATH "The Wine prefix the Windows build's programs run in")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/wine-run CONTENT
  "#!/bin/sh\nexec '${PROJECT_SOURCE_DIR}/cmake/toolchains/wine-run' '${QUOBREL_WINE_PREFIX}' \"$@\"\n")
file(CHMOD ${PROJECT_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)

# The OpenMP run time linked in, as the C++ one is: FindOpenMP would pick libgomp's
# import library, and the module and the programs would need libgomp-1.dll beside them.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgomp.a OUTPUT_VARIABLE staticGomp
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(IS_ABSOLUTE "${staticGomp}")
  set(OpenMP_gomp_LIBRARY "${staticGomp}" CACHE FILEPATH "libgomp, linked in" FORCE)
endif()
quobrel_find_package(OpenMP "g++-mingw-w64-x86-64-posix (its libgomp)" COMPONENTS CXX)
find_package(Threads REQUIRED)

# Searched in the prefix alone: a Linux library of the same name must never be taken.
# Found again when the prefix has changed (scripts/windows names it by the versions).
foreach(var OPENCV_CORE_INCLUDE_DIR OPENCV_CORE_LIBRARY SLEEF_INCLUDE_DIR SLEEF_LIBRARY)
  string(FIND "${${var}}" "${windowsDependencies}/" at)
  if(DEFINED CACHE{${var}} AND NOT at EQUAL 0)
    unset(${var} CACHE)
  endif()
endforeach()
find_path(OPENCV_CORE_INCLUDE_DIR opencv2/core.hpp PATHS ${windowsDependencies}/include
  PATH_SUFFIXES opencv4 NO_DEFAULT_PATH)
find_library(OPENCV_CORE_LIBRARY NAMES opencv_core460 opencv_core PATHS ${windowsDependencies}/lib NO_DEFAULT_PATH)
find_path(SLEEF_INCLUDE_DIR sleef.h PATHS ${windowsDependencies}/include NO_DEFAULT_PATH)
find_library(SLEEF_LIBRARY sleef PATHS ${windowsDependencies}/lib NO_DEFAULT_PATH)
# OpenCV's own zlib (its persistence code), from libz-mingw-w64-dev.
find_library(QUOBREL_MINGW_ZLIB NAMES libz.a z)
foreach(var OPENCV_CORE_INCLUDE_DIR OPENCV_CORE_LIBRARY SLEEF_INCLUDE_DIR SLEEF_LIBRARY QUOBREL_MINGW_ZLIB)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not found under ${windowsDependencies} or the MinGW sysroot: "
      "run bash scripts/windows, which installs and builds them")
  endif()
endforeach()

add_library(OpenCVCore INTERFACE)
target_include_directories(OpenCVCore SYSTEM INTERFACE ${OPENCV_CORE_INCLUDE_DIR})
target_link_libraries(OpenCVCore INTERFACE ${OPENCV_CORE_LIBRARY} ${QUOBREL_MINGW_ZLIB})

# A static SLEEF: without SLEEF_STATIC_LIBS its header declares every function
# dllimport, and the module would export the library's helpers as well.
add_library(Sleef INTERFACE)
target_include_directories(Sleef SYSTEM INTERFACE ${SLEEF_INCLUDE_DIR})
target_compile_definitions(Sleef INTERFACE SLEEF_STATIC_LIBS)
target_link_libraries(Sleef INTERFACE ${SLEEF_LIBRARY})

if(QUOBREL_TESTS)
  set(QUOBREL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's libgtest-dev)")
  if(NOT EXISTS ${QUOBREL_GOOGLETEST_SOURCE}/CMakeLists.txt)
    quobrel_missing("GoogleTest's sources (${QUOBREL_GOOGLETEST_SOURCE})" libgtest-dev OPTION QUOBREL_TESTS)
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  # Its own CMake files name the targets GTest::gtest, GTest::gtest_main, GTest::gmock.
  add_subdirectory(${QUOBREL_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
