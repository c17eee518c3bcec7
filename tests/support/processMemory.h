#pragma once
// What the tests read of the process's memory, one file per platform behind it:
// processMemoryLinux.cpp (malloc's statistics, /proc, mincore) and
// processMemoryWindows.cpp (the C run time's heap walk, the working set).

#include <cstddef>

namespace quobrel::testsupport {

// Bytes the C library's allocator holds for the program, large blocks included; under
// AddressSanitizer its allocator's own count. Only the difference between two readings
// means anything.
std::size_t heapBytesInUse();

// Bytes of the process's pages in memory.
std::size_t residentBytes();

// The share of the pages of [from, from + bytes) that are in memory, from 0 to 1; -1
// when the system cannot say.
double residentShare(const void* from, std::size_t bytes);

}  // namespace quobrel::testsupport
