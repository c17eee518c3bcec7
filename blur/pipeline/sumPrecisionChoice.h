#pragma once
// Which precision a render's running sums take (kernel/sumPrecision.h says why there are
// two), and on which bands.

#include "kernel/sumPrecision.h"

namespace quobrel {

// The largest working value (a colour after the forward curve and the alpha weighting,
// or an alpha, in units of white) with which single-precision sums keep the result within
// a code of the depth (maxVal 255 or 32768), or within 2.5e-5 for float images (maxVal
// 1). Measured on dark frames with bright lights (tests/tools/sumPrecisionSweep); above
// it a render sums in double precision.
float largestSingleSumValue(float maxVal);

// The largest integer radius with which single-precision sums keep float and 16-bit
// blurred values within 1.5e-5 of the plane's largest value, and 8-bit results within a
// tenth of a code, on every frame measured (below); above it a render sums in double
// precision. The running sums spread the rounding of every impulse's product
// over the rows below it in the band, so the error grows with the rows and columns swept,
// which grow with the radius; and fastest where neighbouring values round alike: smooth
// planes (gradients, a sky), runs of equal rows (a Repeat frame's, a solid layer's), a
// tiny frame inside its replicated border. Measured against the direct convolution of the
// aperture (tests/blur/lensBlurReferenceTest.cpp and bandedBlurTest.cpp keep the bound):
//  - float images: on a 4K vertical gradient 5e-6 at radius 1.5, 1.6e-5 at 2, 2.4e-5 at
//    3, 5.2e-5 at 50 and 2.2e-4 at 150 (uniform random values stay within 6e-6 at every
//    radius), so above radius 1 every float render sums in double;
//  - 16 bits, whose working values are codes or the curve of codes: on 4K gradients
//    within 0.07 of a code beyond the rounding up to radius 24 without a curve, 0.43 at
//    32, 0.59 at 100, 1.85 with Exp 2.5 at 100;
//  - 8 bits: within a tenth of a code at radius 400 on the same frames (the output's
//    rounding hides the rest), and on a tiny frame in its border 6e-6 of the largest
//    value at radius 500, 1.5e-5 at 1000 and 2.2e-5 at 1500.
int largestSingleSumRadius(float maxVal);

enum class SumPolicy {
    ByRange,       // single precision up to largestSingleSumValue and the radius limits, else double
    AlwaysSingle,  // for comparisons: the sums as they were
    AlwaysDouble,  // on the same bands as ByRange's double sums
};

struct SumChoice {
    SumPrecision sums;
    // The bands of bright lights: double sums next to such a light integrate the
    // rounding of its products over the rows below it, so they take shorter bands
    // (planeBands.h). Double sums taken for the radius alone keep the single sums' bands.
    bool shortBands;
};

// What a render takes for `largestValue` (not-a-number counts as small) at integer
// radius `R`. Shipped renders always choose ByRange; tests and benchmarks may ask for
// others (testKnobs.h).
SumChoice sumChoiceFor(float largestValue, float maxVal, int R, SumPolicy policy = SumPolicy::ByRange);

}  // namespace quobrel
