# Fails when an object file compiled for AVX2 and FMA (the 8-lane units,
# quobrel_eight_lane_objects in cmake/EightLaneObjects.cmake) defines a symbol
# that the linker merges with other units' copies: weak (nm types W, V) or unique (u)
# globals, which is what inline functions and template instantiations become. If the
# linker kept such a copy, code outside the AVX2+FMA family would run AVX2 instructions
# on processors without them. Run as: cmake -DNM=<nm> -DOBJECTS=<a|b|...> -P this file.
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
foreach(object IN LISTS objects)
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND "${NM}" --defined-only "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]* [WVu] [^\n]*" shared "${symbols}")
  if(shared)
    string(REPLACE ";" "\n  " shared "${shared}")
    message(FATAL_ERROR "${object} defines code the linker may share with other units:\n  ${shared}")
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no 8-lane object given")
endif()
message(STATUS "${checked} AVX2 objects define no shared symbols")
