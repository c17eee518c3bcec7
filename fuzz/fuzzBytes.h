#pragma once
// Reads a fuzz input field by field. Past the end every read gives zero, so a short
// input is the default case with its first fields set, and every input decodes.

#include <cstddef>
#include <cstdint>

namespace quobrel::fuzz {

class FuzzBytes {
public:
    FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::int8_t signedByte() { return static_cast<std::int8_t>(byte()); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
    std::uint32_t u32() { return u16() | static_cast<std::uint32_t>(u16()) << 16; }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

    // One of `options`, chosen by the next byte.
    template <class T, std::size_t n>
    const T& pick(const T (&options)[n]) {
        return options[byte() % n];
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace quobrel::fuzz
