// The waits on Windows: WaitOnAddress compares the word with `value` and sleeps as one
// step, so a wake that follows a store is never lost (addressWait.h tells why std::atomic's
// wait is not used here). std::atomic<int> is a plain 32-bit int in memory, which is what
// the call compares.
#include "support/addressWait.h"

#include <windows.h>

namespace quobrel {

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

void waitWhileEqual(const std::atomic<int>& word, int value) {
    // The address is only read; the call's parameter is not const.
    WaitOnAddress(const_cast<std::atomic<int>*>(&word), &value, sizeof value, INFINITE);
    std::atomic_thread_fence(std::memory_order_acquire);
}

void wakeAllWaiters(std::atomic<int>& word) { WakeByAddressAll(&word); }

}  // namespace quobrel
