# How the plug-ins are built: the effect module the hosts load and the frei0r filter,
# each a shared object that exports only its entry points. The shipped ones and the
# tests' variants (tests/fixtures) are built by these same functions, so that a variant
# differs from what ships only in what it is asked to differ in.

# What keeps the OpenMP run time resident once a plug-in has brought it in: one file per
# platform's loader.
if(WIN32)
  set(QUOBREL_OPENMP_PIN_SOURCE ${PROJECT_SOURCE_DIR}/host/openmpRuntimePinWindows.cpp)
else()
  set(QUOBREL_OPENMP_PIN_SOURCE ${PROJECT_SOURCE_DIR}/host/openmpRuntimePinPosix.cpp)
endif()

# The shared object of a plug-in: directory/name.so without a "lib" prefix, exporting
# only what the version script names (the static libraries' symbols stay inside), hidden
# visibility for the rest. On Windows the module is directory/name.aex, exporting what
# the module definition file beside the version script (the same name, .def) lists, with
# the C++ and OpenMP run times linked in, so that it needs only the system's DLLs.
function(quobrel_plugin_file target name directory map)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${directory}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    string(REGEX REPLACE "\\.map$" ".def" definitions ${map})
    set_target_properties(${target} PROPERTIES SUFFIX .aex LINK_DEPENDS ${definitions})
    target_sources(${target} PRIVATE ${definitions})
    target_link_options(${target} PRIVATE -static -Wl,--exclude-libs,ALL)
    return()
  endif()
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${map}
    -Wl,--exclude-libs,ALL)
  if(NOT QUOBREL_SANITIZE)
    # Every symbol resolved at link time; under the sanitizers their runtimes come from
    # the process that loads the plug-in.
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()

# The Windows module's PiPL resource script (cmake/piplResource.cmake), from an object
# of host/pipl.cpp that holds the bytes in a section, as the ELF module does.
if(WIN32)
  add_library(quobrel_pipl_object OBJECT ${PROJECT_SOURCE_DIR}/host/pipl.cpp)
  target_compile_definitions(quobrel_pipl_object PRIVATE QUOBREL_PIPL_RESOURCE_OBJECT)
  target_link_libraries(quobrel_pipl_object PRIVATE quobrel_sdk)
  target_include_directories(quobrel_pipl_object PRIVATE ${PROJECT_SOURCE_DIR}/host)
  set(QUOBREL_PIPL_RESOURCE ${PROJECT_BINARY_DIR}/host/pipl.rc)
  add_custom_command(OUTPUT ${QUOBREL_PIPL_RESOURCE}
    COMMAND ${CMAKE_OBJCOPY} -O binary --only-section=.pipl $<TARGET_OBJECTS:quobrel_pipl_object>
            ${PROJECT_BINARY_DIR}/host/pipl.section
    COMMAND ${CMAKE_COMMAND} -DSECTION=${PROJECT_BINARY_DIR}/host/pipl.section -DOUTPUT=${QUOBREL_PIPL_RESOURCE}
            -P ${PROJECT_SOURCE_DIR}/cmake/piplResource.cmake
    DEPENDS quobrel_pipl_object $<TARGET_OBJECTS:quobrel_pipl_object> ${PROJECT_SOURCE_DIR}/cmake/piplResource.cmake
    COMMENT "The PiPL resource script")
  # The modules are made in other folders, which see the script's rule through this.
  add_custom_target(quobrel_pipl_resource DEPENDS ${QUOBREL_PIPL_RESOURCE})
endif()

# quobrel_module(target output_name output_directory [definitions...] [MAP version_script])
# The effect module from the host layer's objects. The definitions go to its
# processor-feature read. A test-only module may name a version script of its own that
# exports more than the entry point.
function(quobrel_module target name directory)
  cmake_parse_arguments(PARSE_ARGV 3 module "" "MAP" "")
  if(NOT module_MAP)
    set(module_MAP ${PROJECT_SOURCE_DIR}/host/quobrel.map)
  endif()
  # The OpenMP pin (host/openmpRuntimePin*.cpp): the run time stays loaded when the host
  # unloads the module.
  add_library(${target} MODULE $<TARGET_OBJECTS:quobrel_host_objects> ${PROJECT_SOURCE_DIR}/host/processorFeatures.cpp
    ${QUOBREL_OPENMP_PIN_SOURCE})
  target_link_libraries(${target} PRIVATE quobrel_host_objects ${CMAKE_DL_LIBS})
  if(WIN32)
    target_sources(${target} PRIVATE ${QUOBREL_PIPL_RESOURCE})
    add_dependencies(${target} quobrel_pipl_resource)
  endif()
  target_compile_definitions(${target} PRIVATE ${module_UNPARSED_ARGUMENTS})
  quobrel_plugin_file(${target} ${name} ${directory} ${module_MAP})
endfunction()

# quobrel_frei0r_module(target output_directory [definitions...]): the filter as
# output_directory/quobrel.so; the definitions go to its processor-feature read.
function(quobrel_frei0r_module target directory)
  set(map ${PROJECT_SOURCE_DIR}/frei0r/frei0r.map)
  # The OpenMP pin: the run time stays loaded when the host unloads the filter.
  add_library(${target} MODULE $<TARGET_OBJECTS:quobrel_frei0r_objects> ${PROJECT_SOURCE_DIR}/host/processorFeatures.cpp
    ${QUOBREL_OPENMP_PIN_SOURCE})
  target_link_libraries(${target} PRIVATE quobrel_frei0r_objects ${CMAKE_DL_LIBS})
  target_compile_definitions(${target} PRIVATE ${ARGN})
  quobrel_plugin_file(${target} quobrel ${directory} ${map})
endfunction()
