# Every dependency, found in this one place. Each comes from a Debian package
# (scripts/setup installs them all); when one is missing, the configure stops with a
# line that names the package to install. What only the tests need is looked for only
# when they are built (QUOBREL_TESTS, QUOBREL_HOST_PROGRAM_TESTS), and the benchmarks'
# library only with QUOBREL_BENCHMARKS: the library, the module, the filter and the tool
# build without them, and the Python module's only with QUOBREL_PYTHON. Such a line names
# the option that leaves the dependency out.

# Stops the configure naming PACKAGE; with OPTION, also the option that does without it.
function(quobrel_missing what package)
  cmake_parse_arguments(PARSE_ARGV 2 missing "" "OPTION" "")
  if(missing_OPTION)
    set(without ", or configure with -D${missing_OPTION}=OFF")
  endif()
  message(FATAL_ERROR "Quobrel needs ${what}: install the Debian package ${package} "
    "(bash scripts/setup installs every dependency)${without}")
endfunction()

# find_package(NAME ARGS... [OPTION option]) that names PACKAGE when NAME is not found.
macro(quobrel_find_package name package)
  cmake_parse_arguments(quobrel_dependency "" "OPTION" "" ${ARGN})
  find_package(${name} ${quobrel_dependency_UNPARSED_ARGUMENTS} QUIET)
  if(NOT ${name}_FOUND)
    quobrel_missing("${name} (CMake package)" "${package}" OPTION "${quobrel_dependency_OPTION}")
  endif()
endmacro()

# find_path / find_library / find_program into VAR (NAME ARGS... [OPTION option]), naming
# PACKAGE when nothing is found.
macro(quobrel_find kind var package)
  cmake_parse_arguments(quobrel_dependency "" "OPTION" "" ${ARGN})
  cmake_language(CALL find_${kind} ${var} ${quobrel_dependency_UNPARSED_ARGUMENTS})
  if(NOT ${var})
    quobrel_missing("${ARGV3} (${kind})" "${package}" OPTION "${quobrel_dependency_OPTION}")
  endif()
endmacro()

# The Windows module and its tests have dependencies of their own (cross-built).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDependencies.cmake)
  return()
endif()

# OpenMP: GCC's libgomp comes with g++; clang (the fuzz build) needs LLVM's runtime.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  string(REGEX MATCH "^[0-9]+" QUOBREL_CLANG_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")
  set(QUOBREL_OPENMP_PACKAGE libomp-${QUOBREL_CLANG_MAJOR}-dev)
else()
  set(QUOBREL_OPENMP_PACKAGE "g++ (its libgomp)")
endif()
quobrel_find_package(OpenMP ${QUOBREL_OPENMP_PACKAGE} COMPONENTS CXX)

if(QUOBREL_TESTS)
  quobrel_find_package(GTest libgtest-dev OPTION QUOBREL_TESTS)
  if(NOT TARGET GTest::gmock)
    quobrel_missing("GoogleMock (GTest::gmock)" libgmock-dev OPTION QUOBREL_TESTS)
  endif()
endif()
if(QUOBREL_BENCHMARKS)
  quobrel_find_package(benchmark libbenchmark-dev OPTION QUOBREL_BENCHMARKS)
endif()
quobrel_find_package(CLI11 libcli11-dev CONFIG)
# The tool's sequence workers (the C library's threads: no package of their own).
find_package(Threads REQUIRED)

# Debian's libopencv-core-dev ships no CMake package of its own (that comes with the
# whole libopencv-dev), so the core module is located directly.
quobrel_find(path OPENCV_CORE_INCLUDE_DIR libopencv-core-dev opencv2/core.hpp PATH_SUFFIXES opencv4)
quobrel_find(library OPENCV_CORE_LIBRARY libopencv-core-dev opencv_core)
add_library(OpenCVCore INTERFACE)
target_include_directories(OpenCVCore SYSTEM INTERFACE ${OPENCV_CORE_INCLUDE_DIR})
target_link_libraries(OpenCVCore INTERFACE ${OPENCV_CORE_LIBRARY})

# OpenCV image processing: the demo's drawing and the benchmarks' peer, cv::filter2D;
# the effect itself uses none of it.
quobrel_find(library OPENCV_IMGPROC_LIBRARY libopencv-imgproc-dev opencv_imgproc)
add_library(OpenCVImgproc INTERFACE)
target_link_libraries(OpenCVImgproc INTERFACE OpenCVCore ${OPENCV_IMGPROC_LIBRARY})

quobrel_find(path SLEEF_INCLUDE_DIR libsleef-dev sleef.h)
quobrel_find(library SLEEF_LIBRARY libsleef-dev sleef)
add_library(Sleef INTERFACE)
target_include_directories(Sleef SYSTEM INTERFACE ${SLEEF_INCLUDE_DIR})
target_link_libraries(Sleef INTERFACE ${SLEEF_LIBRARY})

