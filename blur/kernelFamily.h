#pragma once
// The kernels of each CpuPath, as the band worker calls them.

#include "blurSelectors.h"
#include "hexagonBlur.h"
#include "outputStage.h"
#include "rowResampling.h"

namespace quobrel {

template <CpuPath path>
struct KernelFamily;

template <>
struct KernelFamily<CpuPath::Baseline> {
    static cv::Mat& blur(cv::Mat& out, const cv::Mat& in, float r, AlignedBuffer& work, bool expand) {
        return hexagonBlur(out, in, r, work, expand);
    }
    static std::size_t blurWorkBytes(int rows, int cols, float r, bool expand) {
        return hexagonBlurWorkBytes(rows, cols, r, expand);
    }
    static void squeeze(float* data, int strideBytes, int rows, int width) { squeezeRows(data, strideBytes, rows, width); }
    template <class Pixel, bool opaqueOutput>
    static void output(const OutputStagePlanes& planes, int gainMode, float gain, int rowBegin, int rowEnd,
                       int columnStart, int width, int borderRows, int borderCols, bool glow) {
        outputStage<Pixel, opaqueOutput>(planes, gainMode, gain, rowBegin, rowEnd, columnStart, width, borderRows,
                                         borderCols, glow);
    }
};

// Until the 8-lane kernels exist the AVX2+FMA instances run the baseline ones, which
// give the same floats.
template <>
struct KernelFamily<CpuPath::Avx2Fma> : KernelFamily<CpuPath::Baseline> {};

}  // namespace quobrel
