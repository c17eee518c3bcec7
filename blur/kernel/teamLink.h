#pragma once
// How the threads of a team (teamPass.h) hand each other the columns next to their own.
// Apart from the kernels: the 8-lane unit must not carry the atomics' inline code
// (hexagonPass.h).

#include <atomic>
#include <cstddef>

namespace quobrel {

// What one thread's piece of a pass publishes, on a cache line of its own: its
// neighbours poll it.
struct alignas(64) TeamLink {
    std::atomic<int> blocks{0};   // blocks of steps finished, their edge columns published
    std::byte* edges = nullptr;   // those columns (teamPass.h), two sets by block parity
};

// Waits until `link` has published at least `blocks` blocks. Gives false, at once, once
// `abandon` is set (the render has failed and the neighbour may never get there).
bool waitForTeamBlocks(const TeamLink& link, int blocks, const std::atomic<bool>& abandon);

// Says that `blocks` blocks are finished and their edges written.
void publishTeamBlocks(TeamLink& link, int blocks);

}  // namespace quobrel
