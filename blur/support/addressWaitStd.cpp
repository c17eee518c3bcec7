// The waits on platforms whose std::atomic wait sleeps on the kernel's own
// compare-and-sleep (Linux's futex): see addressWait.h.
#include "support/addressWait.h"

namespace quobrel {

void waitWhileEqual(const std::atomic<int>& word, int value) { word.wait(value, std::memory_order_acquire); }

void wakeAllWaiters(std::atomic<int>& word) { word.notify_all(); }

}  // namespace quobrel
