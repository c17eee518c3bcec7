# Every dependency comes from Debian packages (scripts/setup installs them).

find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(GTest REQUIRED)
if(QUOBREL_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Debian's libopencv-core-dev ships no CMake package of its own (that comes with the
# whole libopencv-dev), so the core module is located directly.
find_path(OPENCV_CORE_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIBRARY opencv_core REQUIRED)
add_library(OpenCVCore INTERFACE)
target_include_directories(OpenCVCore SYSTEM INTERFACE ${OPENCV_CORE_INCLUDE_DIR})
target_link_libraries(OpenCVCore INTERFACE ${OPENCV_CORE_LIBRARY})

find_path(SLEEF_INCLUDE_DIR sleef.h REQUIRED)
find_library(SLEEF_LIBRARY sleef REQUIRED)
add_library(Sleef INTERFACE)
target_include_directories(Sleef SYSTEM INTERFACE ${SLEEF_INCLUDE_DIR})
target_link_libraries(Sleef INTERFACE ${SLEEF_LIBRARY})

# The benchmarks' peer, cv::filter2D, is OpenCV image processing; the effect itself uses
# none of it.
if(QUOBREL_BENCHMARKS)
  find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc REQUIRED)
  add_library(OpenCVImgproc INTERFACE)
  target_link_libraries(OpenCVImgproc INTERFACE OpenCVCore ${OPENCV_IMGPROC_LIBRARY})
endif()
