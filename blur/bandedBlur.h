#pragma once
// One band of a plane's blur (see planeBands.h): the kernel of the family on the band's
// sub-plane, in a work buffer of the caller's, and the band's own rows copied into the
// plane's result. Bands of one plane write disjoint result rows, so any number of them
// may run at once, each with its own work buffer.

#include <cstring>
#include <opencv2/core.hpp>

#include "alignedBuffer.h"
#include "kernelFamily.h"
#include "planeBands.h"

namespace quobrel {

// `result` is the whole plane's result: plane.rows (+ 2H with `expand`) rows of the
// kernel's result width, any row stride at least the kernel's.
template <CpuPath path>
void blurBand(const cv::Mat& plane, float radius, bool expand, SumPrecision sums, const PlaneBand& band,
              AlignedBuffer& work, cv::Mat& result) {
    const cv::Mat source = plane.rowRange(band.sourceBegin, band.sourceEnd);
    cv::Mat out;
    KernelFamily<path>::blur(out, source, radius, work, expand, sums);
    // Sub-result row i is result row sourceBegin + i, with or without the expansion.
    const int first = band.resultBegin - band.sourceBegin;
    const std::size_t rowBytes = static_cast<std::size_t>(out.cols) * sizeof(float);
    for (int r = band.resultBegin; r < band.resultEnd; ++r)
        std::memcpy(result.ptr<float>(r), out.ptr<float>(first + r - band.resultBegin), rowBytes);
}

}  // namespace quobrel
