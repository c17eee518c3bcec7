#include "support/alignedBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace quobrel {

namespace {

// Zeroed storage of at least `bytes` whose first aligned byte is returned in `data`.
// calloc, not aligned_alloc and memset: for large blocks the allocator maps fresh pages,
// which are zero without a write, so the zero-fill costs nothing until a page is used,
// and then it is paid by whichever thread first writes the page, in parallel. Through
// malloc's family rather than operator new: under AddressSanitizer with
// allocator_may_return_null a failed operator new returns null instead of throwing,
// while a null from calloc is reported the same way in every build.
void* allocateZeroed(std::size_t bytes, std::byte*& data) {
    void* p = std::calloc(AlignedBuffer::allocationBytes(bytes), 1);
    if (p == nullptr) throw std::bad_alloc();
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t mask = AlignedBuffer::alignment - 1;
    data = static_cast<std::byte*>(p) + (((at + mask) & ~mask) - at);
    return p;
}

std::size_t roundUpToAlignment(std::size_t bytes) {
    constexpr std::size_t mask = AlignedBuffer::alignment - 1;
    // With room for the alignment that allocateZeroed adds.
    if (bytes > static_cast<std::size_t>(-1) - 2 * mask - 1) throw std::bad_alloc();
    return (bytes + mask) & ~mask;
}

}  // namespace

std::size_t AlignedBuffer::allocationBytes(std::size_t bytes) { return roundUpToAlignment(bytes) + alignment; }

AlignedBuffer::~AlignedBuffer() { std::free(storage_); }

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : storage_(std::exchange(other.storage_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
    if (this != &other) {
        std::free(storage_);
        storage_ = std::exchange(other.storage_, nullptr);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void AlignedBuffer::resize(std::size_t bytes) {
    if (bytes > capacity_) {
        std::size_t grown = capacity_ + capacity_ / 2;
        std::size_t wanted = roundUpToAlignment(bytes > grown ? bytes : grown);
        std::byte* fresh = nullptr;
        void* storage = allocateZeroed(wanted, fresh);  // may throw; nothing changed yet
        if (size_ > 0) std::memcpy(fresh, data_, size_);
        std::free(storage_);
        storage_ = storage;
        data_ = fresh;
        capacity_ = wanted;
    } else if (bytes > size_) {
        // Bytes an earlier, larger render may have left.
        std::memset(data_ + size_, 0, bytes - size_);
    }
    size_ = bytes;
}

}  // namespace quobrel
