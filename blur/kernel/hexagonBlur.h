#pragma once
// Hexagonal-aperture blur of one float plane, at a cost per pixel independent of the
// radius, written once over a kernel family (pipeline/kernelFamily.h). A family supplies
// its main pass (hexagonPass.h: hexagonPass and hexagonPassDoubleSums), the spare
// elements its ring rows need past the running sums (ringSpareFloats) and its call
// counters (calls).
//
// Exactness: both families give the same floats bit for bit in every result column
// (hexagonPass.h). Their work buffers differ only in the ring rows: the 8-lane family's
// are 7 elements wider, so its buffer may be up to 4 x 64 bytes larger.
//
// The 8-lane family's extra precondition: every row of `in` must be readable for
// ceil(cols / 8) x 8 floats (at least 8), as rows with 64-byte multiple strides are, and
// result rows written by hexagonBlurRows must hold ceil(outCols / 8) x 8 floats.

#include <cstddef>
#include <opencv2/core.hpp>

#include "kernel/hexagonKernelSetup.h"
#include "kernel/sumPrecision.h"
#include "support/alignedBuffer.h"
#include "support/kernelCalls.h"

namespace quobrel {

template <class Family>
void runHexagonPass(const HexagonKernelSetup& k, const PassSource& in, std::byte* ring, SumPrecision sums,
                    const ResultRows& out) {
    countCall(Family::calls.blur);
    const HexagonPass pass = makeHexagonPass(k, in, ring, out);
    if (sums == SumPrecision::Double) Family::hexagonPassDoubleSums(pass);
    else Family::hexagonPass(pass);
}

// Blurs `in` (CV_32FC1, at least 1 x 1, any row stride; pixels outside count as 0) with
// the hexagon of radius `r` >= 0 (a blend of the hexagons of radius ceil(r) - 1 and
// ceil(r), normalised to a total weight of 1).
//  - Without `expand` the result has the size of `in`, each aperture centred on its
//    source pixel.
//  - With `expand` it is 2H rows and 2H + 1 columns larger (H = ceil(r)); the aperture
//    of source pixel (j, k) is centred on result pixel (j + H, k + H + 1), so every
//    aperture lies whole inside the result and result column 0 outside every one.
// The result plane (floats whatever the sums) is written at the start of `work`, which
// is resized to hold it and the ring's rows; `out` becomes a header over it (rows
// at 64-byte multiples) and stays valid until `work` is resized or reused. Nothing is
// validated.
template <class Family>
cv::Mat& hexagonBlur(cv::Mat& out, const cv::Mat& in, float r, AlignedBuffer& work, bool expand,
                     SumPrecision sums = SumPrecision::Single) {
    const HexagonKernelSetup k = makeHexagonKernelSetup(in.rows, in.cols, r, expand, Family::ringSpareFloats, sums);
    const std::size_t resultBytes = static_cast<std::size_t>(k.outRows) * k.outStride;
    work.resize(k.workBytes());
    std::byte* base = work.data();
    out = cv::Mat(k.outRows, k.outCols, CV_32FC1, base, k.outStride);
    // The ring is 64-byte aligned: the result's size is a multiple of 64.
    runHexagonPass<Family>(k, in, base + resultBytes, sums, ResultRows{out.ptr<float>(), k.outStride, 0, k.outRows});
    return out;
}

// The size `work` takes in that call, so that callers can grow it beforehand (a call on
// a buffer already this large allocates nothing).
template <class Family>
std::size_t hexagonBlurWorkBytes(int rows, int cols, float r, bool expand, SumPrecision sums = SumPrecision::Single) {
    return makeHexagonKernelSetup(rows, cols, r, expand, Family::ringSpareFloats, sums).workBytes();
}

// Only result rows [out.begin, out.end) of the same blur, written to `out` (any stride of
// at least the result width), with `work` holding just the ring's rows. The
// bands of a plane use it to put their rows straight into the plane's result and to stop
// the pass after their last row. The floats are those of hexagonBlur.
template <class Family>
void hexagonBlurRows(const PassSource& in, float r, AlignedBuffer& work, bool expand, SumPrecision sums,
                     const ResultRows& out) {
    const HexagonKernelSetup k = makeHexagonKernelSetup(in.rows, in.cols, r, expand, Family::ringSpareFloats, sums);
    work.resize(k.ringBytes());
    runHexagonPass<Family>(k, in, work.data(), sums, out);
}

template <class Family>
std::size_t hexagonBlurRowsWorkBytes(int cols, float r, bool expand, SumPrecision sums) {
    return makeHexagonKernelSetup(1, cols, r, expand, Family::ringSpareFloats, sums).ringBytes();
}

}  // namespace quobrel
