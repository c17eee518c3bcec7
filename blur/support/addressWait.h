#pragma once
// Sleeping on a 32-bit atomic until another thread changes it and wakes its sleepers:
// the team links' waits (kernel/teamLink.cpp). One file per platform behind these two
// functions. On Linux they are std::atomic's wait and notify, on the kernel's futex. On
// Windows GCC 12's libstdc++ builds those from a mutex and a condition variable it
// checks the value outside of, so a wake-up can fall between the check and the sleep
// and be lost: the team then sleeps for ever. There they are the system's own
// WaitOnAddress and WakeByAddressAll, which compare and sleep as one step.

#include <atomic>

namespace quobrel {

// Returns once `word` may no longer hold `value`: after a wake, or at once if it already
// differs. May also return spuriously; callers load the word again and decide.
void waitWhileEqual(const std::atomic<int>& word, int value);

// Wakes every thread in waitWhileEqual on `word`; call after storing its new value.
void wakeAllWaiters(std::atomic<int>& word);

}  // namespace quobrel
