// The main pass of the hexagonal-aperture blur in 8-lane AVX2+FMA code. Compiled with
// -mavx2 -mfma: see hexagonPass.h for what this unit may call.
//
// Every ring element gets the very operations of the plain pass, in the same order: the
// impulses' fused multiply-adds in key order from +0, the additions of the running sums,
// one product on the way out. So the result floats are those of the baseline kernel, bit
// for bit. The sums are floats or, for frames of a high dynamic range, doubles: a block of
// 8 ring columns is one float vector or two double vectors, and the code above the
// block operations is the same for both.
//
// The scatter is written as a gather: ring column c of step i's half-row sum is the
// chain of FMAs over the impulses that move to a new source row at that step, in key
// order, each taking source column c - (kx + H + 1). That is what the scatter does to the
// element, with one store instead of a load and a store per impulse; and since the
// running sums of step i touch only columns c and c + 1 of the rows before, each gathered
// block, with the step before's half-row sum added, goes straight into them.
#include <immintrin.h>

#include <cstddef>

#include "kernel/hexagonPass.h"

namespace quobrel {

namespace {

constexpr int lanes = 8;

// Blocks of 8 ring columns gathered at once in the interior of a ring row: as many
// independent FMA chains as it takes to cover the FMA latency. Tuning knob.
constexpr int gatherBlocks = 8;

// The operations on a block of 8 running sums in floats.
struct SingleSums {
    using Sum = float;
    using Weight = __m256;
    struct Block {
        __m256 v;
    };
    static Weight weight(float w) { return _mm256_set1_ps(w); }
    static Block zero() { return {_mm256_setzero_ps()}; }
    static Block load(const float* p) { return {_mm256_loadu_ps(p)}; }
    static void store(float* p, Block b) { _mm256_storeu_ps(p, b.v); }
    static Block add(Block a, Block b) { return {_mm256_add_ps(a.v, b.v)}; }
    // sum + w x source, rounded once.
    static Block fmadd(Weight w, __m256 source, Block sum) { return {_mm256_fmadd_ps(w, source, sum.v)}; }
    // The same with the 8 source floats at `source`.
    static Block fmaddAt(Weight w, const float* source, Block sum) { return fmadd(w, _mm256_loadu_ps(source), sum); }
    // Lanes of `fused` where `inside` (32-bit lanes) is set, of `keep` elsewhere.
    static Block select(Block keep, Block fused, __m256i inside) {
        return {_mm256_blendv_ps(keep.v, fused.v, _mm256_castsi256_ps(inside))};
    }
    static void storeScaled(float* out, float scale, const float* sums) {
        _mm256_storeu_ps(out, _mm256_mul_ps(_mm256_set1_ps(scale), _mm256_loadu_ps(sums)));
    }
    static float scaled(float scale, float sum) { return scale * sum; }
};

// The same in doubles: the low and the high four columns of the block. A product of two
// floats is exact in double, so the fused multiply-add rounds like the baseline's plain
// sum.
struct DoubleSums {
    using Sum = double;
    using Weight = __m256d;
    struct Block {
        __m256d lo, hi;
    };
    static Weight weight(float w) { return _mm256_set1_pd(static_cast<double>(w)); }
    static Block zero() { return {_mm256_setzero_pd(), _mm256_setzero_pd()}; }
    static Block load(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
    static void store(double* p, Block b) {
        _mm256_storeu_pd(p, b.lo);
        _mm256_storeu_pd(p + 4, b.hi);
    }
    static Block add(Block a, Block b) { return {_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)}; }
    static Block fmadd(Weight w, __m256 source, Block sum) {
        const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(source));
        const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(source, 1));
        return {_mm256_fmadd_pd(w, lo, sum.lo), _mm256_fmadd_pd(w, hi, sum.hi)};
    }
    // Each half loaded and widened in one instruction, without moving the high half down.
    static Block fmaddAt(Weight w, const float* source, Block sum) {
        const __m256d lo = _mm256_cvtps_pd(_mm_loadu_ps(source));
        const __m256d hi = _mm256_cvtps_pd(_mm_loadu_ps(source + 4));
        return {_mm256_fmadd_pd(w, lo, sum.lo), _mm256_fmadd_pd(w, hi, sum.hi)};
    }
    static Block select(Block keep, Block fused, __m256i inside) {
        const __m256d lo = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(inside)));
        const __m256d hi = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(inside, 1)));
        return {_mm256_blendv_pd(keep.lo, fused.lo, lo), _mm256_blendv_pd(keep.hi, fused.hi, hi)};
    }
    // The product in double, then one rounding to float, as the baseline.
    static void storeScaled(float* out, float scale, const double* sums) {
        const __m256d s = _mm256_set1_pd(static_cast<double>(scale));
        const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(s, _mm256_loadu_pd(sums)));
        const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(s, _mm256_loadu_pd(sums + 4)));
        _mm256_storeu_ps(out, _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1));
    }
    static float scaled(float scale, double sum) { return static_cast<float>(static_cast<double>(scale) * sum); }
};

