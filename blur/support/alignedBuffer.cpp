#include "support/alignedBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace quobrel {

namespace {

// Through malloc's family rather than operator new: under AddressSanitizer with
// allocator_may_return_null a failed operator new returns null instead of throwing,
// while a null from aligned_alloc is reported the same way in every build.
std::byte* allocateAligned(std::size_t bytes) {
    // aligned_alloc wants a multiple of the alignment; the capacity is rounded up to it.
    void* p = std::aligned_alloc(AlignedBuffer::alignment, bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<std::byte*>(p);
}

std::size_t roundUpToAlignment(std::size_t bytes) {
    constexpr std::size_t mask = AlignedBuffer::alignment - 1;
    if (bytes > static_cast<std::size_t>(-1) - mask) throw std::bad_alloc();
    return (bytes + mask) & ~mask;
}

}  // namespace

AlignedBuffer::~AlignedBuffer() { std::free(data_); }

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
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
        std::byte* fresh = allocateAligned(wanted);  // may throw; nothing changed yet
        if (size_ > 0) std::memcpy(fresh, data_, size_);
        std::free(data_);
        data_ = fresh;
        capacity_ = wanted;
    }
    if (bytes > size_) std::memset(data_ + size_, 0, bytes - size_);
    size_ = bytes;
}

}  // namespace quobrel
