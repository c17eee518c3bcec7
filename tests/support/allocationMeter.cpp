// The allocation meter (allocationMeter.h): calloc and free wrapped, operator new and
// delete replaced, every counted block in a fixed table under a spin lock. Nothing here
// may allocate: the table is static, and the lock is an atomic flag.
#include "support/allocationMeter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "support/blockTable.h"

extern "C" void* __real_calloc(std::size_t count, std::size_t bytes);
extern "C" void __real_free(void* p);

namespace quobrel::testsupport {
namespace {

BlockTable table;
std::atomic_flag tableLock = ATOMIC_FLAG_INIT;
bool armed = false;
long blocks = 0;  // counted since the last arming

struct Locked {
    Locked() {
        while (tableLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Locked() { tableLock.clear(std::memory_order_release); }
};

void count(void* p, std::size_t bytes) {
    if (p == nullptr) return;
    Locked locked;
    if (!armed) return;
    // More blocks held at once than the table holds: the figures would be wrong.
    if (!table.add(p, bytes)) std::abort();
    ++blocks;
}

void countOut(void* p) {
    if (p == nullptr) return;
    Locked locked;
    table.remove(p);
}

void* allocate(std::size_t bytes) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    count(p, bytes);
    return p;
}

void release(void* p) {
    countOut(p);
    __real_free(p);
}

// The over-aligned forms from malloc too, portably (the C library's aligned allocation
// differs from platform to platform): a block with room for the alignment, the aligned
// address handed out, and the block's own address in the word before it.
void* allocateAligned(std::size_t bytes, std::size_t alignment) {
    const std::size_t room = bytes + alignment + sizeof(void*);
    if (room < bytes) throw std::bad_alloc();
    void* block = std::malloc(room);
    if (block == nullptr) throw std::bad_alloc();
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(block) + sizeof(void*);
    void* p = reinterpret_cast<void*>((first + alignment - 1) / alignment * alignment);
    static_cast<void**>(p)[-1] = block;
    count(p, bytes);
    return p;
}

void releaseAligned(void* p) {
    if (p == nullptr) return;
    countOut(p);
    __real_free(static_cast<void**>(p)[-1]);
}

}  // namespace

void armAllocationMeter() {
    Locked locked;
    table.clear();
    blocks = 0;
    armed = true;
}

void disarmAllocationMeter() {
    Locked locked;
    armed = false;
}

AllocationFigures allocationFigures() {
    Locked locked;
    return {table.inUse(), table.highWater(), blocks};
}

}  // namespace quobrel::testsupport

extern "C" void* __wrap_calloc(std::size_t count, std::size_t bytes) {
    void* p = __real_calloc(count, bytes);
    quobrel::testsupport::count(p, count * bytes);
    return p;
}

extern "C" void __wrap_free(void* p) { quobrel::testsupport::release(p); }

// The replaceable global allocation functions; the aligned forms in blocks of their own
// (allocateAligned), which only the aligned deletes release.
void* operator new(std::size_t bytes) { return quobrel::testsupport::allocate(bytes); }
void* operator new[](std::size_t bytes) { return quobrel::testsupport::allocate(bytes); }
void* operator new(std::size_t bytes, std::align_val_t a) {
    return quobrel::testsupport::allocateAligned(bytes, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t bytes, std::align_val_t a) {
    return quobrel::testsupport::allocateAligned(bytes, static_cast<std::size_t>(a));
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return quobrel::testsupport::allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return quobrel::testsupport::allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { quobrel::testsupport::release(p); }
void operator delete[](void* p) noexcept { quobrel::testsupport::release(p); }
void operator delete(void* p, std::size_t) noexcept { quobrel::testsupport::release(p); }
void operator delete[](void* p, std::size_t) noexcept { quobrel::testsupport::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { quobrel::testsupport::releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { quobrel::testsupport::releaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { quobrel::testsupport::releaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { quobrel::testsupport::releaseAligned(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { quobrel::testsupport::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { quobrel::testsupport::release(p); }