// The impulses whose source row feeds the current half-row, in key order.
struct ActiveImpulses {
    const float* source[maxImpulses];  // source row
    int offset[maxImpulses];           // element of source column 0: kx + H + 1 - windowBegin
    float weight[maxImpulses];
    int count;
};

// The ring rows of step i.
template <class Sums>
struct Step {
    using Sum = typename Sums::Sum;
    Sum* r0;        // R[i]
    Sum* r1;        // R[i - 1]
    Sum* r2;        // R[i - 2]
    const Sum* r3;  // R[i - 3]
    Sum* half;      // the half-row sum of step i - 1, replaced by step i's
    int columns;  // elements the running sums cover (the window's below ringColumns)
};

// Adds the gathered block h of step i's half-row sum to step i - 1's into the block g of
// R[i] at ring column c, keeps h for step i + 1 and, for blocks starting below the ring
// columns, runs the running sums of step i on g (stage = min(i, 3)): straight down into R[i],
// down-left into R[i - 1], down-right into R[i - 2]. A block stores after its loads and
// the next block reads other columns (b from c + 9 on), so the lanes give the
// per-column results of the baseline loops. Columns from `columns` to the end of the last block
// hold 0 after the straight-down and down-left sums and get values only from the
// down-right one, which moves right: no column below `columns` ever reads them.
template <class Sums, int stage>
inline void finishBlock(const Step<Sums>& s, int c, typename Sums::Block h) {
    // The scatter of step i is its own half-row sum plus that of step i - 1.
    typename Sums::Block g = h;
    if (stage > 0) g = Sums::add(h, Sums::load(s.half + c));
    Sums::store(s.half + c, h);
    if (stage == 0 || c >= s.columns) {
        Sums::store(s.r0 + c, g);
    } else if (stage == 1) {
        Sums::store(s.r0 + c, Sums::add(g, Sums::load(s.r1 + c)));
    } else {
        const typename Sums::Block a = Sums::load(s.r1 + c);
        const typename Sums::Block b = Sums::load(s.r2 + c + 1);
        Sums::store(s.r0 + c, Sums::add(g, a));
        Sums::store(s.r1 + c, Sums::add(a, b));
        if (stage == 3) Sums::store(s.r2 + c + 1, Sums::add(b, Sums::load(s.r3 + c)));
    }
}

// Interior ring columns [c, c + 8 x blocks): every active impulse's source columns lie
// inside the row, so each column is one plain chain of FMAs.
template <class Sums, int stage, int blocks>
inline void gatherInterior(const Step<Sums>& s, int c, const ActiveImpulses& active) {
    typename Sums::Block sum[blocks];
#pragma GCC unroll 8
    for (int b = 0; b < blocks; ++b) sum[b] = Sums::zero();
    for (int k = 0; k < active.count; ++k) {
        const float* source = active.source[k] + (c - active.offset[k]);
        const typename Sums::Weight w = Sums::weight(active.weight[k]);
#pragma GCC unroll 8
        for (int b = 0; b < blocks; ++b) sum[b] = Sums::fmaddAt(w, source + b * lanes, sum[b]);
    }
#pragma GCC unroll 8
    for (int b = 0; b < blocks; ++b) finishBlock<Sums, stage>(s, c + b * lanes, sum[b]);
}

// Ring columns [c, c + 8) near or past an edge of the row: an impulse contributes only to
// the lanes whose source column lies in [0, cols), exactly where the baseline scatter
// reaches; the other lanes keep their sum untouched (a blend, not a product with 0,
// which could turn a -0 into +0). The source vector is loaded from the nearest 8 floats
// inside [0, readable) and its lanes moved into place, so nothing outside the row is
// read and no pointer before the row's start is formed.
template <class Sums, int stage>
inline void gatherEdge(const Step<Sums>& s, int c, const ActiveImpulses& active, int cols, int readable) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i columns = _mm256_set1_epi32(cols);
    const __m256i minusOne = _mm256_set1_epi32(-1);
    typename Sums::Block sum = Sums::zero();
    for (int k = 0; k < active.count; ++k) {
        const int x0 = c - active.offset[k];  // source column of lane 0
        if (x0 >= cols || x0 + lanes <= 0) continue;
        const typename Sums::Weight w = Sums::weight(active.weight[k]);
        if (x0 >= 0 && x0 + lanes <= cols) {
            // Wholly inside: the plain chain link, which the blend of every lane would give.
            // The edge region is 2H ring columns at either end, so at large radii most of
            // its impulses take this way.
            sum = Sums::fmaddAt(w, active.source[k] + x0, sum);
            continue;
        }
        const int base = x0 < 0 ? 0 : (x0 > readable - lanes ? readable - lanes : x0);
        const __m256 loaded = _mm256_loadu_ps(active.source[k] + base);
        const __m256 source = _mm256_permutevar8x32_ps(loaded, _mm256_add_epi32(lane, _mm256_set1_epi32(x0 - base)));
        const __m256i column = _mm256_add_epi32(lane, _mm256_set1_epi32(x0));
        const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(column, minusOne), _mm256_cmpgt_epi32(columns, column));
        sum = Sums::select(sum, Sums::fmadd(w, source, sum), inside);
    }
    finishBlock<Sums, stage>(s, c, sum);
}

