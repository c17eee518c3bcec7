# cmake -DSECTION=<raw .pipl section> -DOUTPUT=<file.rc> -P piplResource.cmake
#
# The resource script of the Windows module's PiPL (type "PIPL", id 16000, language
# 1033, U.S. English), from the ".pipl" section of the object that holds its bytes
# (host/pipl.cpp), so that the ELF section and the PE resource come from the one
# description. The assembler pads a COFF section to a multiple of 4 or more bytes, so
# the section is cut to the length the PiPL's own layout gives (host/pipl.h): a 10-byte
# header whose last 4 bytes count the properties, then each property as 16 bytes of
# header, the last 4 its data's length, and the data padded to a multiple of 4.
file(READ "${SECTION}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR available "${hexLength} / 2")

# The little-endian 32-bit number at byte `offset`.
function(pipl_u32 offset var)
  math(EXPR end "${offset} + 4")
  if(end GREATER available)
    message(FATAL_ERROR "${SECTION}: the PiPL is cut short at byte ${offset} of ${available}")
  endif()
  set(value 0)
  foreach(i 3 2 1 0)
    math(EXPR at "2 * (${offset} + ${i})")
    string(SUBSTRING "${hex}" ${at} 2 digits)
    math(EXPR value "${value} * 256 + 0x${digits}")
  endforeach()
  set(${var} ${value} PARENT_SCOPE)
endfunction()

pipl_u32(6 count)
set(length 10)
foreach(i RANGE 1 ${count})
  math(EXPR lengthField "${length} + 12")
  pipl_u32(${lengthField} dataLength)
  math(EXPR length "${length} + 16 + ((${dataLength} + 3) / 4) * 4")
endforeach()
if(length GREATER available)
  message(FATAL_ERROR "${SECTION}: the PiPL's ${count} properties need ${length} bytes; the section has ${available}")
endif()
math(EXPR odd "${length} % 2")
if(odd)
  message(FATAL_ERROR "${SECTION}: a PiPL of ${length} bytes; its layout gives an even length")
endif()

# The bytes as the script's raw data: 16-bit words, each written as its little-endian
# pair of bytes reads.
set(words "")
math(EXPR lastWord "${length} / 2 - 1")
foreach(w RANGE 0 ${lastWord})
  math(EXPR at "4 * ${w}")
  math(EXPR atHigh "${at} + 2")
  string(SUBSTRING "${hex}" ${at} 2 low)
  string(SUBSTRING "${hex}" ${atHigh} 2 high)
  math(EXPR sep "${w} % 12")
  if(w EQUAL 0)
    string(APPEND words "  0x${high}${low}")
  elseif(sep EQUAL 0)
    string(APPEND words ",\n  0x${high}${low}")
  else()
    string(APPEND words ", 0x${high}${low}")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "// Generated from ${SECTION} (cmake/piplResource.cmake): ${length} bytes.\n"
  "LANGUAGE 0x09, 0x01\n16000 PIPL\n{\n${words}\n}\n")
