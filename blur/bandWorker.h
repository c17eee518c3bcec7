#pragma once
// The body of a render's parallel region, run once by every thread with the shared
// BandContext. Three phases separated by barriers:
//  1. by source row bands: split the interleaved rows into planes and bring them into
//     the float planes through the gain curve (premultiplied in straight-alpha
//     instances); float images also find their largest value, which sets the precision
//     of the running sums;
//  2. by plane, fill the border; by row chunks of all planes at once, squeeze (regular
//     hexagon) into the planes the bands blur; by row bands of all planes at once, blur;
//  3. by output row bands, a few rows at a time in the thread's work buffer: the stretch
//     (regular hexagon), the output stage, the conversion to the host depth and the
//     interleave into the result. Those rows stay in cache from one step to the next,
//     which saves two passes over the planes in memory.
// Writes between two barriers never overlap: each thread owns its row bands in phases 1
// and 3, its planes, chunks or bands in phase 2. No locks, no allocation (the driver grew
// every buffer before the fork).

#include <omp.h>

#include <algorithm>
#include <cstddef>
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
#include "phaseClock.h"

namespace quobrel {

// Rows of a plane squeezed at once in phase 2: enough to amortise the sharing out, few
// enough that the chunks of four planes spread evenly over the threads. Tuning knob.
inline constexpr int squeezeChunkRows = 32;

// Phase 3 finishes a few rows of the four planes at once in a thread's work buffer,
// about this many bytes, so that they stay in the core's own cache from the stretch to
// the interleave. Tuning knob; results do not depend on it.
inline constexpr std::size_t finishChunkBudgetBytes = 256 * 1024;
inline int finishChunkRowsFor(std::size_t stride) {
    return static_cast<int>(std::clamp<std::size_t>(finishChunkBudgetBytes / (4 * stride), 1, 16));
}
// Bytes of one plane's rows of a chunk: the rows, then room for a vector's overrun.
inline std::size_t finishChunkPlaneBytes(int rows, std::size_t stride) {
    return static_cast<std::size_t>(rows) * stride + vectorOverrunBytes;
}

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

// Phase 2, first: border and slack of plane p (none for the constant alpha plane of the
// identity shortcut, where no kernel runs).
template <PixelOrder order>
void preparePlane(BandContext& ctx, int p) {
    if (ctx.identityShortcut && p == alphaPlane(order)) return;
    const BlurGeometry& g = ctx.geometry;
    float* data = ctx.planes[p].ptr<float>(0);
    const int stride = static_cast<int>(g.planeStride);
    if (fillsBorder(ctx.edgeMode)) {
        imaging::fillBorder(borderFill(ctx.edgeMode), data, stride, g.paddedRows, g.paddedCols, g.borderRows,
                            g.borderCols, g.rows, g.cols);
    }
    // The kernels may read whole vectors past the last column: the slack must hold 0.
    const int slackFloats = stride / static_cast<int>(sizeof(float)) - g.paddedCols;
    if (slackFloats > 0) imaging::setRect(data + g.paddedCols, stride, slackFloats, g.paddedRows, 0.0f);
}

// Phase 2, regular hexagon: rows [e0, e1) of the squeeze of plane p into the plane the
// bands blur, slack cleared.
template <CpuPath path>
void squeezeRowChunk(BandContext& ctx, int p, int e0, int e1) {
    const BlurGeometry& g = ctx.geometry;
    const int stride = static_cast<int>(g.planeStride);
    float* destination = ctx.blurSources[p].ptr<float>(0);
    KernelFamily<path>::squeezeInto(ctx.planes[p].ptr<float>(0), stride, destination, stride, *ctx.squeezeTable, e0,
                                    e1, g.paddedCols);
    const int slackFloats = stride / static_cast<int>(sizeof(float)) - g.paddedCols;
    if (slackFloats > 0) {
        imaging::setRect(imaging::rowAt(destination, stride, e0) + g.paddedCols, stride, slackFloats, e1 - e0, 0.0f);
    }
}

// Phase 2, last: for the glow, clear the plane of the unblurred copy where the copy will
// not cover what the output stage reads (Expand places it inside a larger frame).
inline void clearCopyPlane(BandContext& ctx, int p) {
    const BlurGeometry& g = ctx.geometry;
    if (ctx.glow && (g.glowRowOffset > 0 || g.glowColumnOffset > 0)) std::memset(ctx.copies[p].data, 0, g.planeBytes);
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

// Phase 3: blurred rows [y, y + count) of plane p, stretched where the shape asks, as
// rows of the kernel's result layout: in `chunk` (the thread's), or, where nothing will
// change them, where they lie. Returns their first row.
template <CpuPath path, PixelOrder order, class Pixel>
float* finishedRows(BandContext& ctx, int p, int y, int count, cv::Mat& chunk) {
    const cv::Mat& blurred = ctx.blurred[p];
    const int stride = static_cast<int>(blurred.step);
    float* rows = chunk.ptr<float>(0);
    if (ctx.identityShortcut && p == alphaPlane(order)) {
        imaging::setRect(rows, stride, blurred.cols, count, maxValue<Pixel>());
    } else if (ctx.regularHexagon) {
        KernelFamily<path>::stretchInto(blurred.ptr<float>(0), stride, rows, stride, *ctx.stretchTable,
                                        ctx.edgeMode == static_cast<int>(EdgeMode::Expand) ? ctx.geometry.radiusInt : 0,
                                        y, y + count, blurred.cols);
    } else if (ctx.identityShortcut) {
        return const_cast<float*>(blurred.ptr<float>(y));
    } else {
        for (int i = 0; i < count; ++i) {
            std::memcpy(imaging::rowAt(rows, stride, i), blurred.ptr<float>(y + i), blurred.cols * sizeof(float));
        }
    }
    return rows;
}

// Phase 3 on output rows [o0, o1), ctx.finishChunkRows at a time.
template <CpuPath path, PixelOrder order, class Pixel, bool opaqueOutput>
void finishRows(BandContext& ctx, int o0, int o1, AlignedBuffer& work) {
    const BlurGeometry& g = ctx.geometry;
    const std::size_t step = ctx.blurred[0].step;
    const int stride = static_cast<int>(step);
    const int chunkRows = ctx.finishChunkRows;
    cv::Mat chunk[4];
    for (int p = 0; p < 4; ++p) {
        std::byte* rows = work.data() + p * finishChunkPlaneBytes(chunkRows, step);
        chunk[p] = cv::Mat(chunkRows, ctx.blurred[0].cols, CV_32FC1, rows, step);
    }
    const int resultStride = static_cast<int>(ctx.result->step);
    for (int o = o0; o < o1; o += chunkRows) {
        const int count = std::min(chunkRows, o1 - o);
        float* rows[4];
        for (int p = 0; p < 4; ++p) {
            rows[p] = finishedRows<path, order, Pixel>(ctx, p, o + g.borderRows, count, chunk[p]);
        }
        if (!ctx.identityShortcut) {
            // The chunk's row i is blurred row o + i + borderRows; the copies' rows are the
            // output rows.
            cv::Mat copies[4];
            OutputStagePlanes planes{};
            for (int c = 0; c < 3; ++c) planes.colour[c] = &chunk[colourPlane(order, c)];
            planes.alpha = &chunk[alphaPlane(order)];
            if (ctx.glow) {
                for (int p = 0; p < 4; ++p) copies[p] = ctx.copies[p].rowRange(o, o + count);
                for (int c = 0; c < 3; ++c) planes.copyColour[c] = &copies[colourPlane(order, c)];
                planes.copyAlpha = &copies[alphaPlane(order)];
                KernelFamily<path>::template output<Pixel, opaqueOutput>(planes, ctx.gainMode, ctx.gain, 0, count, 0,
                                                                         g.outCols, 0, g.borderCols, true);
            } else {
                KernelFamily<path>::template output<Pixel, opaqueOutput>(planes, ctx.gainMode, ctx.gain, 0, count,
                                                                         g.borderCols, g.outCols, 0, 0, false);
            }
        }
        const float* columns[4];
        for (int p = 0; p < 4; ++p) columns[p] = rows[p] + g.borderCols;
        if constexpr (sizeof(Pixel) == 4) {
            imaging::interleaveChannels(columns, stride, ctx.result->ptr<float>(o), resultStride, g.outCols, count);
        } else {
            // Rounded to the nearest code (ties to even), saturated, not-a-number as 0.
            imaging::roundAndInterleave(columns, stride, ctx.result->ptr<Pixel>(o), resultStride, g.outCols, count);
        }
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

    PhaseLaps laps(t == 0 ? ctx.phaseTimes : nullptr);
    bringIntoPlanes<order, Pixel, opaqueOutput>(ctx, y0, y1);
    if constexpr (sizeof(Pixel) == 4) ctx.largestValues[t] = largestWorkingValue(ctx, y0, y1);
#pragma omp barrier
    laps.lap(&PhaseTimes::intoPlanes);
    // Every thread reaches the same choice from the same values.
    SumPrecision sums = ctx.sums;
    if constexpr (sizeof(Pixel) == 4) {
        float largest = 0;
        for (int k = 0; k < n; ++k) largest = ctx.largestValues[k] > largest ? ctx.largestValues[k] : largest;
        sums = sumPrecisionFor(largest, 1.0f);
    }
    // Four planes whatever the run time granted: with fewer than four threads each takes
    // the planes t, t + n, ...
    for (int p = t; p < 4; p += n) preparePlane<order>(ctx, p);
#pragma omp barrier
    laps.lap(&PhaseTimes::prepare);
    const int constantPlane = ctx.identityShortcut ? alphaPlane(order) : -1;
    if (ctx.regularHexagon) {
        // Chunks of all four planes, shared out as threads become free; the loop ends in
        // a barrier.
        const int rows = ctx.geometry.paddedRows;
        const int chunks = (rows + squeezeChunkRows - 1) / squeezeChunkRows;
#pragma omp for schedule(dynamic, 1)
        for (int j = 0; j < 4 * chunks; ++j) {
            const int p = j / chunks;
            const int e0 = (j % chunks) * squeezeChunkRows;
            if (p != constantPlane) squeezeRowChunk<path>(ctx, p, e0, std::min(e0 + squeezeChunkRows, rows));
        }
        laps.lap(&PhaseTimes::squeeze);
    }
    // The bands of all four planes, shared out likewise.
    const PlaneBands& bands = sums == SumPrecision::Double ? ctx.doubleSumBands : ctx.bands;
    const int bandsPerPlane = bands.count();
#pragma omp for schedule(dynamic, 1)
    for (int j = 0; j < 4 * bandsPerPlane; ++j) {
        const int p = j / bandsPerPlane;
        if (p != constantPlane) {
            blurBand<path>(ctx.blurSources[p], ctx.radius, ctx.edgeMode == static_cast<int>(EdgeMode::Expand), sums,
                           bands.band(j % bandsPerPlane), ctx.workBuffers[t], ctx.blurred[p]);
        }
    }
    laps.lap(&PhaseTimes::bands);
    if (ctx.glow) {
        for (int p = t; p < 4; p += n) clearCopyPlane(ctx, p);
#pragma omp barrier
        writeGlowCopy<order, Pixel>(ctx, y0, y1);
#pragma omp barrier
        laps.lap(&PhaseTimes::glowCopy);
    }
    finishRows<path, order, Pixel, opaqueOutput>(ctx, o0, o1, ctx.workBuffers[t]);
    if (ctx.phaseTimes) {  // the same on every thread
#pragma omp barrier
        laps.lap(&PhaseTimes::output);
    }
}

}  // namespace quobrel
