#pragma once
// One band of a plane's blur (see planeBands.h): the kernel of the family on the band's
// sub-plane, with its accumulator rows in a work buffer of the caller's, writing the
// band's own rows straight into the plane's result. Bands of one plane write disjoint
// result rows, so any number of them may run at once, each with its own work buffer.

#include <opencv2/core.hpp>

#include "kernel/hexagonBlur.h"
#include "pipeline/kernelFamily.h"
#include "pipeline/planeBands.h"
#include "support/alignedBuffer.h"

namespace quobrel {

// The band's rows of `plane`.
inline PassSource bandSource(const PassSource& plane, const PlaneBand& band) {
    return plane.rowRange(band.sourceBegin, band.sourceEnd);
}

// The band's rows of `result`, the whole plane's result: sub-result row i is result row
// sourceBegin + i, with or without the expansion.
inline ResultRows bandRows(const PlaneBand& band, cv::Mat& result) {
    return ResultRows{result.ptr<float>(band.resultBegin), result.step, band.resultBegin - band.sourceBegin,
                      band.resultEnd - band.sourceBegin};
}

// `out` holds the band's rows of the whole plane's result (bandRows), of the kernel's
// result width, any row stride at least the kernel's.
template <CpuPath path>
void blurBand(const PassSource& plane, float radius, bool expand, SumPrecision sums, const PlaneBand& band,
              AlignedBuffer& work, const ResultRows& out) {
    hexagonBlurRows<KernelFamily<path>>(bandSource(plane, band), radius, work, expand, sums, out);
}

// `result` is the whole plane's result: plane.rows (+ 2H with `expand`) rows.
template <CpuPath path>
void blurBand(const PassSource& plane, float radius, bool expand, SumPrecision sums, const PlaneBand& band,
              AlignedBuffer& work, cv::Mat& result) {
    blurBand<path>(plane, radius, expand, sums, band, work, bandRows(band, result));
}

}  // namespace quobrel
