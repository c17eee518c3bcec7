#include "kernel/teamLink.h"

#include <immintrin.h>

#include <thread>

namespace quobrel {

namespace {

// Polls between yields. A neighbour usually publishes within microseconds of this piece,
// for their blocks are of the same size; but on a machine with more runnable threads
// than cores it may have lost its core, and then spinning would only keep it waiting.
// Tuning knob; results do not depend on it.
constexpr int spinsBeforeYield = 4096;

}  // namespace

bool waitForTeamBlocks(const TeamLink& link, int blocks, const std::atomic<bool>& abandon) {
    for (int spins = 0; link.blocks.load(std::memory_order_acquire) < blocks;) {
        if (abandon.load(std::memory_order_relaxed)) return false;
        if (++spins < spinsBeforeYield) {
            _mm_pause();
        } else {
            spins = 0;
            std::this_thread::yield();
        }
    }
    return true;
}

void publishTeamBlocks(TeamLink& link, int blocks) { link.blocks.store(blocks, std::memory_order_release); }

}  // namespace quobrel
