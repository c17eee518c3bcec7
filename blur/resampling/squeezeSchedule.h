#pragma once
// The squeeze state machine shared by both kernel families: which input rows make up
// each output row, and with which weights (multiples of 1/256 that add up to exactly 1).

#include <algorithm>

#include "quobrel/blurExtent.h"
#include "support/exactFma.h"

namespace quobrel {

inline constexpr double squeezeComplement = 0.1339745962155614;  // 1 - K (squeezeFactor)

// A weight quantised to 1/256, with the single-precision fused multiply-add x 256 + 0.5.
inline float quantiseSqueezeWeight(double x) {
    return static_cast<float>(static_cast<int>(exactFma(static_cast<float>(x), 256.0f, 0.5f))) * 0.00390625f;
}

// Calls blend(outRow, p0, p1, p2, w, m, l) for every output row, in increasing order: the
// output row is w x row p0 + m x row p1 + l x row p2, where l == 0 means two rows only
// (p2 is then meaningless). Input rows past the last one are clamped to it. Returns the
// number of output rows.
template <class Blend>
int runSqueezeSchedule(int rows, Blend&& blend) {
    const int last = rows - 1;
    double f = squeezeFactor;      // share of the output row covered by the first input row
    double g = squeezeComplement;  // share of the output row left for the second input row
    double h = 0.0;                // share left for a third input row
    int p = 0;
    int e = 0;
    while (p < rows) {
        const float w = quantiseSqueezeWeight(f);
        const float l = quantiseSqueezeWeight(h);
        const float m = (1.0f - w) - l;
        const int p1 = std::min(p + 1, last);
        if (l > 0.0f) {
            blend(e, p, p1, std::min(p + 2, last), w, m, l);
            f = squeezeFactor - h;
            p += 2;
        } else {
            blend(e, p, p1, p1, w, m, 0.0f);
            f = squeezeFactor - g;
            p += 1;
        }
        g = std::min(1.0 - f, squeezeFactor);
        h = 1.0 - (g + f);
        ++e;
    }
    return e;
}

// The number of rows the squeeze makes of `rows` rows.
inline int squeezedRowsFor(int rows) {
    return runSqueezeSchedule(rows, [](int, int, int, int, float, float, float) {});
}

}  // namespace quobrel
