#pragma once
// Hexagonal-aperture blur of one float plane, at a cost per pixel independent of the
// radius (baseline form: plain loops).
//
// Exactness: every value is a fixed sequence of operations (one fused multiply-add per
// impulse, plain additions, one final product), in single precision or with the running
// sums in double (sumPrecision.h), so the AVX2+FMA twin gives the same floats bit for bit
// in every result column.

#include <opencv2/core.hpp>

#include "kernel/hexagonKernelSetup.h"
#include "kernel/sumPrecision.h"
#include "support/alignedBuffer.h"

namespace quobrel {

// Blurs `in` (CV_32FC1, at least 1 x 1, any row stride; pixels outside count as 0) with
// the hexagon of radius `r` >= 0 (a blend of the hexagons of radius ceil(r) - 1 and
// ceil(r), normalised to a total weight of 1).
//  - Without `expand` the result has the size of `in`, each aperture centred on its
//    source pixel.
//  - With `expand` it is 2H rows and 2H + 1 columns larger (H = ceil(r)); the aperture
//    of source pixel (j, k) is centred on result pixel (j + H, k + H + 1), so every
//    aperture lies whole inside the result and result column 0 outside every one.
// The result plane (floats whatever the sums) is written at the start of `work`, which
// is resized to hold it and four accumulator rows; `out` becomes a header over it (rows at 64-byte multiples) and
// stays valid until `work` is resized or reused. Nothing is validated.
cv::Mat& hexagonBlur(cv::Mat& out, const cv::Mat& in, float r, AlignedBuffer& work, bool expand,
                     SumPrecision sums = SumPrecision::Single);

// The size `work` takes in that call, so that callers can grow it beforehand (a call on
// a buffer already this large allocates nothing).
std::size_t hexagonBlurWorkBytes(int rows, int cols, float r, bool expand, SumPrecision sums = SumPrecision::Single);

// Only result rows [out.begin, out.end) of the same blur, written to `out` (any stride of
// at least the result width), with `work` holding just the four accumulator rows. The
// bands of a plane use it to put their rows straight into the plane's result and to stop
// the pass after their last row. The floats are those of hexagonBlur.
void hexagonBlurRows(const cv::Mat& in, float r, AlignedBuffer& work, bool expand, SumPrecision sums,
                     const ResultRows& out);
std::size_t hexagonBlurRowsWorkBytes(int cols, float r, bool expand, SumPrecision sums);

}  // namespace quobrel
