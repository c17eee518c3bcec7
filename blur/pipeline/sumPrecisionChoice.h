#pragma once
// Which precision a render's running sums take (kernel/sumPrecision.h says why there are
// two).

#include "kernel/sumPrecision.h"
#include "quobrel/edgeMode.h"

namespace quobrel {

// The largest working value (a colour after the forward curve and the alpha weighting,
// or an alpha, in units of white) with which single-precision sums keep the result within
// a code of the depth (maxVal 255 or 32768), or within 2.5e-5 for float images (maxVal
// 1). Measured on dark frames with bright lights (tests/tools/sumPrecisionSweep); above
// it a render sums in double precision.
float largestSingleSumValue(float maxVal);
// Whether a render with that largest value has lights too bright for single sums (NaN
// counts as small): those take double sums on short bands (planeBands.h).
inline bool lightsBeyondSingleSums(float largestValue, float maxVal) {
    return largestValue > largestSingleSumValue(maxVal);
}

// The largest integer radius with which single-precision sums keep every blurred value
// within 1.5e-5 of the plane's largest value whatever the frame. Their rounding grows
// with the rows a band sweeps, which grow with the radius; on structured planes (a tiny
// frame inside its replicated border, where the errors of neighbouring columns do not
// cancel) it is 6e-6 at radius 500, 1.5e-5 at 1000 and 2.2e-5 at 1500, measured
// against the double-precision reference (tests/blur/bandedBlurTest.cpp, which keeps the
// bound). Above it a render sums in double precision.
inline constexpr int largestSingleSumRadius = 512;

// The largest integer radius with which single-precision sums keep 16-bit and float
// results within 1.5e-5 of white where a band sweeps many equal rows: a Repeat frame's
// rows above and below the layer are its edge rows again and again, and over equal rows
// the sums round the same way at every step, so their error grows with the rows of the
// band instead of with the root. Measured on 4K frames of uniform random values with
// Repeat against the direct convolution (tests/blur/lensBlurReferenceTest.cpp keeps the
// bound), both shapes: up to 1e-5 at radius 16, 1.9e-5 at 24, 2.6e-5 at 50, 3e-4 at 400;
// with Mirror or Tile 2e-6 to 6e-6. 8-bit results stay within a tenth of a code and keep
// single sums; double sums cost 16-bit and float renders 1.1 to 1.3 times the time.
inline constexpr int largestSingleSumRadiusOverRepeatedRows = 16;
// Whether a render's bands sweep such rows: the frame of Repeat.
inline bool framesRepeatRows(EdgeMode edgeMode) { return edgeMode == EdgeMode::Repeat; }

enum class SumPolicy {
    ByRange,       // single precision up to largestSingleSumValue and the radius limits, else double
    AlwaysSingle,  // for comparisons: the sums as they were
    AlwaysDouble,
};

// The precision a render takes for `largestValue` (not-a-number counts as small) at
// integer radius `R`; `repeatedRows`: its bands sweep a Repeat frame. Shipped renders
// always choose ByRange; tests and benchmarks may ask for others (testKnobs.h).
SumPrecision sumPrecisionFor(float largestValue, float maxVal, int R, SumPolicy policy = SumPolicy::ByRange,
                             bool repeatedRows = false);

}  // namespace quobrel
