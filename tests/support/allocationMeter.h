#pragma once
// Counts the bytes a stretch of code allocates and still holds, through the allocator
// itself: calloc and free (wrapped: link with -Wl,--wrap=calloc,--wrap=free) and the
// global operator new and delete (replaced), for a test program of its own. Only blocks
// allocated while the meter is armed are counted, and each is counted out again when it
// is freed, armed or not; blocks from before the arming are not counted either way.
// Link allocationMeter.cpp into the program (quobrel_allocation_meter).

#include <cstddef>

namespace quobrel::testsupport {

struct AllocationFigures {
    std::size_t inUse = 0;      // [bytes] of counted blocks not yet freed
    std::size_t highWater = 0;  // [bytes] the most inUse has been since the last arming
    long blocks = 0;            // counted blocks allocated since the last arming
};

// Starts counting afresh: nothing in use, no high water, no blocks. Blocks still held
// from an earlier arming are forgotten (their frees are no longer counted).
void armAllocationMeter();
// Stops counting new blocks; frees of counted blocks still count out.
void disarmAllocationMeter();
AllocationFigures allocationFigures();

}  // namespace quobrel::testsupport
