#pragma once
// The hexagonal aperture as signed impulses on the half-row grid.
//
// A hexagon of integer radius a (vertical left and right sides, a vertex at the top and
// at the bottom, 2a + 1 pixels wide and high) is written as 12 impulses; summed straight
// down, then down-left, then down-right on a grid whose rows are half a pixel high,
// they rebuild the hexagon's half-row coverage exactly. A fractional radius blends two
// hexagons, so its map holds up to 18 impulses once coinciding keys have merged.

#include <array>
#include <compare>
#include <cstddef>

namespace quobrel {

struct ImpulseKey {
    int ky;  // half-row offset
    int kx;  // column offset
    auto operator<=>(const ImpulseKey&) const = default;  // by ky, then kx
};

// Weights by key, in key order: the order in which the kernels scatter them. A flat
// sorted map with room for the two hexagons of a blend (24 keys), so that building it
// never allocates: the kernels run inside the render's parallel region, where an
// allocation failure could not be reported.
class ImpulseMap {
public:
    struct Entry {
        ImpulseKey key;
        float weight;
    };
    static constexpr std::size_t maxEntries = 24;

    // The weight of `key`, inserted as 0 when missing.
    float& operator[](ImpulseKey key);
    // Removes every entry whose |weight| is below `threshold`, keeping the order.
    void removeBelow(float threshold);

    std::size_t size() const noexcept { return size_; }
    const Entry* begin() const noexcept { return entries_.data(); }
    const Entry* end() const noexcept { return entries_.data() + size_; }

private:
    std::array<Entry, maxEntries> entries_{};
    std::size_t size_ = 0;
};

// Adds the 12 impulses of the hexagon of radius `a` with weight `w` (an existing key
// accumulates in single precision) and returns w x (3a(a + 1) + 1) in double
// precision: the weighted pixel count of that hexagon.
double addHexagonImpulses(ImpulseMap& map, int a, float w);

}  // namespace quobrel
