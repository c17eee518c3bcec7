#pragma once
// The kernels of each CpuPath, as the band worker calls them.
//
// Trap: no AVX2 code here. This header is compiled into the driver instances of both
// families, which must run on any x86-64 processor; the AVX2+FMA family only calls into
// its own translation units (kernelsAvx2.h).

#include "kernel/hexagonBlur.h"
#include "kernel/hexagonBlurAvx2.h"
#include "output/outputStage.h"
#include "output/outputStageAvx2.h"
#include "quobrel/blurSelectors.h"
#include "resampling/rowResampling.h"
#include "resampling/rowResamplingAvx2.h"

namespace quobrel {

template <CpuPath path>
struct KernelFamily;

template <>
struct KernelFamily<CpuPath::Baseline> {
    static void blurRows(const cv::Mat& in, float r, AlignedBuffer& work, bool expand, SumPrecision sums,
                         const ResultRows& out) {
        hexagonBlurRows(in, r, work, expand, sums, out);
    }
    static std::size_t blurRowsWorkBytes(int cols, float r, bool expand, SumPrecision sums) {
        return hexagonBlurRowsWorkBytes(cols, r, expand, sums);
    }
    static void squeezeRow(const SqueezeEntry& entry, float* const out[], const float* const p0Rows[],
                           const float* const p1Rows[], const float* const p2Rows[], int planes, int width) {
        squeezeRowOfPlanes(entry, out, p0Rows, p1Rows, p2Rows, planes, width);
    }
    static void stretchInto(const float* source, int sourceStride, float* destination, int destinationStride,
                            const StretchTable& table, int origin, int begin, int end, int width) {
        stretchRowsInto(source, sourceStride, destination, destinationStride, table, origin, begin, end, width);
    }
    template <class Pixel, bool opaqueOutput>
    static void output(const OutputStagePlanes& planes, int gainMode, float gain, int rowBegin, int rowEnd,
                       int columnStart, int width, int borderRows, int borderCols, bool glow) {
        outputStage<Pixel, opaqueOutput>(planes, gainMode, gain, rowBegin, rowEnd, columnStart, width, borderRows,
                                         borderCols, glow);
    }
};

// The 8-lane kernels: the same blur, squeeze and stretch floats as the baseline, the output
// stage within rounding of it (outputStageAvx2.h). Selected only on processors with AVX2
// and FMA.
template <>
struct KernelFamily<CpuPath::Avx2Fma> {
    static void blurRows(const cv::Mat& in, float r, AlignedBuffer& work, bool expand, SumPrecision sums,
                         const ResultRows& out) {
        hexagonBlurAvx2Rows(in, r, work, expand, sums, out);
    }
    static std::size_t blurRowsWorkBytes(int cols, float r, bool expand, SumPrecision sums) {
        return hexagonBlurAvx2RowsWorkBytes(cols, r, expand, sums);
    }
    static void squeezeRow(const SqueezeEntry& entry, float* const out[], const float* const p0Rows[],
                           const float* const p1Rows[], const float* const p2Rows[], int planes, int width) {
        squeezeRowOfPlanesAvx2(entry, out, p0Rows, p1Rows, p2Rows, planes, width);
    }
    static void stretchInto(const float* source, int sourceStride, float* destination, int destinationStride,
                            const StretchTable& table, int origin, int begin, int end, int width) {
        stretchRowsIntoAvx2(source, sourceStride, destination, destinationStride, table, origin, begin, end, width);
    }
    template <class Pixel, bool opaqueOutput>
    static void output(const OutputStagePlanes& planes, int gainMode, float gain, int rowBegin, int rowEnd,
                       int columnStart, int width, int borderRows, int borderCols, bool glow) {
        outputStageAvx2<Pixel, opaqueOutput>(planes, gainMode, gain, rowBegin, rowEnd, columnStart, width, borderRows,
                                             borderCols, glow);
    }
};

}  // namespace quobrel
