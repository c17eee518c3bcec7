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

// Waits until `link` has published at least `blocks` blocks, polling a little, then
// asleep. Gives false once `abandon` is set (the render has failed and the neighbour may
// never get there): a waiter asleep sees it when the links are abandoned.
bool waitForTeamBlocks(const TeamLink& link, int blocks, const std::atomic<bool>& abandon);

// Says that `blocks` blocks are finished and their edges written, and wakes the waiters.
void publishTeamBlocks(TeamLink& link, int blocks);

// After a failure (with `abandon` set first): wakes whoever waits for this link, for good.
// Every thread of a failed render abandons its links once its pieces have stopped, so
// that no waiter sleeps for ever behind a neighbour that will not publish again.
void abandonTeamLink(TeamLink& link);

}  // namespace quobrel
