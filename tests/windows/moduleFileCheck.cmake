# The Windows module as the hosts find it, read with MinGW's objdump, not with the
# emulator's own reader:
#   - one resource, of type "PIPL", id 16000, language 1033, whose bytes are the PiPL's
#     (the section the resource script was made from, cmake/piplResource.cmake);
#   - one export, EntryPointFunc, undecorated;
#   - imports from the system's DLLs alone: no C++, OpenMP or thread library beside it;
#   - no aligned 256- or 512-bit move to or from the stack: GCC keeps the Windows stack
#     aligned to 16 bytes only, so such a move of a spilled AVX register would fault
#     wherever the frame happens to sit.
# Run as: cmake -DOBJDUMP=<objdump> -DMODULE=<.aex> -DPIPL_SECTION=<pipl.section> -P this file
function(objdump out)
  execute_process(COMMAND "${OBJDUMP}" ${ARGN} "${MODULE}" OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} ${ARGN} ${MODULE} failed: ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(failures "")
objdump(headers -p)

# The resource tree: one type, one id, one language.
string(REGEX MATCHALL "Entry: name: [^\n]*: ([A-Za-z0-9_]+), Value" typeNames "${headers}")
string(REGEX MATCHALL "Entry: ID: 0x[0-9a-f]+" ids "${headers}")
string(REGEX MATCH "Leaf: Addr: 0x([0-9a-f]+), Size: 0x([0-9a-f]+)" leaf "${headers}")
set(leafAddress ${CMAKE_MATCH_1})
set(leafSize ${CMAKE_MATCH_2})
list(LENGTH typeNames typeCount)
if(NOT typeCount EQUAL 1 OR NOT typeNames MATCHES ": PIPL, Value")
  list(APPEND failures "resource types: expected PIPL alone, found '${typeNames}'")
endif()
if(NOT ids STREQUAL "Entry: ID: 0x003e80;Entry: ID: 0x000409")
  list(APPEND failures "resource id and language: expected 0x3e80 (16000) and 0x409 (1033), found '${ids}'")
endif()

# Its bytes: the leaf's address is relative to the image; .rsrc's dump is by address.
string(REGEX MATCH "Entry 2 ([0-9a-f]+) [0-9a-f]+ Resource Directory" directory "${headers}")
set(rsrcAddress ${CMAKE_MATCH_1})
objdump(dump -s -j .rsrc)
string(REPLACE "\n" ";" dumpLines "${dump}")
set(rsrcHex "")
foreach(line IN LISTS dumpLines)
  if(line MATCHES "^ ([0-9a-f]+) ")
    string(LENGTH "${CMAKE_MATCH_1}" addressLength)
    math(EXPR from "${addressLength} + 2")
    string(SUBSTRING "${line}" ${from} 35 words)
    string(REPLACE " " "" words "${words}")
    string(APPEND rsrcHex "${words}")
  endif()
endforeach()
if(NOT leaf OR NOT directory)
  list(APPEND failures "no resource leaf or resource directory in objdump -p")
else()
  math(EXPR offset "0x${leafAddress} - 0x${rsrcAddress}")
  math(EXPR size "0x${leafSize}")
  math(EXPR hexOffset "2 * ${offset}")
  math(EXPR hexSize "2 * ${size}")
  string(SUBSTRING "${rsrcHex}" ${hexOffset} ${hexSize} resourceHex)
  file(READ "${PIPL_SECTION}" sectionHex HEX)
  string(SUBSTRING "${sectionHex}" 0 ${hexSize} expectedHex)
  string(LENGTH "${sectionHex}" sectionHexLength)
  math(EXPR sectionSize "${sectionHexLength} / 2")
  # The section is the PiPL padded by the assembler to its alignment (32 bytes here).
  math(EXPR padding "${sectionSize} - ${size}")
  if(NOT resourceHex STREQUAL expectedHex OR padding LESS 0 OR padding GREATER 63)
    list(APPEND failures "the PIPL resource's ${size} bytes are not the PiPL's (section of ${sectionSize} bytes)")
  endif()
endif()

# Exports: the name table lists every exported name.
string(FIND "${headers}" "[Ordinal/Name Pointer] Table" exportAt)
string(SUBSTRING "${headers}" ${exportAt} 4096 exportTable)
string(FIND "${exportTable}" "\n\n" exportEnd)
string(SUBSTRING "${exportTable}" 0 ${exportEnd} exportTable)
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" exports "${exportTable}")
string(REGEX REPLACE "\t\\[ *[0-9]+\\] " "" exports "${exports}")
if(NOT exports STREQUAL "EntryPointFunc")
  list(APPEND failures "exports: expected EntryPointFunc alone, found '${exports}'")
endif()

# Imports: system DLLs only (the thread waits' API set among them).
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
string(REPLACE "DLL Name: " "" imports "${imports}")
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|msvcrt|api-ms-win-core-[a-z0-9-]+)\\.dll$")
    list(APPEND failures "imports ${dll}, which is not a system DLL")
  endif()
endforeach()

# Aligned 256- and 512-bit moves that touch the stack, picked out of the disassembly
# (tens of megabytes: too much for CMake's regular expressions) by grep.
execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${MODULE}"
  COMMAND grep -E "vmov(aps|apd|dqa|dqa32|dqa64)[[:space:]].*(%[yz]mm.*\\(%r[sb]p\\)|\\(%r[sb]p\\).*%[yz]mm)"
  OUTPUT_VARIABLE alignedStackMoves RESULTS_VARIABLE statuses)
list(GET statuses 0 objdumpStatus)
if(NOT objdumpStatus EQUAL 0)
  list(APPEND failures "${OBJDUMP} -d failed")
endif()
if(alignedStackMoves)
  string(REGEX MATCH "^[^\n]*" first "${alignedStackMoves}")
  list(APPEND failures "aligned AVX moves on the stack, the first: ${first}")
endif()

if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "${MODULE}:\n  ${failures}")
endif()
list(LENGTH imports importCount)
message(STATUS "${MODULE}: the PIPL resource (16000, 1033, ${size} bytes), EntryPointFunc alone, "
  "${importCount} system DLLs (${imports}), no aligned AVX move on the stack")
