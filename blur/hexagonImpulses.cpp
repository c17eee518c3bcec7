#include "hexagonImpulses.h"

namespace quobrel {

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
    for (const Impulse& impulse : impulses) {
        float& weight = map[ImpulseKey{impulse.ky, impulse.kx}];
        weight = impulse.positive ? weight + w : weight - w;
    }
    return static_cast<double>(w) * ((3.0 * a) * (a + 1) + 1);
}

}  // namespace quobrel
