#pragma once
// The stretch's order of rows, shared by both kernel families: which squeezed rows make
// up each destination row, and in which order the rows are written so that the stretch
// can run in place.

#include "rowResampling.h"

namespace quobrel {

// Calls copy(to, near) where an entry takes a whole squeezed row, and
// blend(to, near, far, x, rest) where destination row `to` is x x row `near` +
// rest x row `far` (the two weights as floats). In place: `near` and `far` never
// precede `to` in this order of writes.
template <class Copy, class Blend>
void runStretchSchedule(const StretchTable& v, int height, int origin, Copy&& copy, Blend&& blend) {
    auto row = [&](int to, const StretchEntry& entry, int nearRow, int farRow) {
        if (entry.weight >= 1.0) {
            if (to != nearRow) copy(to, nearRow);
            return;
        }
        blend(to, nearRow, farRow, static_cast<float>(entry.weight), static_cast<float>(1.0 - entry.weight));
    };
    // Above the origin, upwards: rows 0 ... origin - 1, each reading rows at or after it.
    for (int t = origin - 1; t >= 0; --t) {
        const StretchEntry& entry = v[t];
        row(origin - 1 - t, entry, origin - 1 - entry.row, origin - 2 - entry.row);
    }
    // From the origin down, from the last row upwards, each reading rows at or before it.
    for (int t = height - 1 - origin; t >= 0; --t) {
        const StretchEntry& entry = v[t];
        row(origin + t, entry, origin + entry.row, origin + entry.row + 1);
    }
}

}  // namespace quobrel
