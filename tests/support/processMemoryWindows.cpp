/*
 * Answers the same three memory questions through the C run time's heap walk and the process's
 * working set.
 */
#include "support/processMemory.h"

#include <windows.h>
// After windows.h, which it needs.
#include <malloc.h>
#include <psapi.h>

#include <cstdint>
#include <vector>

namespace quobrel::testsupport {

std::size_t heapBytesInUse() {
    // The C run time's own walk of the heap malloc allocates from.
    std::size_t used = 0;
    _HEAPINFO entry{};
    // A null entry pointer starts the walk at the first heap block; each call then moves entry on,
    // until the status is no longer _HEAPOK.
    entry._pentry = nullptr;
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) used += entry._size;
    }
    return used;
}

std::size_t residentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}

double residentShare(const void* from, std::size_t bytes) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(from) / page * page;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(from) + bytes;
    // One entry per touched page, rounded up: with 4096-byte pages, 4 bytes from address 8190
    // straddle a boundary and give 2.
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> pages((end - begin + page - 1) / page);
    // QueryWorkingSetEx reads the address from each entry and writes the attributes into the same
    // entry, so the addresses must be set first.
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i].VirtualAddress = reinterpret_cast<void*>(begin + i * page);
    if (!QueryWorkingSetEx(GetCurrentProcess(), pages.data(),
                           static_cast<DWORD>(pages.size() * sizeof(PSAPI_WORKING_SET_EX_INFORMATION)))) {
        return -1;
    }
    std::size_t in = 0;
    for (const auto& p : pages) in += p.VirtualAttributes.Valid ? 1 : 0;
    return static_cast<double>(in) / static_cast<double>(pages.size());
}

}  // namespace quobrel::testsupport
