// The main pass of the hexagonal-aperture blur in 8-lane AVX2+FMA code. Compiled with
// -mavx2 -mfma: see kernelsAvx2.h for what this unit may call.
//
// Every ring element gets the very single-precision operations of hexagonBlur, in the
// same order: the impulses' fused multiply-adds in key order from +0, the additions of
// the running sums, one product on the way out. So the result floats are those of the
// baseline kernel, bit for bit.
//
// The scatter is written as a gather: ring column c of half-row i is the chain of FMAs
// over the impulses active in that half-row, in key order, each taking source column
// c - (kx + H + 1). That is what the scatter does to the element, with one store instead
// of a load and a store per impulse; and since the running sums of step i touch only
// columns c and c + 1 of the rows before, each gathered block goes straight into them.
#include <immintrin.h>

#include <cstddef>

#include "kernelsAvx2.h"

namespace quobrel {

namespace {

constexpr int lanes = 8;
constexpr int maxImpulses = sizeof(HexagonKernelSetup::impulses) / sizeof(Impulse);

// Blocks of 8 ring columns gathered at once in the interior of a ring row: as many
// independent FMA chains as it takes to cover the FMA latency. Tuning knob.
constexpr int gatherBlocks = 8;

// The impulses whose source row feeds the current half-row, in key order.
struct ActiveImpulses {
    const float* source[maxImpulses];  // source row
    int offset[maxImpulses];           // ring column of source column 0: kx + H + 1
    float weight[maxImpulses];
    int count;
};

// The ring rows of step i.
struct Step {
    float* r0;        // R[i]
    float* r1;        // R[i - 1]
    float* r2;        // R[i - 2]
    const float* r3;  // R[i - 3]
    int Q;
};

// Stores the gathered block g of R[i] at ring column c and, for blocks starting below Q,
// runs the running sums of step i on it (stage = min(i, 3)): straight down into R[i],
// down-left into R[i - 1], down-right into R[i - 2]. A block stores after its loads and
// the next block reads other columns (b from c + 9 on), so the lanes give the
// per-column results of the baseline loops. Columns from Q to the end of the last block
// hold 0 after the straight-down and down-left sums and get values only from the
// down-right one, which moves right: no column below Q ever reads them.
template <int stage>
inline void finishBlock(const Step& s, int c, __m256 g) {
    if (stage == 0 || c >= s.Q) {
        _mm256_storeu_ps(s.r0 + c, g);
    } else if (stage == 1) {
        _mm256_storeu_ps(s.r0 + c, _mm256_add_ps(g, _mm256_loadu_ps(s.r1 + c)));
    } else {
        const __m256 a = _mm256_loadu_ps(s.r1 + c);
        const __m256 b = _mm256_loadu_ps(s.r2 + c + 1);
        _mm256_storeu_ps(s.r0 + c, _mm256_add_ps(g, a));
        _mm256_storeu_ps(s.r1 + c, _mm256_add_ps(a, b));
        if (stage == 3) _mm256_storeu_ps(s.r2 + c + 1, _mm256_add_ps(b, _mm256_loadu_ps(s.r3 + c)));
    }
}

// Interior ring columns [c, c + 8 x blocks): every active impulse's source columns lie
// inside the row, so each column is one plain chain of FMAs.
template <int stage, int blocks>
inline void gatherInterior(const Step& s, int c, const ActiveImpulses& active) {
    __m256 sum[blocks];
#pragma GCC unroll 8
    for (int b = 0; b < blocks; ++b) sum[b] = _mm256_setzero_ps();
    for (int k = 0; k < active.count; ++k) {
        const float* source = active.source[k] + (c - active.offset[k]);
        const __m256 w = _mm256_set1_ps(active.weight[k]);
#pragma GCC unroll 8
        for (int b = 0; b < blocks; ++b) sum[b] = _mm256_fmadd_ps(w, _mm256_loadu_ps(source + b * lanes), sum[b]);
    }
#pragma GCC unroll 8
    for (int b = 0; b < blocks; ++b) finishBlock<stage>(s, c + b * lanes, sum[b]);
}

// Ring columns [c, c + 8) near or past an edge of the row: an impulse contributes only to
// the lanes whose source column lies in [0, cols), exactly where the baseline scatter
// reaches; the other lanes keep their sum untouched (a blend, not a product with 0,
// which could turn a -0 into +0). The source vector is loaded from the nearest 8 floats
// inside [0, readable) and its lanes moved into place, so nothing outside the row is
// read and no pointer before the row's start is formed.
template <int stage>
inline void gatherEdge(const Step& s, int c, const ActiveImpulses& active, int cols, int readable) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i columns = _mm256_set1_epi32(cols);
    const __m256i minusOne = _mm256_set1_epi32(-1);
    __m256 sum = _mm256_setzero_ps();
    for (int k = 0; k < active.count; ++k) {
        const int x0 = c - active.offset[k];  // source column of lane 0
        if (x0 >= cols || x0 + lanes <= 0) continue;
        const int base = x0 < 0 ? 0 : (x0 > readable - lanes ? readable - lanes : x0);
        const __m256 loaded = _mm256_loadu_ps(active.source[k] + base);
        const __m256 source = _mm256_permutevar8x32_ps(loaded, _mm256_add_epi32(lane, _mm256_set1_epi32(x0 - base)));
        const __m256i column = _mm256_add_epi32(lane, _mm256_set1_epi32(x0));
        const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(column, minusOne), _mm256_cmpgt_epi32(columns, column));
        const __m256 fused = _mm256_fmadd_ps(_mm256_set1_ps(active.weight[k]), source, sum);
        sum = _mm256_blendv_ps(sum, fused, _mm256_castsi256_ps(inside));
    }
    finishBlock<stage>(s, c, sum);
}

