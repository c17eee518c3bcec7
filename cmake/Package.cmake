# The Debian packages, one per install component (cmake/Install.cmake), made by
# cpack -G DEB in a Release build (scripts/package):
#   quobrel      the tool, the effect module and the frei0r filter
#   quobrel-dev  the blur library for other programs
#   python3-quobrel  the Python module (QUOBREL_PYTHON)
# Their library dependencies are read from the binaries by dpkg-shlibdeps (dpkg-dev).
# The packages install under the configured prefix, for which the man page, the
# pkg-config file and the library folder (GNUInstallDirs) were made: scripts/package
# configures /usr, as a Debian package wants.
set(QUOBREL_PACKAGE_MAINTAINER "The Quobrel developers <developers@quobrel.invalid>" CACHE STRING
  "The Maintainer of the Debian packages")

set(CPACK_PACKAGE_NAME quobrel)
set(CPACK_PACKAGE_VENDOR "The Quobrel developers")
set(CPACK_PACKAGE_CONTACT "${QUOBREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Anything installed without a component (none is) stays out.
set(CPACK_COMPONENTS_ALL Runtime Development)
if(QUOBREL_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL Python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME quobrel)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION graphics)
# No maintainer scripts. CPack would add ldconfig to postinst and postrm for a shared
# object in a folder below /usr/lib, here the frei0r filter, which is a plug-in that no
# program links; and a postrm keeps the removed package's records in dpkg's database
# until it is purged. Naming a postinst and a postrm in the control extras stops CPack
# writing its own, and files that do not exist add none (CPack warns that they are
# missing).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/cpack/no-maintainer-scripts/postinst
  ${PROJECT_BINARY_DIR}/cpack/no-maintainer-scripts/postrm)
# The frei0r hosts the filter is for.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "ffmpeg, melt, gstreamer1.0-plugins-bad")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"hexagonal lens blur (bokeh) for images and video
Quobrel blurs an image with a hexagonal aperture, so that bright points
become hexagonal highlights; gain curves make highlights outweigh dark
values, and the glow modes add the spread highlights over the image.
The blur costs the same per pixel whatever the radius.

This package holds the quobrel command-line tool, which renders image
files and numbered sequences (PNG, TIFF, EXR) through the effect module
in an emulated After Effects or Premiere Pro host, and the effect as a
frei0r filter for FFmpeg, MLT (melt) and GStreamer.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME quobrel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# What linking the static library needs; GCC's OpenMP comes with g++.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libopencv-core-dev, libsleef-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "cmake, pkg-config")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"hexagonal lens blur (bokeh), C++ library
Quobrel's blur as a static C++20 library for other programs:
quobrel::lensBlur blurs a 4-channel OpenCV image (8-bit, 16-bit or float,
ARGB or BGRA, straight alpha) with a hexagonal aperture.

This package holds the library, its headers, a CMake package
(find_package(Quobrel), target Quobrel::blur) and a pkg-config file.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quobrel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module is an extension of Debian's python3 and works on NumPy's arrays; neither is
# a library it links, so dpkg-shlibdeps cannot find them.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, python3-numpy")
# No maintainer scripts either (see the tool's package).
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA})
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
"hexagonal lens blur (bokeh), Python module
Quobrel's blur for Python: quobrel.lens_blur(image, radius, ...) blurs an
H x W x 4 (RGBA, straight alpha) or H x W x 3 NumPy array of uint8, uint16
or float32 with a hexagonal aperture, with the effect's own parameter
rules, so that its result is the quobrel tool's for the same image.")

include(CPack)