// Step i on every element of R[i] (ringElements, the window's, a multiple of 8), so the
// row needs no clearing: columns no impulse reaches hold +0, as after the baseline's
// clearing. It runs unit by unit from the row's start (a group of interior blocks, or
// one block), so that a second step can follow it closely (runStepPair).
template <class Sums, int stage>
struct StepSweep {
    Step<Sums> s;
    const ActiveImpulses* active;
    int ringElements, cols, readable;
    // Columns [interiorBegin, interiorEnd) have every source column inside the row (and
    // lie inside the window).
    int interiorBegin, interiorEnd;
    int c;  // the first column not yet run

    StepSweep(const Step<Sums>& step, int elements, const ActiveImpulses& a, int sourceCols)
        : s(step), active(&a), ringElements(elements), cols(sourceCols),
          readable((sourceCols + lanes - 1) / lanes * lanes), c(0) {
        int offsetMin = 0, offsetMax = 0;
        if (a.count > 0) {
            offsetMin = offsetMax = a.offset[0];
            for (int k = 1; k < a.count; ++k) {
                offsetMin = a.offset[k] < offsetMin ? a.offset[k] : offsetMin;
                offsetMax = a.offset[k] > offsetMax ? a.offset[k] : offsetMax;
            }
        }
        // Without impulses every column is interior: no source column to keep inside.
        interiorBegin = offsetMax;
        const int sourceEnd = a.count > 0 ? offsetMin + cols : ringElements;
        interiorEnd = sourceEnd < ringElements ? sourceEnd : ringElements;
    }
    bool done() const { return c >= ringElements; }
    bool groupNext() const { return c >= interiorBegin && c + gatherBlocks * lanes <= interiorEnd; }
    // The end of the next unit.
    int nextEnd() const { return groupNext() ? c + gatherBlocks * lanes : c + lanes; }
    void runUnit() {
        if (groupNext()) {
            gatherInterior<Sums, stage, gatherBlocks>(s, c, *active);
            c += gatherBlocks * lanes;
        } else if (c >= interiorBegin && c + lanes <= interiorEnd) {
            gatherInterior<Sums, stage, 1>(s, c, *active);
            c += lanes;
        } else {
            gatherEdge<Sums, stage>(s, c, *active, cols, readable);
            c += lanes;
        }
    }
};

template <class Sums, int stage>
void gatherStep(const Step<Sums>& s, int ringElements, const ActiveImpulses& active, int cols) {
    StepSweep<Sums, stage> sweep(s, ringElements, active, cols);
    while (!sweep.done()) sweep.runUnit();
}

// Columns the second step of a pair stays behind the first: its block at c reads what
// the first wrote up to column c + 8 (the down-left sum) and must not overwrite what
// the first has still to read (R[i - 3], whose slot R[i + 1] takes), so at least 16;
// more lets the first's stores reach the cache before the second loads across two of
// them. Tuning knob; results do not depend on it.
constexpr int pairLag = 64;

// Steps i and i + 1 (both past the first three) in one sweep of the columns, the second
// a little behind the first: the ring rows the first has just written are still in the
// first-level cache when the second reads them, so a pair costs one trip of the ring
// through the cache instead of two. Every element gets the operations of the two steps
// run one after the other.
template <class Sums>
void runStepPair(const Step<Sums>& first, const ActiveImpulses& firstActive, const Step<Sums>& second,
                 const ActiveImpulses& secondActive, int ringElements, int cols) {
    StepSweep<Sums, 3> lead(first, ringElements, firstActive, cols);
    StepSweep<Sums, 3> lag(second, ringElements, secondActive, cols);
    while (!lead.done()) {
        lead.runUnit();
        while (!lag.done() && (lead.done() || lag.nextEnd() + pairLag <= lead.c)) lag.runUnit();
    }
    while (!lag.done()) lag.runUnit();
}

