# quobrel_eight_lane_objects(name sources...): the units of 8-lane AVX2+FMA code, as an
# object library of their own: the only code of the project compiled for AVX2 and FMA,
# and the objects the objects check reads (avx2ObjectsCheck.cmake), so no list of
# file names has to be kept in step with the flags.
#
# Their exactness contract (the baseline's floats bit for bit) relies on no multiply and
# add being contracted behind their backs, whatever the language mode's default. They
# throw and catch nothing: without exception support the sanitizer's stack cleanups need
# no personality routine, a symbol the linker would share with the other units (the
# objects check allows none).
function(quobrel_eight_lane_objects name)
  add_library(${name} OBJECT ${ARGN})
  target_compile_options(${name} PRIVATE -mavx2 -mfma -ffp-contract=off -fno-exceptions)
endfunction()
