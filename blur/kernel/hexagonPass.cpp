// The main pass of the hexagonal-aperture blur in plain loops: the reference of the
// 8-lane form (hexagonPassAvx2.cpp), which computes every element with the same
// operations in the same order.
#include "kernel/hexagonPass.h"

#include <algorithm>
#include <cstring>

#include "support/exactFma.h"

namespace quobrel {

namespace {

// One impulse's contribution to a ring element. In single precision a fused multiply-add
// rounded once, as the 8-lane family's; in double the product of two floats is exact, so
// the plain sum rounds once as well.
inline float accumulate(float w, float v, float sum) { return exactFma(w, v, sum); }
inline double accumulate(float w, float v, double sum) {
    return sum + static_cast<double>(w) * static_cast<double>(v);
}

// The result value of a ring element: one product, rounded to float.
inline float finalValue(float scale, float sum) { return scale * sum; }
inline float finalValue(float scale, double sum) { return static_cast<float>(static_cast<double>(scale) * sum); }

// The three running sums of step i >= 3, each column independent of the others:
// straight down into half-row i, down-left into i - 1, down-right into i - 2.
template <class Sum>
void runningSums(Sum* __restrict r0, Sum* __restrict r1, Sum* __restrict r2, const Sum* __restrict r3, int columns) {
    // r0 = R[i], r1 = R[i - 1], r2 = R[i - 2], r3 = R[i - 3]
    for (int x = 0; x < columns; ++x) {
        const Sum a = r1[x];
        const Sum b = r2[x + 1];
        const Sum e = r3[x];
        r0[x] = r0[x] + a;
        r1[x] = a + b;
        r2[x + 1] = b + e;
    }
}

template <class Sum>
void mainPass(const HexagonPass& p) {
    Sum* ring[4];
    for (int slot = 0; slot < 4; ++slot) ring[slot] = reinterpret_cast<Sum*>(p.ring + slot * p.ringStride);
    Sum* const half = reinterpret_cast<Sum*>(p.ring + ringHalfRow * p.ringStride);
    // Element e of a ring row is ring column windowBegin + e; the running sums cover the
    // window's columns below ringColumns.
    const int origin = p.windowBegin;
    const int window = p.windowEnd - origin;
    const int columns = std::clamp(p.ringColumns - origin, 0, window);

    // The steps past the last row kept would only feed rows nobody reads.
    const int needed = 2 * p.keepEnd + p.firstResultStep;
    const int steps = needed < p.steps ? needed : p.steps;
    const int lastStep = p.stepEnd < steps ? p.stepEnd : steps;
    for (int i = p.stepBegin; i < lastStep; ++i) {
        Sum* ri = ring[i & 3];
        std::memset(static_cast<void*>(ri), 0, p.ringStride);

        // Step i's half-row sum: the impulses that move to their next source row here.
        for (int n = 0; n < p.impulseCount; ++n) {
            const Impulse& impulse = p.impulses[n];
            const int t = i - 2 * p.H - impulse.ky;
            if (t < 0 || (t & 1) != 0 || t / 2 >= p.rows) continue;
            const int stored = p.sourceRows != nullptr ? p.sourceRows[t / 2] : t / 2;
            const float* src = reinterpret_cast<const float*>(p.source + static_cast<std::size_t>(stored) * p.sourceStride);
            // Source column x lands in element x + offset.
            const int offset = impulse.kx + p.H + 1 - origin;
            const float w = impulse.w;
            const int x1 = std::clamp(window - offset, 0, p.cols);
            for (int x = std::clamp(-offset, 0, p.cols); x < x1; ++x) ri[x + offset] = accumulate(w, src[x], ri[x + offset]);
        }
        // The other impulses give what they gave at step i - 1.
        for (int x = 0; x < window; ++x) {
            const Sum h = ri[x];
            if (i > 0) ri[x] = h + half[x];
            half[x] = h;
        }

        if (i == 1) {
            const Sum* r1 = ring[0];
            for (int x = 0; x < columns; ++x) ri[x] = ri[x] + r1[x];
        } else if (i == 2) {
            Sum* r1 = ring[1];
            const Sum* r2 = ring[0];
            for (int x = 0; x < columns; ++x) {
                const Sum a = r1[x];
                const Sum b = r2[x + 1];
                ri[x] = ri[x] + a;
                r1[x] = a + b;
            }
        } else if (i >= 3) {
            runningSums(ri, ring[(i - 1) & 3], ring[(i - 2) & 3], ring[(i - 3) & 3], columns);
        }

        // After step i, half-row i - 3 is complete: every other one is a result row.
        const int row = (i - p.firstResultStep - 1) / 2;
        if ((i & 1) == 0 && i >= p.firstResultStep && row >= p.keepBegin) {
            float* dst = reinterpret_cast<float*>(p.result + static_cast<std::size_t>(row - p.keepBegin) * p.resultStride);
            const Sum* r3 = ring[(i - 3) & 3];
            const int shift = p.resultColumnOffset - origin;  // element of result column 0
            const int base = p.resultColumnBase;  // the result column of dst[0]
            for (int x = p.resultBegin; x < p.resultEnd; ++x) dst[x - base] = finalValue(p.scale, r3[x + shift]);
        }
    }
}

}  // namespace

void hexagonPass(const HexagonPass& pass) { mainPass<float>(pass); }

void hexagonPassDoubleSums(const HexagonPass& pass) { mainPass<double>(pass); }

}  // namespace quobrel
