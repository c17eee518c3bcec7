#pragma once
// Test planes with guard bytes: a block of rows x width elements whose rows are padded
// with slack and which has a guard zone before its first and after its last row. Every
// byte outside the block starts as 0xA5 and must stay so, which proves that an
// operation wrote nothing beside the rectangle it was given.

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quobrel::testsupport {

inline constexpr unsigned char guardByte = 0xA5;

template <class T>
class GuardedPlane {
public:
    GuardedPlane(int rows, int width, int slack = 3)
        : rows_(rows), width_(width), strideElements_(width + slack),
          data_(static_cast<std::size_t>(guard + rows * strideElements_ + guard)) {
        std::memset(data_.data(), guardByte, data_.size() * sizeof(T));
    }

    T* data() { return data_.data() + guard; }
    const T* data() const { return data_.data() + guard; }
    T* row(int y) { return data() + static_cast<std::ptrdiff_t>(y) * strideElements_; }
    const T* row(int y) const { return data() + static_cast<std::ptrdiff_t>(y) * strideElements_; }
    T& at(int y, int x) { return row(y)[x]; }
    const T& at(int y, int x) const { return row(y)[x]; }
    int rows() const { return rows_; }
    int width() const { return width_; }
    int strideBytes() const { return strideElements_ * static_cast<int>(sizeof(T)); }

    // True when no byte outside the rows x width block has changed.
    bool guardsIntact() const {
        for (std::size_t i = 0; i < data_.size(); ++i) {
            const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(i) - guard;
            const bool inside = offset >= 0 && offset < static_cast<std::ptrdiff_t>(rows_) * strideElements_ &&
                                offset % strideElements_ < width_;
            if (!inside && !isGuard(data_[i])) return false;
        }
        return true;
    }

private:
    static constexpr int guard = 64;  // [elements] before row 0 and after the last row

    static bool isGuard(const T& value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes)
            if (b != guardByte) return false;
        return true;
    }

    int rows_, width_, strideElements_;
    std::vector<T> data_;
};

// Distance in units in the last place between two floats of the same sign region:
// the number of floats between them (+0 and -0 count as equal).
inline std::int64_t ulpDistance(float a, float b) {
    auto ordered = [](float f) {
        const std::int32_t bits = std::bit_cast<std::int32_t>(f);
        return bits < 0 ? static_cast<std::int64_t>(INT32_MIN) - bits : static_cast<std::int64_t>(bits);
    };
    const std::int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

inline bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace quobrel::testsupport
