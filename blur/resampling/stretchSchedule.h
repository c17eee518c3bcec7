#pragma once
// The stretch's order of rows, shared by both kernel families: which squeezed rows make
// up each destination row, and in which order the rows are written so that the stretch
// can run in place.

#include "resampling/resamplingTables.h"

namespace quobrel {

// Calls copy(to, near) where an entry takes a whole squeezed row, and
// blend(to, near, far, x, rest) where destination row `to` is x x row `near` +
// rest x row `far` (the two weights as floats). In place: `near` and `far` never
// precede `to` in this order of writes.
template <class Copy, class Blend>
void runStretchSchedule(const StretchTable& v, int height, int origin, Copy&& copy, Blend&& blend) {
    auto row = [&](int to) {
        const StretchSource s = stretchSourceOf(v, origin, to);
        if (s.copy) {
            if (to != s.nearRow) copy(to, s.nearRow);
        } else {
            blend(to, s.nearRow, s.farRow, s.x, s.rest);
        }
    };
    // Above the origin, upwards: rows 0 ... origin - 1, each reading rows at or after it.
    for (int to = 0; to < origin; ++to) row(to);
    // From the origin down, from the last row upwards, each reading rows at or before it.
    for (int to = height - 1; to >= origin; --to) row(to);
}

// The same for destination rows [begin, end) written elsewhere, in any order: calls
// copy(i, near) or blend(i, near, far, x, rest) for destination row begin + i.
template <class Copy, class Blend>
void runStretchRows(const StretchTable& v, int origin, int begin, int end, Copy&& copy, Blend&& blend) {
    for (int to = begin; to < end; ++to) {
        const StretchSource s = stretchSourceOf(v, origin, to);
        if (s.copy) copy(to - begin, s.nearRow);
        else blend(to - begin, s.nearRow, s.farRow, s.x, s.rest);
    }
}

}  // namespace quobrel
