#pragma once
// Which precision a render's running sums take (kernel/sumPrecision.h says why there are
// two).

#include "kernel/sumPrecision.h"

namespace quobrel {

// The largest working value (a colour after the forward curve and the alpha weighting,
// or an alpha, in units of white) with which single-precision sums keep the result within
// a code of the depth (maxVal 255 or 32768), or within 2.5e-5 for float images (maxVal
// 1). Measured on dark frames with bright lights (tests/tools/sumPrecisionSweep); above
// it a render sums in double precision.
float largestSingleSumValue(float maxVal);

enum class SumPolicy {
    ByRange,       // single precision up to largestSingleSumValue, else double
    AlwaysSingle,  // for comparisons: the sums as they were
    AlwaysDouble,
};

// The precision a render takes for `largestValue` (not-a-number counts as small). Shipped
// renders always choose ByRange; tests and benchmarks may ask for others (testKnobs.h).
SumPrecision sumPrecisionFor(float largestValue, float maxVal, SumPolicy policy = SumPolicy::ByRange);

}  // namespace quobrel
