#include "kernel/teamLink.h"

#include <immintrin.h>

#include <climits>

#include "support/addressWait.h"

namespace quobrel {

namespace {

// Polls before sleeping. A neighbour usually publishes within microseconds of this piece,
// for their blocks are of the same size; but where the machine has more runnable threads
// than cores it may have lost its core, and then only sleeping gives it one back. Tuning
// knob; results do not depend on it.
constexpr int spinsBeforeSleep = 2048;

// What a link holds once the render has failed: more blocks than any pass has.
constexpr int abandoned = INT_MAX;

}  // namespace

bool waitForTeamBlocks(const TeamLink& link, int blocks, const std::atomic<bool>& abandon) {
    for (int spins = 0;; ++spins) {
        const int published = link.blocks.load(std::memory_order_acquire);
        if (abandon.load(std::memory_order_relaxed)) return false;
        if (published >= blocks) return true;
        if (spins < spinsBeforeSleep) {
            _mm_pause();
        } else {
            // Woken by the next publication, or by abandonTeamLink.
            waitWhileEqual(link.blocks, published);
        }
    }
}

void publishTeamBlocks(TeamLink& link, int blocks) {
    link.blocks.store(blocks, std::memory_order_release);
    wakeAllWaiters(link.blocks);
}

void abandonTeamLink(TeamLink& link) {
    link.blocks.store(abandoned, std::memory_order_release);
    wakeAllWaiters(link.blocks);
}

}  // namespace quobrel
