#pragma once
// The body of a render's parallel region, run once by every thread with the shared
// BandContext. Three phases separated by barriers:
//  1. by source row bands: split the interleaved rows into planes and bring them into
//     the float planes through the gain curve (premultiplied in straight-alpha
//     instances); float images also find their largest value, which sets the precision
//     of the running sums;
//  2. by plane, fill the border and squeeze (regular hexagon); then by row bands of all
//     planes at once, blur; then by plane again, stretch;
//  3. by output row bands: the output stage, the conversion to the host depth and the
//     interleave into the result.
// Writes between two barriers never overlap: each thread owns its row bands in phases 1
// and 3, its planes or its bands in phase 2. No locks, no allocation (the driver grew
// every buffer before the fork).

#include <omp.h>

#include <cstdint>
#include <cstring>

#include "bandContext.h"
#include "bandedBlur.h"
#include "blurAssert.h"
#include "blurSelectors.h"
#include "edgeMode.h"
#include "gainCurves.h"
#include "gainMode.h"
#include "imaging.h"
#include "imagingRows.h"
#include "kernelFamily.h"

namespace quobrel {

namespace bandWorkerDetail {

template <PixelOrder order>
inline void colourPointers(float* const planes[4], float* colour[3]) {
    for (int c = 0; c < 3; ++c) colour[c] = planes[colourPlane(order, c)];
}

inline imaging::BorderFill borderFill(int edgeMode) {
    switch (static_cast<EdgeMode>(edgeMode)) {
        case EdgeMode::Repeat: return imaging::BorderFill::Replicate;
        case EdgeMode::Tile: return imaging::BorderFill::Wrap;
        case EdgeMode::Mirror: return imaging::BorderFill::Mirror;
        default: QUOBREL_ASSERT(false);
    }
    return imaging::BorderFill::Replicate;
}

// Phase 1 on source rows [y0, y1).
template <PixelOrder order, class Pixel, bool opaqueOutput>
void bringIntoPlanes(const BandContext& ctx, int y0, int y1) {
    if (y1 <= y0) return;
    const BlurGeometry& g = ctx.geometry;
    const int stride = static_cast<int>(g.planeStride);
    const Pixel* source = ctx.in->ptr<Pixel>(y0);
    const int sourceStride = static_cast<int>(ctx.in->step);
    if constexpr (sizeof(Pixel) == 4) {
        float* dst[4];
        for (int p = 0; p < 4; ++p) dst[p] = imaging::rowAt(ctx.floatOrigins[p], stride, y0);
        imaging::splitChannels(source, sourceStride, dst, stride, g.cols, y1 - y0);
        float* colour[3];
        colourPointers<order>(ctx.floatOrigins, colour);
        switch (static_cast<GainMode>(ctx.gainMode)) {
            case GainMode::None: break;
            case GainMode::Gamma: applyGammaCurve(colour, stride, y0, y1, g.cols, ctx.gain); break;
            case GainMode::Exp:
            case GainMode::Glow:
            case GainMode::GlowShineOnly: applyExpCurve(colour, stride, y0, y1, g.cols, ctx.gain); break;
            default: QUOBREL_ASSERT(false);
        }
    } else {
        // Alpha through the linear table, the colours through the curve's (the codes
        // themselves without a curve); the identity shortcut blurs no alpha.
        float* dst[4];
        const float* tables[4];
        for (int p = 0; p < 4; ++p) {
            dst[p] = imaging::rowAt(ctx.floatOrigins[p], stride, y0);
            tables[p] = p != alphaPlane(order) ? ctx.curveTable : ctx.identityShortcut ? nullptr : ctx.linearTable;
        }
        imaging::lookUpChannels(source, sourceStride, dst, stride, g.cols, y1 - y0, tables);
    }
    if constexpr (!opaqueOutput) {
        const float* alpha = imaging::rowAt(ctx.floatOrigins[alphaPlane(order)], stride, y0);
        for (int c = 0; c < 3; ++c) {
            float* colour = imaging::rowAt(ctx.floatOrigins[colourPlane(order, c)], stride, y0);
            imaging::multiplyByPlane(colour, stride, alpha, stride, g.cols, y1 - y0);
        }
    }
}

// The largest |value| of rows [y0, y1) of the four float planes after phase 1.
inline float largestWorkingValue(const BandContext& ctx, int y0, int y1) {
    const BlurGeometry& g = ctx.geometry;
    const int stride = static_cast<int>(g.planeStride);
    float largest = 0;
    if (y1 <= y0) return largest;
    for (int p = 0; p < 4; ++p) {
        const float m = imaging::largestMagnitudeRect(imaging::rowAt(ctx.floatOrigins[p], stride, y0), stride, g.cols,
                                                      y1 - y0);
        largest = m > largest ? m : largest;
    }
    return largest;
}

// Phase 2, before the bands: border, slack and squeeze of plane p (or the constant
// alpha plane of the identity shortcut, where no kernel runs).
template <CpuPath path, PixelOrder order, class Pixel>
void preparePlane(BandContext& ctx, int p) {
    const BlurGeometry& g = ctx.geometry;
    if (ctx.identityShortcut && p == alphaPlane(order)) {
        cv::Mat& constant = ctx.blurred[p];
        imaging::setRect(constant.ptr<float>(0), static_cast<int>(constant.step), constant.cols, constant.rows,
                         maxValue<Pixel>());
        return;
    }
    float* data = ctx.planes[p].ptr<float>(0);
    const int stride = static_cast<int>(g.planeStride);
    if (fillsBorder(ctx.edgeMode)) {
        imaging::fillBorder(borderFill(ctx.edgeMode), data, stride, g.paddedRows, g.paddedCols, g.borderRows,
                            g.borderCols, g.rows, g.cols);
    }
    // The kernels may read whole vectors past the last column: the slack must hold 0.
    const int slackFloats = stride / static_cast<int>(sizeof(float)) - g.paddedCols;
    if (slackFloats > 0) imaging::setRect(data + g.paddedCols, stride, slackFloats, g.paddedRows, 0.0f);
    if (ctx.regularHexagon) KernelFamily<path>::squeeze(data, stride, g.paddedRows, g.paddedCols);
}

// Phase 2, after the bands: stretch (regular hexagon) and, for the glow, clear the float
// plane for the unblurred copy: the kernel has consumed it.
template <CpuPath path, PixelOrder order>
void finishPlane(BandContext& ctx, int p) {
    const BlurGeometry& g = ctx.geometry;
    const bool constantAlpha = ctx.identityShortcut && p == alphaPlane(order);
    if (ctx.regularHexagon && !constantAlpha) {
        cv::Mat& out = ctx.blurred[p];
        KernelFamily<path>::stretch(out.ptr<float>(0), static_cast<int>(out.step), *ctx.stretchTable, out.rows, out.cols,
                                    ctx.edgeMode == static_cast<int>(EdgeMode::Expand) ? g.radiusInt : 0);
    }
    if (ctx.glow) std::memset(ctx.planes[p].ptr<float>(0), 0, g.planeBytes);
}

// Phase 3, the unblurred glow copy of source rows [y0, y1).
template <PixelOrder order, class Pixel>
void writeGlowCopy(BandContext& ctx, int y0, int y1) {
    if (y1 <= y0) return;
    const BlurGeometry& g = ctx.geometry;
    const int stride = static_cast<int>(g.planeStride);
    float* dst[4];
    for (int p = 0; p < 4; ++p) dst[p] = ctx.copies[p].ptr<float>(0) + g.glowColumnOffset;
    const int rowOffset = g.glowRowOffset;
    if constexpr (sizeof(Pixel) == 4) {
        float* rows[4];
        for (int p = 0; p < 4; ++p) rows[p] = imaging::rowAt(dst[p], stride, rowOffset + y0);
        imaging::splitChannels(ctx.in->ptr<float>(y0), static_cast<int>(ctx.in->step), rows, stride, g.cols, y1 - y0);
    } else {
        float* rows[4];
        const float* tables[4];
        for (int p = 0; p < 4; ++p) {
            rows[p] = imaging::rowAt(dst[p], stride, rowOffset + y0);
            tables[p] = ctx.linearTable;
        }
        imaging::lookUpChannels(ctx.in->ptr<Pixel>(y0), static_cast<int>(ctx.in->step), rows, stride, g.cols, y1 - y0,
                                tables);
    }
}

// Phase 3 on output rows [o0, o1).
template <CpuPath path, PixelOrder order, class Pixel, bool opaqueOutput>
void finishRows(BandContext& ctx, int o0, int o1) {
    if (o1 <= o0) return;
    const BlurGeometry& g = ctx.geometry;
    if (!ctx.identityShortcut) {
        OutputStagePlanes planes{};
        for (int c = 0; c < 3; ++c) {
            planes.colour[c] = &ctx.blurred[colourPlane(order, c)];
            planes.copyColour[c] = &ctx.copies[colourPlane(order, c)];
        }
        planes.alpha = &ctx.blurred[alphaPlane(order)];
        planes.copyAlpha = &ctx.copies[alphaPlane(order)];
        if (ctx.glow) {
            KernelFamily<path>::template output<Pixel, opaqueOutput>(planes, ctx.gainMode, ctx.gain, o0, o1, 0,
                                                                     g.outCols, g.borderRows, g.borderCols, true);
        } else {
            KernelFamily<path>::template output<Pixel, opaqueOutput>(planes, ctx.gainMode, ctx.gain, o0 + g.borderRows,
                                                                     o1 + g.borderRows, g.borderCols, g.outCols,
                                                                     g.borderRows, g.borderCols, false);
        }
    }
    const int blurredStride = static_cast<int>(ctx.blurred[0].step);
    const int resultStride = static_cast<int>(ctx.result->step);
    if constexpr (sizeof(Pixel) == 4) {
        const float* rows[4];
        for (int p = 0; p < 4; ++p) rows[p] = ctx.blurred[p].ptr<float>(o0 + g.borderRows) + g.borderCols;
        imaging::interleaveChannels(rows, blurredStride, ctx.result->ptr<float>(o0), resultStride, g.outCols, o1 - o0);
    } else {
        // Rounded to the nearest code (ties to even), saturated, not-a-number as 0.
        const float* rows[4];
        for (int p = 0; p < 4; ++p) rows[p] = ctx.blurred[p].ptr<float>(o0 + g.borderRows) + g.borderCols;
        imaging::roundAndInterleave(rows, blurredStride, ctx.result->ptr<Pixel>(o0), resultStride, g.outCols, o1 - o0);
    }
}

}  // namespace bandWorkerDetail

template <CpuPath path, PixelOrder order, class Pixel, bool opaqueOutput>
void bandWorker(BandContext& ctx) {
    using namespace bandWorkerDetail;
    const BlurGeometry& g = ctx.geometry;
    const int n = omp_get_num_threads();
    const int t = omp_get_thread_num();
    // 32-bit products: rows and threads are far below the overflow bound.
    const int y0 = g.rows * t / n, y1 = g.rows * (t + 1) / n;
    const int o0 = g.outRows * t / n, o1 = g.outRows * (t + 1) / n;

    bringIntoPlanes<order, Pixel, opaqueOutput>(ctx, y0, y1);
    if constexpr (sizeof(Pixel) == 4) ctx.largestValues[t] = largestWorkingValue(ctx, y0, y1);
#pragma omp barrier
    // Every thread reaches the same choice from the same values.
    SumPrecision sums = ctx.sums;
    if constexpr (sizeof(Pixel) == 4) {
        float largest = 0;
        for (int k = 0; k < n; ++k) largest = ctx.largestValues[k] > largest ? ctx.largestValues[k] : largest;
        sums = sumPrecisionFor(largest, 1.0f);
    }
    // Four planes whatever the run time granted: with fewer than four threads each takes
    // the planes t, t + n, ...
    for (int p = t; p < 4; p += n) preparePlane<path, order, Pixel>(ctx, p);
#pragma omp barrier
    // The bands of all four planes, shared out as threads become free; the loop ends in
    // a barrier.
    const PlaneBands& bands = sums == SumPrecision::Double ? ctx.doubleSumBands : ctx.bands;
    const int bandsPerPlane = bands.count();
    const int constantPlane = ctx.identityShortcut ? alphaPlane(order) : -1;
#pragma omp for schedule(dynamic, 1)
    for (int j = 0; j < 4 * bandsPerPlane; ++j) {
        const int p = j / bandsPerPlane;
        if (p != constantPlane) {
            blurBand<path>(ctx.planes[p], ctx.radius, ctx.edgeMode == static_cast<int>(EdgeMode::Expand), sums,
                           bands.band(j % bandsPerPlane), ctx.bandBuffers[t], ctx.blurred[p]);
        }
    }
    for (int p = t; p < 4; p += n) finishPlane<path, order>(ctx, p);
#pragma omp barrier
    if (ctx.glow) {
        writeGlowCopy<order, Pixel>(ctx, y0, y1);
#pragma omp barrier
    }
    finishRows<path, order, Pixel, opaqueOutput>(ctx, o0, o1);
}

}  // namespace quobrel