# OpenImageIO through its pkg-config file: Debian's CMake package for it also imports the
# programs of openimageio-tools and fails when those are not installed, though the tool
# and the tests use only the library.
quobrel_find_package(PkgConfig pkg-config)
pkg_check_modules(OpenImageIO QUIET IMPORTED_TARGET GLOBAL OpenImageIO)
if(NOT OpenImageIO_FOUND)
  quobrel_missing("OpenImageIO (pkg-config OpenImageIO)" libopenimageio-dev)
endif()

quobrel_find(path FREI0R_INCLUDE_DIR frei0r-plugins-dev frei0r.h)

# The real frei0r hosts the filter is tested in: ffmpeg, melt and GStreamer's
# gst-launch-1.0 with the plug-ins its pipeline needs: the frei0r wrapper
# (gstreamer1.0-plugins-bad), PNG and numbered files (gstreamer1.0-plugins-good).
if(QUOBREL_HOST_PROGRAM_TESTS)
  quobrel_find(program QUOBREL_FFMPEG ffmpeg ffmpeg OPTION QUOBREL_HOST_PROGRAM_TESTS)
  quobrel_find(program QUOBREL_MELT melt melt OPTION QUOBREL_HOST_PROGRAM_TESTS)
  quobrel_find(program QUOBREL_GST_LAUNCH gstreamer1.0-tools gst-launch-1.0 OPTION QUOBREL_HOST_PROGRAM_TESTS)
  quobrel_find(library QUOBREL_GST_FREI0R gstreamer1.0-plugins-bad gstfrei0r PATH_SUFFIXES gstreamer-1.0
    OPTION QUOBREL_HOST_PROGRAM_TESTS)
  quobrel_find(library QUOBREL_GST_PNG gstreamer1.0-plugins-good gstpng PATH_SUFFIXES gstreamer-1.0
    OPTION QUOBREL_HOST_PROGRAM_TESTS)
  quobrel_find(library QUOBREL_GST_MULTIFILE gstreamer1.0-plugins-good gstmultifile PATH_SUFFIXES gstreamer-1.0
    OPTION QUOBREL_HOST_PROGRAM_TESTS)
endif()

# The Python module (QUOBREL_PYTHON): Debian's interpreter with its headers, pybind11 and
# NumPy; its tests run pytest in that interpreter and write and read their image files
# through OpenImageIO's Python binding, the library the tool reads and writes them with.
if(QUOBREL_PYTHON)
  # Debian's python3 packages belong to Debian's interpreter; a python3 earlier on the
  # PATH (pyenv, a virtual environment) has none of them. -DPython3_EXECUTABLE=... picks
  # another.
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
  endif()
  find_package(Python3 COMPONENTS Interpreter Development.Module NumPy QUIET)
  if(NOT Python3_Interpreter_FOUND)
    quobrel_missing("python3 (Python3 Interpreter)" python3 OPTION QUOBREL_PYTHON)
  endif()
  if(NOT Python3_Development.Module_FOUND)
    quobrel_missing("the Python headers (Python3 Development.Module)" python3-dev OPTION QUOBREL_PYTHON)
  endif()
  if(NOT Python3_NumPy_FOUND)
    quobrel_missing("NumPy for ${Python3_EXECUTABLE} (Python3 NumPy)" python3-numpy OPTION QUOBREL_PYTHON)
  endif()
  quobrel_find_package(pybind11 pybind11-dev CONFIG OPTION QUOBREL_PYTHON)

  # A module the interpreter imports, naming PACKAGE when it cannot.
  function(quobrel_find_python_module module package)
    execute_process(COMMAND ${Python3_EXECUTABLE} -c "import ${module}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
      quobrel_missing("the Python module ${module} for ${Python3_EXECUTABLE}" ${package} OPTION QUOBREL_PYTHON)
    endif()
  endfunction()
  if(QUOBREL_TESTS)
    quobrel_find_python_module(pytest python3-pytest)
    quobrel_find_python_module(OpenImageIO python3-openimageio)
  endif()

  # Where the module is installed, relative to the prefix: the interpreter's own folder
  # for platform packages, in Debian's scheme lib/python3/dist-packages (found by Debian's
  # python3 under /usr), elsewhere the interpreter's usual one.
  execute_process(COMMAND ${Python3_EXECUTABLE} -c
    "import sysconfig; s = 'deb_system' if 'deb_system' in sysconfig.get_scheme_names() else 'posix_prefix'; print(sysconfig.get_path('platlib', s, vars={'platbase': '/', 'base': '/'}))"
    OUTPUT_VARIABLE QUOBREL_PYTHON_PLATLIB OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "^/+" "" QUOBREL_PYTHON_PLATLIB "${QUOBREL_PYTHON_PLATLIB}")
  set(QUOBREL_PYTHON_INSTALL_DIR "${QUOBREL_PYTHON_PLATLIB}" CACHE STRING
    "Where the Python module is installed, relative to CMAKE_INSTALL_PREFIX (Debian's python3: lib/python3/dist-packages)")
endif()
