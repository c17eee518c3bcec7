#pragma once
// A growable byte buffer whose storage is aligned to 512 bytes.
//
// The blur keeps its planes and kernel results in these buffers and reuses them from
// render to render, so the rules are chosen for that:
//  - resize() keeps the bytes below the old size and zero-fills every byte above it;
//    fresh storage comes zeroed from the allocator (calloc), so a first render's planes
//    cost no pass over their bytes before the threads write them, and pages it never
//    reaches are never touched;
//  - the capacity grows by at least half of itself (amortised growth) and never shrinks,
//    so once a buffer has met the largest frame a render allocates nothing;
//  - a growth that fails throws std::bad_alloc and leaves storage, size and contents as
//    they were.
// Not thread-safe: one owner at a time.

#include <cstddef>

namespace quobrel {

class AlignedBuffer {
public:
    static constexpr std::size_t alignment = 512;  // [bytes]

    AlignedBuffer() = default;
    ~AlignedBuffer();
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    AlignedBuffer(AlignedBuffer&& other) noexcept;
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;

    // Sets the size to `bytes`; see the rules above.
    void resize(std::size_t bytes);

    // The bytes an empty buffer asks of the allocator when resized to `bytes` (> 0): the
    // size rounded up to the alignment, and the alignment's slack. Throws std::bad_alloc
    // where that passes the size_t range.
    static std::size_t allocationBytes(std::size_t bytes);

    std::byte* data() noexcept { return data_; }
    const std::byte* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }          // [bytes]
    std::size_t capacity() const noexcept { return capacity_; }  // [bytes]

private:
    void* storage_ = nullptr;  // as the allocator gave it; data_ is its first aligned byte
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace quobrel
