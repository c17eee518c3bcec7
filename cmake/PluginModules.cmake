# How the plug-ins are built: the effect module the hosts load and the frei0r filter,
# each a shared object that exports only its entry points. The shipped ones and the
# tests' variants (tests/fixtures) are built by these same functions, so that a variant
# differs from what ships only in what it is asked to differ in.

# The shared object of a plug-in: directory/name.so without a "lib" prefix, exporting
# only what the version script names (the static libraries' symbols stay inside), hidden
# visibility for the rest.
function(quobrel_plugin_file target name directory map)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${directory}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${map}
    -Wl,--exclude-libs,ALL)
  if(NOT QUOBREL_SANITIZE)
    # Every symbol resolved at link time; under the sanitizers their runtimes come from
    # the process that loads the plug-in.
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()

# quobrel_module(target output_name output_directory [definitions...] [MAP version_script])
# The effect module from the host layer's objects. The definitions go to its
# processor-feature read. A test-only module may name a version script of its own that
# exports more than the entry point.
function(quobrel_module target name directory)
  cmake_parse_arguments(PARSE_ARGV 3 module "" "MAP" "")
  if(NOT module_MAP)
    set(module_MAP ${PROJECT_SOURCE_DIR}/host/quobrel.map)
  endif()
  # openmpRuntimePin.cpp: the OpenMP run time stays loaded when the host unloads the
  # module.
  add_library(${target} MODULE $<TARGET_OBJECTS:quobrel_host_objects> ${PROJECT_SOURCE_DIR}/host/processorFeatures.cpp
    ${PROJECT_SOURCE_DIR}/host/openmpRuntimePin.cpp)
  target_link_libraries(${target} PRIVATE quobrel_host_objects ${CMAKE_DL_LIBS})
  target_compile_definitions(${target} PRIVATE ${module_UNPARSED_ARGUMENTS})
  quobrel_plugin_file(${target} ${name} ${directory} ${module_MAP})
endfunction()

# quobrel_frei0r_module(target output_directory [definitions...]): the filter as
# output_directory/quobrel.so; the definitions go to its processor-feature read.
function(quobrel_frei0r_module target directory)
  set(map ${PROJECT_SOURCE_DIR}/frei0r/frei0r.map)
  # openmpRuntimePin.cpp: the OpenMP run time stays loaded when the host unloads the
  # filter.
  add_library(${target} MODULE $<TARGET_OBJECTS:quobrel_frei0r_objects> ${PROJECT_SOURCE_DIR}/host/processorFeatures.cpp
    ${PROJECT_SOURCE_DIR}/host/openmpRuntimePin.cpp)
  target_link_libraries(${target} PRIVATE quobrel_frei0r_objects ${CMAKE_DL_LIBS})
  target_compile_definitions(${target} PRIVATE ${ARGN})
  quobrel_plugin_file(${target} quobrel ${directory} ${map})
endfunction()
