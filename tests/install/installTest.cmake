# The install rules, from the build tree: installs the build into a new prefix, checks
# that exactly the shipped files are there, that the installed tool finds the installed
# module, and builds and runs examples/blurImage against the prefix, once through
# find_package(Quobrel) and once through pkg-config. Run by tests/install/CMakeLists.txt.
cmake_minimum_required(VERSION 3.20)

function(run what)
  cmake_parse_arguments(PARSE_ARGV 1 run "" "OUTPUT;EXPECT" "COMMAND")
  execute_process(COMMAND ${run_COMMAND} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  if(run_EXPECT AND NOT out MATCHES "${run_EXPECT}")
    message(FATAL_ERROR "${what} printed no line matching '${run_EXPECT}':\n${out}\n${err}")
  endif()
  if(run_OUTPUT)
    set(${run_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(REAL_PATH ${WORK_DIR} work)
set(prefix ${work}/prefix)
run("cmake --install" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Exactly what ships: no test module, test, benchmark or fuzz target.
if(BUILD_TYPE)
  string(TOLOWER ${BUILD_TYPE} config)
else()
  set(config noconfig)
endif()
file(GLOB headers RELATIVE ${SOURCE_DIR}/blur/include ${SOURCE_DIR}/blur/include/quobrel/*.h)
list(TRANSFORM headers PREPEND ${INCLUDEDIR}/)
file(GLOB docPages RELATIVE ${SOURCE_DIR}/docs ${SOURCE_DIR}/docs/*.md ${SOURCE_DIR}/docs/*.png ${SOURCE_DIR}/docs/*.svg)
list(TRANSFORM docPages PREPEND ${DOC_DIR}/docs/)
set(expected
  ${BINDIR}/quobrel
  ${MODULE_DIR}/quobrel.so
  ${FREI0R_DIR}/quobrel.so
  ${MAN_PAGE}
  ${DOC_DIR}/README.md
  ${DOC_DIR}/HACKING.md
  ${docPages}
  ${DOC_DIR}/copyright
  ${DATAROOTDIR}/doc/quobrel-dev/copyright
  ${LIBDIR}/libquobrel_blur.a
  ${headers}
  ${CMAKE_DIR}/QuobrelConfig.cmake
  ${CMAKE_DIR}/QuobrelConfigVersion.cmake
  ${CMAKE_DIR}/QuobrelTargets.cmake
  ${CMAKE_DIR}/QuobrelTargets-${config}.cmake
  ${LIBDIR}/pkgconfig/quobrel.pc)
if(PYTHON_MODULE)
  list(APPEND expected ${PYTHON_MODULE} ${DATAROOTDIR}/doc/python3-quobrel/copyright)
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
set(missing ${expected})
list(REMOVE_ITEM missing ${installed})
set(extra ${installed})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  string(REPLACE ";" "\n    " missing "${missing}")
  string(REPLACE ";" "\n    " extra "${extra}")
  message(FATAL_ERROR "the installation differs from what ships:\n  missing:\n    ${missing}\n  not shipped:\n    ${extra}")
endif()

# Each package's copyright file in Debian's machine-readable form, under the Apache
# License 2.0.
foreach(copyright ${DOC_DIR}/copyright ${DATAROOTDIR}/doc/quobrel-dev/copyright)
  file(READ ${prefix}/${copyright} text)
  if(NOT text MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     OR NOT text MATCHES "\nFiles: \\\*\nCopyright: [^\n]+\nLicense: Apache-2.0\n")
    message(FATAL_ERROR "${copyright} is not a machine-readable copyright file naming Apache-2.0:\n${text}")
  endif()
endforeach()

# The installed tool loads the installed module, not the build tree's.
run("the installed quobrel info" COMMAND ${prefix}/${BINDIR}/quobrel info
  EXPECT "\n  module +${prefix}/${MODULE_DIR}/quobrel.so\n")

# The example through the CMake package, with the build's compiler (and its sanitizers,
# which the installed library was built with). The package's headers, and OpenCV's that
# they include, must compile without a warning in a program's own flags.
set(example ${SOURCE_DIR}/examples/blurImage)
set(lit "blurImage: [^\n]*centre 255 -> [0-9]+, 3 px right 0 -> [0-9]+, 10 px right 0 -> 0[^\n]*\nblurImage: ok\n")
run("configuring the example" COMMAND ${CMAKE_COMMAND} -S ${example} -B ${work}/example -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix}
  "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror ${SANITIZER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZER_FLAGS}"
  EXPECT "Quobrel ${VERSION} from ${prefix}/${CMAKE_DIR}\n")
run("building the example" COMMAND ${CMAKE_COMMAND} --build ${work}/example)
run("the example" COMMAND ${work}/example/blurImage EXPECT "${lit}" OUTPUT printed)
message(STATUS "find_package(Quobrel): ${printed}")

# The same through pkg-config, the file's prefix moved to this one.
set(pc ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig ${PKG_CONFIG}
  --define-variable=prefix=${prefix})
run("pkg-config --modversion quobrel" COMMAND ${pc} --modversion quobrel EXPECT "^${VERSION}\n")
run("pkg-config --cflags --libs quobrel" COMMAND ${pc} --cflags --libs quobrel OUTPUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(sanitizers UNIX_COMMAND "${SANITIZER_FLAGS}")
run("building the example through pkg-config" COMMAND ${CXX_COMPILER} -std=c++20 -O2 -Wall -Wextra -Werror ${sanitizers} ${example}/main.cpp
  ${flags} -o ${work}/blurImage-pkgconfig)
run("the example built through pkg-config" COMMAND ${work}/blurImage-pkgconfig EXPECT "${lit}" OUTPUT printed)
message(STATUS "pkg-config quobrel: ${printed}")