// Step i on every float of R[i] (ringFloats, a multiple of 16), so the row needs no
// clearing: columns no impulse reaches hold +0, as after the baseline's clearing.
template <int stage>
void gatherStep(const Step& s, int ringFloats, const ActiveImpulses& active, int cols) {
    const int readable = (cols + lanes - 1) / lanes * lanes;
    int offsetMin = 0, offsetMax = 0;
    if (active.count > 0) {
        offsetMin = offsetMax = active.offset[0];
        for (int k = 1; k < active.count; ++k) {
            offsetMin = active.offset[k] < offsetMin ? active.offset[k] : offsetMin;
            offsetMax = active.offset[k] > offsetMax ? active.offset[k] : offsetMax;
        }
    }
    // Columns [interiorBegin, interiorEnd) have every source column inside the row.
    const int interiorBegin = offsetMax;
    const int interiorEnd = active.count > 0 ? offsetMin + cols : 0;
    for (int c = 0; c < ringFloats;) {
        if (c >= interiorBegin && c + gatherBlocks * lanes <= interiorEnd) {
            gatherInterior<stage, gatherBlocks>(s, c, active);
            c += gatherBlocks * lanes;
        } else if (c >= interiorBegin && c + lanes <= interiorEnd) {
            gatherInterior<stage, 1>(s, c, active);
            c += lanes;
        } else {
            gatherEdge<stage>(s, c, active, cols, readable);
            c += lanes;
        }
    }
}

}  // namespace

void runHexagonPassAvx2(const HexagonPassAvx2& p) {
    float* ring[4];
    for (int slot = 0; slot < 4; ++slot) ring[slot] = reinterpret_cast<float*>(p.ring + slot * p.ringStride);
    const int ringFloats = static_cast<int>(p.ringStride / sizeof(float));
    const __m256 scale = _mm256_set1_ps(p.scale);
    ActiveImpulses active;

    for (int i = 0; i < p.halfRows; ++i) {
        active.count = 0;
        for (int n = 0; n < p.impulseCount; ++n) {
            const Impulse& impulse = p.impulses[n];
            const int t = i - 2 * p.H - impulse.ky;
            if (t < 0 || t / 2 >= p.rows) continue;
            active.source[active.count] =
                reinterpret_cast<const float*>(p.source + static_cast<std::size_t>(t / 2) * p.sourceStride);
            active.offset[active.count] = impulse.kx + p.H + 1;
            active.weight[active.count] = impulse.w;
            ++active.count;
        }

        // Slots i - 1, i - 2, i - 3 modulo 4.
        const Step step{ring[i & 3], ring[(i + 3) & 3], ring[(i + 2) & 3], ring[(i + 1) & 3], p.Q};
        switch (i < 3 ? i : 3) {
            case 0: gatherStep<0>(step, ringFloats, active, p.cols); break;
            case 1: gatherStep<1>(step, ringFloats, active, p.cols); break;
            case 2: gatherStep<2>(step, ringFloats, active, p.cols); break;
            default: gatherStep<3>(step, ringFloats, active, p.cols); break;
        }

        // After step i, half-row i - 3 is complete: every other one is a result row.
        if ((i & 1) == 0 && i >= p.firstOut) {
            float* out = reinterpret_cast<float*>(p.result + static_cast<std::size_t>((i - p.firstOut - 1) / 2) * p.resultStride);
            const float* src = step.r3 + p.colOff;
            for (int x = 0; x < p.outCols; x += lanes)
                _mm256_storeu_ps(out + x, _mm256_mul_ps(scale, _mm256_loadu_ps(src + x)));
        }
    }
}

}  // namespace quobrel