// Result columns [begin, end) of a result row from R[i - 3] (`shift`: the element of
// result column 0), at out[x - base]: whole vectors, then single values at an end that is
// not a multiple of 8 from `begin`. Each value is the one product of the baseline.
template <class Sums>
void writeResultRow(float* out, int base, float scale, const typename Sums::Sum* r3, int shift, int begin, int end) {
    int x = begin;
    for (; x + lanes <= end; x += lanes) Sums::storeScaled(out + (x - base), scale, r3 + (x + shift));
    for (; x < end; ++x) out[x - base] = Sums::scaled(scale, r3[x + shift]);
}

template <class Sums>
void runPass(const HexagonPass& p) {
    using Sum = typename Sums::Sum;
    Sum* ring[4];
    for (int slot = 0; slot < 4; ++slot) ring[slot] = reinterpret_cast<Sum*>(p.ring + slot * p.ringStride);
    Sum* const half = reinterpret_cast<Sum*>(p.ring + ringHalfRow * p.ringStride);
    // Element e of a ring row is ring column windowBegin + e.
    const int origin = p.windowBegin;
    const int ringElements = p.windowEnd - origin;
    const int sumColumns = p.ringColumns - origin;
    // The writer of the last result column writes its whole vector.
    const int resultEnd = p.resultEnd == p.resultCols ? (p.resultCols + lanes - 1) / lanes * lanes : p.resultEnd;
    // The impulses that move to their next source row at step i: the others repeat what
    // they gave at the step before, which the half row holds.
    auto activeAt = [&](int i, ActiveImpulses& active) {
        active.count = 0;
        for (int n = 0; n < p.impulseCount; ++n) {
            const Impulse& impulse = p.impulses[n];
            const int t = i - 2 * p.H - impulse.ky;
            if (t < 0 || (t & 1) != 0 || t / 2 >= p.rows) continue;
            const int stored = p.sourceRows != nullptr ? p.sourceRows[t / 2] : t / 2;
            active.source[active.count] =
                reinterpret_cast<const float*>(p.source + static_cast<std::size_t>(stored) * p.sourceStride);
            active.offset[active.count] = impulse.kx + p.H + 1 - origin;
            active.weight[active.count] = impulse.w;
            ++active.count;
        }
    };
    // Slots i - 1, i - 2, i - 3 modulo 4.
    auto stepAt = [&](int i) {
        return Step<Sums>{ring[i & 3], ring[(i + 3) & 3], ring[(i + 2) & 3], ring[(i + 1) & 3], half, sumColumns};
    };
    // After step i, half-row i - 3 is complete: every other one is a result row.
    auto writeResultAfter = [&](int i) {
        const int row = (i - p.firstResultStep - 1) / 2;
        if ((i & 1) == 0 && i >= p.firstResultStep && row >= p.keepBegin) {
            float* out =
                reinterpret_cast<float*>(p.result + static_cast<std::size_t>(row - p.keepBegin) * p.resultStride);
            writeResultRow<Sums>(out, p.resultColumnBase, p.scale, ring[(i + 1) & 3], p.resultColumnOffset - origin,
                                 p.resultBegin, resultEnd);
        }
    };

    // Result row j is complete after step 2j + firstResultStep + 1; later steps would only
    // feed rows nobody reads.
    const int needed = 2 * p.keepEnd + p.firstResultStep;
    const int steps = needed < p.steps ? needed : p.steps;
    const int lastStep = p.stepEnd < steps ? p.stepEnd : steps;
    ActiveImpulses active, nextActive;
    for (int i = p.stepBegin; i < lastStep;) {
        activeAt(i, active);
        // Pairs start at odd steps, which write no result row: the first step's R[i - 3]
        // is gone once the second has run.
        if (i >= 3 && (i & 1) != 0 && i + 1 < lastStep) {
            activeAt(i + 1, nextActive);
            runStepPair<Sums>(stepAt(i), active, stepAt(i + 1), nextActive, ringElements, p.cols);
            writeResultAfter(i + 1);
            i += 2;
            continue;
        }
        const Step<Sums> step = stepAt(i);
        switch (i < 3 ? i : 3) {
            case 0: gatherStep<Sums, 0>(step, ringElements, active, p.cols); break;
            case 1: gatherStep<Sums, 1>(step, ringElements, active, p.cols); break;
            case 2: gatherStep<Sums, 2>(step, ringElements, active, p.cols); break;
            default: gatherStep<Sums, 3>(step, ringElements, active, p.cols); break;
        }
        writeResultAfter(i);
        ++i;
    }
}

}  // namespace

void hexagonPassAvx2(const HexagonPass& p) { runPass<SingleSums>(p); }

void hexagonPassDoubleSumsAvx2(const HexagonPass& p) { runPass<DoubleSums>(p); }

}  // namespace quobrel
