// Linked into test-only builds of the effect module (with -Wl,--wrap=aligned_alloc), so
// that the blur's working buffers can be refused memory on command: the host running out
// of memory while the buffers grow, at any growth step, without needing the memory. The
// module is otherwise the shipped one; it counts its allocations too, so that a test can
// tell the buffers have stopped growing.
#include <atomic>
#include <cstddef>

extern "C" void* __real_aligned_alloc(std::size_t alignment, std::size_t bytes);

namespace {

std::atomic<std::size_t> refuseAbove{0};  // 0: no size limit
std::atomic<long> countdown{0};           // the allocation that is refused when it reaches 0; 0: none armed
std::atomic<long> made{0}, refused{0};

bool refuse(std::size_t bytes) {
    const std::size_t limit = refuseAbove.load();
    if (limit != 0 && bytes > limit) return true;
    long left = countdown.load();
    while (left > 0 && !countdown.compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
}

}  // namespace

extern "C" {

void* __wrap_aligned_alloc(std::size_t alignment, std::size_t bytes) {
    if (refuse(bytes)) {
        refused.fetch_add(1);
        return nullptr;
    }
    made.fetch_add(1);
    return __real_aligned_alloc(alignment, bytes);
}

[[gnu::visibility("default")]] void quobrelRefuseAllocations(std::size_t largerThan, long nth) {
    refuseAbove.store(largerThan);
    countdown.store(nth);
}

[[gnu::visibility("default")]] long quobrelAllocationsMade() { return made.load(); }
[[gnu::visibility("default")]] long quobrelAllocationsRefused() { return refused.load(); }

}  // extern "C"
