/*
 * Keeps impulse weights in an array sorted by key and adds to it the twelve signed impulses of a
 * hexagon of radius a. Impulses landing on the same key sum in one entry, and removeBelow drops
 * entries that have cancelled.
 */
#include "kernel/hexagonImpulses.h"

#include <algorithm>
#include <cmath>

#include "quobrel/blurAssert.h"

namespace quobrel {

// The reference holds only until the next insertion or removal, which may shift entries.
float& ImpulseMap::operator[](ImpulseKey key) {
    Entry* const first = entries_.data();
    Entry* const last = first + size_;
    Entry* found = std::lower_bound(first, last, key, [](const Entry& e, ImpulseKey k) { return e.key < k; });
    if (found != last && found->key == key) return found->weight;
    QUOBREL_ASSERT(size_ < maxEntries);
    std::move_backward(found, last, last + 1);
    *found = Entry{key, 0.0f};
    ++size_;
    return found->weight;
}

void ImpulseMap::removeBelow(float threshold) {
    Entry* const first = entries_.data();
    // remove_if keeps the survivors in order, as the binary search needs; a weight equal to the
    // threshold stays.
    Entry* kept = std::remove_if(first, first + size_, [&](const Entry& e) { return std::fabs(e.weight) < threshold; });
    size_ = static_cast<std::size_t>(kept - first);
}

double addHexagonImpulses(ImpulseMap& map, int a, float w) {
    struct Impulse {
        int ky, kx;
        bool positive;
    };
    // Top vertex, upper slanted sides, lower slanted sides, bottom vertex; the order is
    // fixed because coinciding keys of two radii accumulate in this order.
    const Impulse impulses[12] = {
        {-2 * a, 0, true},        {2 - 2 * a, 0, false},
        {1 - a, -(a + 1), false}, {1 - a, a + 1, false},
        {2 - a, -a, true},        {2 - a, a, true},
        {a + 2, -a, false},       {a + 2, a, false},
        {a + 3, -(a + 1), true},  {a + 3, a + 1, true},
        {2 * a + 2, 0, true},     {2 * a + 4, 0, false},
    };
    // For a = 0, six impulses meet on key (2, 0) and cancel to 0.
    for (const Impulse& impulse : impulses) {
        float& weight = map[ImpulseKey{impulse.ky, impulse.kx}];
        weight = impulse.positive ? weight + w : weight - w;
    }
    // The hexagon's pixel count times w: 7w for a = 1.
    return static_cast<double>(w) * ((3.0 * a) * (a + 1) + 1);
}

}  // namespace quobrel
