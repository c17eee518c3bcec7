#pragma once
// The blocks an allocator gave and has not yet taken back, by address, and the bytes they
// hold: for the counters that wrap the allocator in test builds (allocationMeter.cpp, the
// allocation-faults module). A fixed table, so that nothing here allocates; not
// thread-safe, the caller locks.

#include <cstddef>
#include <cstdint>

namespace quobrel::testsupport {

class BlockTable {
public:
    // The blocks held at once: a render's few dozen buffers and vectors, with room.
    static constexpr std::size_t capacity = 4096;

    // Counts a block in; false when the table is full (the figures would then be wrong).
    bool add(void* p, std::size_t bytes) {
        for (std::size_t i = slotOf(p), probes = 0; probes < capacity; i = (i + 1) % capacity, ++probes) {
            if (blocks_[i].p == nullptr) {
                blocks_[i] = {p, bytes};
                inUse_ += bytes;
                if (inUse_ > highWater_) highWater_ = inUse_;
                return true;
            }
        }
        return false;
    }

    // Counts a block out; one the table does not hold is ignored.
    void remove(const void* p) {
        for (std::size_t i = slotOf(p), probes = 0; probes < capacity && blocks_[i].p != nullptr;
             i = (i + 1) % capacity, ++probes) {
            if (blocks_[i].p != p) continue;
            inUse_ -= blocks_[i].bytes;
            // Linear probing: the entries after it in its cluster are placed again.
            blocks_[i].p = nullptr;
            for (std::size_t j = (i + 1) % capacity; blocks_[j].p != nullptr; j = (j + 1) % capacity) {
                const Block moved = blocks_[j];
                blocks_[j].p = nullptr;
                std::size_t k = slotOf(moved.p);
                while (blocks_[k].p != nullptr) k = (k + 1) % capacity;
                blocks_[k] = moved;
            }
            return;
        }
    }

    // Forgets every block and both figures.
    void clear() {
        for (Block& b : blocks_) b.p = nullptr;
        inUse_ = highWater_ = 0;
    }
    // The high water from now on, starting at what is in use.
    void restartHighWater() { highWater_ = inUse_; }

    std::size_t inUse() const { return inUse_; }          // [bytes]
    std::size_t highWater() const { return highWater_; }  // [bytes]

private:
    struct Block {
        const void* p;
        std::size_t bytes;
    };
    static std::size_t slotOf(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) >> 4) % capacity; }

    Block blocks_[capacity] = {};
    std::size_t inUse_ = 0, highWater_ = 0;
};

}  // namespace quobrel::testsupport
