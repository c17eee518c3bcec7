# Where the installed files go, relative to the prefix (GNUInstallDirs: under /usr on
# Debian the library folder is lib/<multiarch>, elsewhere lib).
include(GNUInstallDirs)

# The effect module, private to the tool.
set(QUOBREL_INSTALL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/quobrel)

# The tool's way from its own folder to the installed module's, compiled into it
# (cli/hostOptions.cpp). Relative, so that an installation moved as a whole, or installed
# with cmake --install --prefix elsewhere, still finds its module.
file(RELATIVE_PATH QUOBREL_MODULE_DIR_FROM_TOOL ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${QUOBREL_INSTALL_MODULE_DIR})

# The frei0r filter goes where the hosts look with no FREI0R_PATH set. Debian 12's hosts
# search these folders (their programs' built-in strings):
#   FFmpeg 5.1 (libavfilter8)      $HOME/.frei0r-1/lib, /usr/local/lib/frei0r-1,
#                                  /usr/lib/frei0r-1, /usr/local/lib64/..., /usr/lib64/...
#   MLT 7.12 (libmltfrei0r.so)     /usr/lib/frei0r-1, /usr/lib64/frei0r-1,
#                                  /opt/local/lib/frei0r-1, /usr/local/lib/frei0r-1, ~/.frei0r-1/lib
#   GStreamer 1.22 (libgstfrei0r)  /usr/lib/x86_64-linux-gnu/frei0r-1, /usr/lib/frei0r-1,
#                                  /usr/local/lib/frei0r-1, ...
# so lib/frei0r-1 under the prefix, not the multiarch library folder, which FFmpeg and MLT
# do not search: under /usr and /usr/local alike all three find it.
set(QUOBREL_INSTALL_FREI0R_DIR lib/frei0r-1 CACHE STRING
  "Folder of the frei0r filter, relative to the prefix: one the frei0r hosts search")

set(QUOBREL_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quobrel)
set(QUOBREL_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quobrel)
