# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 GCC (the posix thread model,
# which has std::thread and libgomp), on Linux. scripts/windows uses it; the programs it
# builds run here under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake \
#     -DQUOBREL_WINDOWS_DEPENDENCIES=<prefix of the cross-built OpenCV core and SLEEF>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QUOBREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUOBREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUOBREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUOBREL_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${QUOBREL_MINGW_TRIPLE}-objdump)

# Headers and libraries from the MinGW sysroot and the cross-built dependencies only;
# programs (the compiler's helpers) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUOBREL_MINGW_TRIPLE} ${QUOBREL_WINDOWS_DEPENDENCIES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The toolchain file is read again by try_compile: the prefix goes with it.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUOBREL_WINDOWS_DEPENDENCIES)

# Statically linked programs (the C++ run time, winpthreads, libgomp): they run under Wine
# with no DLL beside them, and the module needs only the system's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# The build's programs run under Wine, in a prefix of the build's own: through a
# wrapper the configure writes into the build folder (cmake/WindowsDependencies.cmake),
# as test discovery takes the emulator as one program.
