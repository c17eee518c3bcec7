#pragma once
// The blur driver, one template for the 24 instances (included by the two files that
// build them, one per kernel family).

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "bandContext.h"
#include "bandWorker.h"
#include "blurAssert.h"
#include "blurGeometry.h"
#include "blurMain.h"
#include "edgeMode.h"
#include "gainCurves.h"
#include "gainMode.h"
#include "kernelFamily.h"
#include "planeBands.h"
#include "sumPrecision.h"

namespace quobrel {

namespace lensBlurDetail {

// At least this many threads: phase 2 has four planes to blur.
constexpr int minimumThreads = 4;

// An instance's working storage, kept for the life of the process.
template <class Pixel>
struct InstanceState {
    std::mutex lock;  // one render of this instance at a time
    AlignedBuffer planeBuffer;
    AlignedBuffer resultBuffers[4];           // each plane's blurred result
    std::vector<AlignedBuffer> bandBuffers;   // a kernel's accumulator rows per thread
    std::vector<float> largestValues;         // float instances: one per thread
    StretchTable stretchTable;
    // Indexed by the whole 16-bit code; float instances use none.
    std::array<float, 65536> linearTable{};
    std::array<float, 65536> curveTable{};
};

template <class Pixel>
constexpr int cvType() {
    if constexpr (sizeof(Pixel) == 1) return CV_8UC4;
    else if constexpr (sizeof(Pixel) == 2) return CV_16UC4;
    else return CV_32FC4;
}

// The largest working value of an integer instance, in units of white: the colour planes
// hold the curve table's values (codes without a curve) for codes up to the maximum, the
// alpha plane at most 1. Codes above the 16-bit maximum are outside the hosts' range; they
// still pass through the table, only the choice of the sums ignores them.
inline float largestTableValue(const float* curveTable, int maxVal, int gainMode) {
    float largest = 1.0f;
    for (int i = 0; i <= maxVal; ++i) largest = std::max(largest, std::fabs(curveTable[i]));
    return gainMode == 0 ? largest / static_cast<float>(maxVal) : largest;
}

// The identity rule: Exp with a vanishing gain and Gamma 1 are no curve at all.
inline int effectiveGainMode(int gainMode, float gain) {
    if (gainMode == static_cast<int>(GainMode::Exp) && gain < specialGainTolerance) return 0;
    if (gainMode == static_cast<int>(GainMode::Gamma) && std::fabs(gain - 1.0f) < specialGainTolerance) return 0;
    return gainMode;
}

}  // namespace lensBlurDetail

template <CpuPath path, PixelOrder order, class Pixel, bool opaqueOutput>
cv::Mat lensBlur(const cv::Mat& in, float radius, int edgeMode, int gainMode, float gain, bool regularHexagon,
                 std::uint8_t* retPtr, int retPtrSrep) {
    using namespace lensBlurDetail;
    constexpr float MAX_VAL = maxValue<Pixel>();
    constexpr bool integerDepth = sizeof(Pixel) < 4;

    QUOBREL_ASSERT(in.channels() == 4);
    if constexpr (sizeof(Pixel) == 1) QUOBREL_ASSERT(MAX_VAL != 255 || in.depth() == CV_8U);
    if constexpr (sizeof(Pixel) == 2) QUOBREL_ASSERT(MAX_VAL != 32768 || in.depth() == CV_16U);
    if constexpr (sizeof(Pixel) == 4) QUOBREL_ASSERT(MAX_VAL != 1 || in.depth() == CV_32F);
    QUOBREL_ASSERT(retPtr == nullptr || retPtrSrep > 0);

    BandContext ctx;
    ctx.gainMode = effectiveGainMode(gainMode, gain);
    ctx.glow = ctx.gainMode == static_cast<int>(GainMode::Glow) ||
               ctx.gainMode == static_cast<int>(GainMode::GlowShineOnly);
    ctx.identityShortcut = opaqueOutput && ctx.gainMode == 0;
    ctx.radius = radius;
    ctx.edgeMode = edgeMode;
    ctx.gain = gain;
    ctx.regularHexagon = regularHexagon;
    ctx.geometry = computeBlurGeometry(in.rows, in.cols, radius, edgeMode, ctx.gainMode, regularHexagon,
                                       static_cast<int>(sizeof(Pixel)), retPtr ? static_cast<std::size_t>(retPtrSrep) : 0);
    const BlurGeometry& g = ctx.geometry;

    static InstanceState<Pixel> state;  // thread-safe one-time initialisation
    std::lock_guard<std::mutex> serialised(state.lock);

    // Every buffer grows here, before the fork: inside the parallel region an allocation
    // failure could not be reported.
    const std::size_t ownResultBlock = retPtr ? 0 : g.outRows * g.resultStride;
    state.planeBuffer.resize(4 * g.planeBytes + ownResultBlock + vectorOverrunBytes);
    const bool expand = edgeMode == static_cast<int>(EdgeMode::Expand);
    const int R = g.radiusInt;
    const int resultRows = expand ? g.paddedRows + 2 * R : g.paddedRows;
    const int resultCols = expand ? g.paddedCols + 2 * R : g.paddedCols;
    const std::size_t resultStride = roundUp64(static_cast<std::size_t>(resultCols) * sizeof(float));
    for (int p = 0; p < 4; ++p) {
        state.resultBuffers[p].resize(resultRows * resultStride + vectorOverrunBytes);
        ctx.blurred[p] = cv::Mat(resultRows, resultCols, CV_32FC1, state.resultBuffers[p].data(), resultStride);
    }
    // Which result rows the rest needs: the stretch of the regular hexagon reads those of
    // the squeezed content, the expanded result all, otherwise only those under the source.
    if (regularHexagon) extendStretchTable(state.stretchTable, static_cast<std::size_t>(g.paddedRows) + 2 * g.radiusInt);
    const RowRange kept = regularHexagon ? stretchSourceRows(state.stretchTable, resultRows, expand ? R : 0)
                          : expand       ? RowRange{0, resultRows}
                                         : RowRange{g.borderRows, g.borderRows + g.rows};
    const int bandResultBegin = std::max(kept.begin, 0);
    const int bandResultEnd = std::min(kept.end, resultRows);
    ctx.bands = PlaneBands(g.paddedRows, R, expand, bandResultBegin, bandResultEnd, bandPolicy());
    ctx.doubleSumBands =
        PlaneBands(g.paddedRows, R, expand, bandResultBegin, bandResultEnd, bandPolicy(), SumPrecision::Double);
    const int threads = std::max(omp_get_max_threads(), minimumThreads);
    if (state.bandBuffers.size() < static_cast<std::size_t>(threads)) state.bandBuffers.resize(threads);
    if (state.largestValues.size() < static_cast<std::size_t>(threads)) state.largestValues.resize(threads);
    // Grown for double sums whatever the render takes (float images choose inside the
    // region): only the accumulator rows, the bands write into the plane's result.
    const std::size_t bandBytes = KernelFamily<path>::blurRowsWorkBytes(g.paddedCols, radius, expand, SumPrecision::Double);
    for (AlignedBuffer& buffer : state.bandBuffers) buffer.resize(std::max(buffer.size(), bandBytes));

    std::byte* base = state.planeBuffer.data();
    for (int p = 0; p < 4; ++p) {
        std::byte* floatPlane = base + p * g.planeBytes;
        ctx.planes[p] = cv::Mat(g.paddedRows, g.paddedCols, CV_32FC1, floatPlane, g.planeStride);
        ctx.copies[p] = cv::Mat(g.planeRows, static_cast<int>(g.planeStride / sizeof(float)), CV_32FC1, floatPlane,
                                g.planeStride);
        ctx.floatOrigins[p] = ctx.planes[p].ptr<float>(g.borderRows) + g.borderCols;
    }
    std::uint8_t* resultData = retPtr ? retPtr : reinterpret_cast<std::uint8_t*>(base + 4 * g.planeBytes);
    cv::Mat result(g.outRows, g.outCols, cvType<Pixel>(), resultData, g.resultStride);
    ctx.in = &in;
    ctx.result = &result;
    ctx.bandBuffers = state.bandBuffers.data();
    ctx.largestValues = state.largestValues.data();
    ctx.stretchTable = &state.stretchTable;

    if constexpr (integerDepth) {
        const int maxVal = static_cast<int>(MAX_VAL);
        fillLinearTable(state.linearTable.data(), maxVal);
        fillCurveTable(state.curveTable.data(), maxVal, static_cast<GainMode>(ctx.gainMode), gain);
        ctx.linearTable = state.linearTable.data();
        ctx.curveTable = state.curveTable.data();
        ctx.sums = sumPrecisionFor(largestTableValue(ctx.curveTable, maxVal, ctx.gainMode), MAX_VAL);
    }

#pragma omp parallel num_threads(threads)
    bandWorker<path, order, Pixel, opaqueOutput>(ctx);

    return result;
}

}  // namespace quobrel
