/*
 * Reads heap use from the allocator, resident size from /proc and page residency from mincore,
 * each afresh at every call.
 */
#include "support/processMemory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "support/addressSanitizer.h"

#ifdef QUOBREL_ASAN
// The sanitizer runtimes' count of heap bytes in use (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace quobrel::testsupport {

namespace {

std::size_t pageBytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

std::size_t heapBytesInUse() {
#ifdef QUOBREL_ASAN
    // Its allocator replaces malloc's.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // mapped chunks included
#endif
}

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    // Both fields count pages; if the file cannot be read, resident stays 0 and so does the
    // result.
    statm >> size >> resident;
    return resident * pageBytes();
}

double residentShare(const void* from, std::size_t bytes) {
    const std::size_t page = pageBytes();
    // mincore demands a page-aligned start, so the range is widened downwards, and a partly
    // covered last page counts whole. With 4096-byte pages, 5000 bytes from address 5000 give
    // begin 4096, end 10000 and 2 pages.
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(from) / page * page;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(from) + bytes;
    std::vector<unsigned char> resident((end - begin + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) return -1;
    std::size_t in = 0;
    // Only the lowest bit of each byte is defined.
    for (unsigned char r : resident) in += r & 1;
    return static_cast<double>(in) / static_cast<double>(resident.size());
}

}  // namespace quobrel::testsupport
