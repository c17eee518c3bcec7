#pragma once
// The blur of a plane as row bands.
//
// The kernel's running sums carry their rounding down the whole plane, so its error
// grows with the square of the rows swept. A result row depends only on the source
// rows within H + 2 of it (H + 2 after the expansion's shift of H rows), so a band
// blurs its own result rows from a sub-plane that adds that context above and below
// (outside the plane still counts as 0) and keeps only its own rows. Bands restart the
// sums, which bounds the error, and let every thread share the work of all planes.
// Band heights follow from the radius and the rows alone, never from the thread count,
// so results are the same whatever the number of threads.

#include "kernel/sumPrecision.h"

namespace quobrel {

// How many result rows a band keeps: m x (H + 2), m = H + 3 within [3, 8]. The error of
// a band grows with the square of its height relative to the reach; measured on 4K
// planes of uniform random values (tests/blur/bandedBlurTest.cpp, which keeps the bound)
// these heights keep it within a third to a half of half a 16-bit code at every radius (the smallest radii need the shortest bands). The
// context overhead is 2 / m: 67% at radius 0, 25% from radius 5 on. Tuning knobs apart
// from the arithmetic.
inline constexpr int bandReachMultipleMin = 3;
inline constexpr int bandReachMultipleMax = 8;
// Double-precision sums next to very bright lights (sumPrecisionChoice.h: its short
// bands) integrate the rounding of the impulses' products next to a light into an error
// that grows with the rows below it, so their bands keep 3 x (H + 2) rows: measured on HD
// frames with 40 lights (tests/tools/sumPrecisionSweep), a third of the error of the
// longer bands, for 33% more rows swept. bandRowsFor(H, Double) gives those.
// Above radius 512 even bright lights take the single sums' bands: there a band's
// context alone (2 x (H + 2) rows) is most of what it sweeps, so shorter bands barely
// shorten the rows below a light, and they would cut a tall 4K plane (the regular
// hexagon's, an expanded one) in two where one band does: 6480 rows swept against 4476
// for the regular hexagon at radius 1000. On a 100 x 2200 frame with 40 lights at radius
// 520.3 (two bands of three reaches, or one), the errors of tests/tools/sumPrecisionSweep
// were the same at every depth and gain.
inline constexpr int doubleSumBandReachMultiple = 3;
inline constexpr int largestShortBandRadius = 512;
int bandRowsFor(int H, SumPrecision sums = SumPrecision::Single);

enum class BandPolicy {
    ByRadius,     // bands of bandRowsFor(H) rows
    WholePlanes,  // one band per plane: one thread per plane (for comparisons)
};

struct PlaneBand {
    int resultBegin, resultEnd;  // result rows the band keeps
    int sourceBegin, sourceEnd;  // rows of the (padded) plane it blurs
};

// The bands that cover result rows [resultBegin, resultEnd) of the blur of a plane of
// `planeRows` rows with integer radius H (`expand`: the result is shifted down by H):
// as few as bands of at most bandRowsFor(H) rows allow, all of the same height but the
// last, which may be up to count - 1 rows shorter. At large radii a plane has only one
// or two bands, and a short last band of a few rows would leave the tall one to set the
// time of the whole phase. (More bands than the height needs do not pay on every
// machine: measured on 4K frames, three a plane at radius 1000 make the blur phase 1.5
// times faster on 15 threads and 1.85 times slower on two cores, since their context
// rows double the rows swept; and the split may not follow the thread count, or the
// results would. Threads beyond the bands share them by columns instead: bandTeams.h.)
class PlaneBands {
public:
    PlaneBands(int planeRows, int H, bool expand, int resultBegin, int resultEnd, BandPolicy policy,
               SumPrecision sums = SumPrecision::Single);

    int count() const { return count_; }
    PlaneBand band(int k) const;

private:
    void divide(int count);

    int planeRows_, reach_, shift_, resultBegin_, resultEnd_, bandRows_, count_;
};

}  // namespace quobrel
