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

// The band's sub-plane of `plane`.
inline cv::Mat bandSource(const cv::Mat& plane, const PlaneBand& band) {
    return plane.rowRange(band.sourceBegin, band.sourceEnd);
}

// The band's rows of `result`, the whole plane's result: sub-result row i is result row
// sourceBegin + i, with or without the expansion.
inline ResultRows bandRows(const PlaneBand& band, cv::Mat& result) {
    return ResultRows{result.ptr<float>(band.resultBegin), result.step, band.resultBegin - band.sourceBegin,
                      band.resultEnd - band.sourceBegin};
}

// `result` is the whole plane's result: plane.rows (+ 2H with `expand`) rows of the
// kernel's result width, any row stride at least the kernel's.
template <CpuPath path>
void blurBand(const cv::Mat& plane, float radius, bool expand, SumPrecision sums, const PlaneBand& band,
              AlignedBuffer& work, cv::Mat& result) {
    hexagonBlurRows<KernelFamily<path>>(bandSource(plane, band), radius, work, expand, sums, bandRows(band, result));
}

}  // namespace quobrel
