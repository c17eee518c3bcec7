#pragma once
// Hexagonal-aperture blur of one float plane, 8-lane AVX2+FMA form: the twin of
// hexagonBlur (hexagonBlur.h), with the same arguments, result and work-buffer layout,
// except that the accumulator rows are 7 elements wider (ringStride = (Q + 8) x the sum's
// size, rounded up to 64 bytes), so the work buffer may be up to 4 x 64 bytes larger. Call it only
// where the processor has AVX2 and FMA.
//
// Exactness: the same floats as hexagonBlur, bit for bit, in every result column below
// outCols; the floats past outCols in a result row (inside its 64-byte-rounded stride)
// receive whatever the accumulator holds there, and the caller never reads them.
//
// Extra precondition: every row of `in` must be readable for ceil(cols / 8) x 8 floats
// (at least 8), as rows with 64-byte multiple strides are. The floats past cols are read
// but never used, so their values do not matter (the band worker clears them anyway).

#include <cstddef>
#include <opencv2/core.hpp>

#include "kernel/hexagonKernelSetup.h"
#include "kernel/sumPrecision.h"
#include "support/alignedBuffer.h"

namespace quobrel {

cv::Mat& hexagonBlurAvx2(cv::Mat& out, const cv::Mat& in, float r, AlignedBuffer& work, bool expand,
                         SumPrecision sums = SumPrecision::Single);

// The size `work` takes in that call, so that callers can grow it beforehand.
std::size_t hexagonBlurAvx2WorkBytes(int rows, int cols, float r, bool expand,
                                     SumPrecision sums = SumPrecision::Single);

// The twin of hexagonBlurRows. `out` rows must hold ceil(outCols / 8) x 8 floats (they
// receive whole 8-lane blocks), as rows with 64-byte multiple strides do.
void hexagonBlurAvx2Rows(const cv::Mat& in, float r, AlignedBuffer& work, bool expand, SumPrecision sums,
                         const ResultRows& out);
std::size_t hexagonBlurAvx2RowsWorkBytes(int cols, float r, bool expand, SumPrecision sums);

}  // namespace quobrel
