#pragma once
// The body of a render's parallel region, run once by every thread with the shared
// BandContext. Three phases separated by barriers:
//  1. by row bands of the planes the bands blur, row by row: split the interleaved source
//     row into planes (float values cleaned on the way) through the gain curve
//     (premultiplied in straight-alpha instances) and add its left and right frame (the
//     hexagon's bands read the frame above and below through the map of rows it shows)
//     or, for the regular hexagon, squeeze the padded rows as they come; float images
//     also find their largest value, which sets the precision of the running sums;
//  2. by row bands of all four planes at once, shared out as threads become free or, with
//     double sums and fewer bands than threads, by teams of threads on pieces of their
//     columns: blur (and, for the glow, the unblurred copy by source rows);
//  3. by output row bands, a few rows at a time in the thread's work buffer: the stretch
//     (regular hexagon), the output stage, the conversion to the host depth and the
//     interleave into the result.
// Each row goes from one step to the next while it is in the core's cache: the planes
// pass through memory only between the phases. Opaque output leaves its alpha plane out
// of all three (BandContext::constantAlpha). Writes between two barriers never
// overlap: each thread owns its row bands in phases 1 and 3, its bands in phase 2. No
// locks, no allocation (the driver grew every buffer before the fork), and no exception
// out of a step (each runs through ctx.failure).

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/imaging.h"
#include "kernel/teamPass.h"
#include "output/gainCurves.h"
#include "output/outputStage.h"
#include "pipeline/bandContext.h"
#include "pipeline/bandTeams.h"
#include "pipeline/borderFill.h"
#include "pipeline/blurBand.h"
#include "pipeline/floatInputBounds.h"
#include "pipeline/kernelFamily.h"
#include "pipeline/phaseClock.h"
#include "pipeline/renderPlan.h"
#include "pipeline/sumPrecisionChoice.h"
#include "quobrel/blurAssert.h"
#include "quobrel/blurSelectors.h"
#include "quobrel/edgeMode.h"
#include "quobrel/gainMode.h"
#include "resampling/rowResampling.h"
#include "support/rowAddressing.h"

namespace quobrel {

namespace bandWorkerDetail {

// Whether plane p is the alpha plane of opaque output, which no phase fills or blurs.
template <PixelOrder order>
inline bool isConstantAlpha(const BandContext& ctx, int p) {
    return ctx.constantAlpha && p == alphaPlane(order);
}

template <PixelOrder order>
inline void colourPointers(float* const planes[4], float* colour[3]) {
    for (int c = 0; c < 3; ++c) colour[c] = planes[colourPlane(order, c)];
}

// Phase 1: source rows [s0, s1) into the float rows at dst[p] (row s0's first pixel in
// each plane, rows `stride` bytes apart), float values cleaned (floatInputBounds.h),
// through the gain curve and, in straight-alpha instances, premultiplied by alpha.
template <PixelOrder order, class Pixel, bool opaqueOutput>
void bringRowsInto(const BandContext& ctx, int s0, int s1, float* const dst[4], int stride) {
    if (s1 <= s0) return;
    const BlurGeometry& g = ctx.geometry;
    const Pixel* source = ctx.in->ptr<Pixel>(s0);
    const int sourceStride = static_cast<int>(ctx.in->step);
    const int rows = s1 - s0;
    if constexpr (sizeof(Pixel) == 4) {
        constexpr imaging::ChannelBounds bounds = floatInputBounds<order>();
        imaging::splitChannelsCleaned(source, sourceStride, dst, stride, g.cols, rows, bounds);
        float* colour[3];
        colourPointers<order>(dst, colour);
        switch (ctx.gainMode) {
            case GainMode::None: break;
            case GainMode::Gamma: applyGammaCurve(colour, stride, 0, rows, g.cols, ctx.gain); break;
            case GainMode::Exp:
            case GainMode::Glow:
            case GainMode::GlowShineOnly: applyExpCurve(colour, stride, 0, rows, g.cols, ctx.gain); break;
            default: QUOBREL_ASSERT(false);
        }
    } else {
        // Alpha through the linear table, the colours through the curve's (the codes
        // themselves without a curve); opaque output blurs no alpha.
        const float* tables[4];
        for (int p = 0; p < 4; ++p) {
            tables[p] = p != alphaPlane(order) ? ctx.curveTable : ctx.constantAlpha ? nullptr : ctx.linearTable;
        }
        imaging::lookUpChannels(source, sourceStride, dst, stride, g.cols, rows, tables);
    }
    if constexpr (!opaqueOutput) {
        for (int c = 0; c < 3; ++c) {
            imaging::multiplyByPlane(dst[colourPlane(order, c)], stride, dst[alphaPlane(order)], stride, g.cols, rows);
        }
    }
}

// Phase 1: padded row y of the four planes, at rows[p] (each row's first float): the
// source row the frame shows there, its left and right frame, the slack cleared (the
// kernels read whole vectors past the last column). The alpha plane of opaque output
// gets no frame: no kernel reads it. Returns, in float images, the largest |value| of
// the source part (it sets the precision of the running sums), else 0.
template <PixelOrder order, class Pixel, bool opaqueOutput>
float bringPaddedRow(const BandContext& ctx, int y, float* const rows[4]) {
    const BlurGeometry& g = ctx.geometry;
    const int stride = static_cast<int>(g.planeStride);
    float* image[4];
    for (int p = 0; p < 4; ++p) image[p] = rows[p] + g.borderCols;
    const int s = ctx.frameRows[y];
    bringRowsInto<order, Pixel, opaqueOutput>(ctx, s, s + 1, image, stride);
    float largest = 0;
    if constexpr (sizeof(Pixel) == 4) {
        for (int p = 0; p < 4; ++p) {
            largest = std::max(largest, imaging::largestMagnitudeRect(image[p], stride, g.cols, 1));
        }
    }
    const std::size_t slackBytes = g.planeStride - static_cast<std::size_t>(g.paddedCols) * sizeof(float);
    for (int p = 0; p < 4; ++p) {
        if (isConstantAlpha<order>(ctx, p)) continue;
        if (fillsBorder(ctx.edgeMode)) {
            imaging::fillRowFrame(borderFillOf(ctx.edgeMode), image[p], g.borderCols, g.cols, g.paddedCols);
        }
        std::memset(rows[p] + g.paddedCols, 0, slackBytes);
    }
    return largest;
}

// Phase 1, hexagon: layer rows [s0, s1) of the planes the bands blur, each with its left
// and right frame. The frame above and below shows layer rows again (ctx.frameRows), and
// the bands read it through that map (BandContext::blurSources), so no row is stored
// twice. Each row is built in the thread's work buffer and written out with streaming
// stores: the planes are far larger than the caches, and ordinary stores would read
// every line before writing it.
template <PixelOrder order, class Pixel, bool opaqueOutput>
float bringPaddedRows(BandContext& ctx, int s0, int s1, AlignedBuffer& work) {
    const BlurGeometry& g = ctx.geometry;
    const std::size_t stride = g.planeStride;
    float* built[4];
    for (int p = 0; p < 4; ++p) built[p] = reinterpret_cast<float*>(work.data() + p * stride);
    float largest = 0;
    for (int s = s0; s < s1; ++s) {
        // The padded row of layer row s.
        largest = std::max(largest, bringPaddedRow<order, Pixel, opaqueOutput>(ctx, g.borderRows + s, built));
        for (int p = 0; p < 4; ++p) {
            if (!isConstantAlpha<order>(ctx, p)) {
                imaging::copyRowStreaming(ctx.planes[p].ptr<float>(s), built[p], stride / sizeof(float));
            }
        }
    }
    return largest;
}

// Phase 1, regular hexagon: stored squeezed rows [d0, d1) of the planes the bands blur,
// row d made by squeeze entry storedSqueezeEntries[d] (or d), from the padded rows it
// names as they are brought in. The padded rows pass through a ring of four in the
// thread's work buffer (slot y mod 4 holds row y; an entry's rows are consecutive), so
// they are brought in once or, at the ends of a thread's range, twice, and never stored
// as a plane.
template <CpuPath path, PixelOrder order, class Pixel, bool opaqueOutput>
float bringSqueezedRows(BandContext& ctx, int d0, int d1, AlignedBuffer& work) {
    const BlurGeometry& g = ctx.geometry;
    const SqueezeTable& table = *ctx.squeezeTable;
    auto ringRow = [&](int p, int slot) {
        return reinterpret_cast<float*>(work.data() + (4 * p + slot) * g.planeStride);
    };
    float largest = 0;
    int held[4] = {-1, -1, -1, -1};
    auto slotOf = [&](int y) {
        const int slot = y & 3;
        if (held[slot] != y) {
            float* rows[4];
            for (int p = 0; p < 4; ++p) rows[p] = ringRow(p, slot);
            largest = std::max(largest, bringPaddedRow<order, Pixel, opaqueOutput>(ctx, y, rows));
            held[slot] = y;
        }
        return slot;
    };
    int blurredPlanes[4];
    int count = 0;
    for (int p = 0; p < 4; ++p) {
        if (!isConstantAlpha<order>(ctx, p)) blurredPlanes[count++] = p;
    }
    const int rowFloats = static_cast<int>(g.planeStride / sizeof(float));
    for (int d = d0; d < d1; ++d) {
        float* out[4];
        for (int k = 0; k < count; ++k) out[k] = ctx.planes[blurredPlanes[k]].ptr<float>(d);
        const SqueezeEntry& entry = table[ctx.storedSqueezeEntries != nullptr ? ctx.storedSqueezeEntries[d] : d];
        const int s0 = slotOf(entry.p0), s1 = slotOf(entry.p1), s2 = slotOf(entry.p2);
        const float* a[4];
        const float* b[4];
        const float* c[4];
        for (int k = 0; k < count; ++k) {
            a[k] = ringRow(blurredPlanes[k], s0);
            b[k] = ringRow(blurredPlanes[k], s1);
            c[k] = ringRow(blurredPlanes[k], s2);
        }
        // Whole rows: the ring rows' slack holds zeros, and so then does the squeezed rows'.
        squeezeRowOfPlanes<KernelFamily<path>>(entry, out, a, b, c, count, rowFloats);
    }
    return largest;
}

// Phase 1, regular hexagon: the rows of plane p's blurred plane above and below the
// kernel's result, cleared (the stretch reads them as what lies beyond the blur's reach).
// The bands write only the kernel's rows, from phase 2 on.
inline void clearBlurredMargins(BandContext& ctx, int p) {
    const BlurGeometry& g = ctx.geometry;
    cv::Mat& blurred = ctx.blurred[p];
    const std::size_t rowBytes = blurred.step;  // whole rows: the 8-lane stretch reads whole vectors
    // Rows of the blurred plane, stored from row firstBlurredRow on.
    const int first = ctx.firstBlurredRow, end = first + blurred.rows;
    for (int y = first; y < std::min(g.blurredTopRows, end); ++y) std::memset(blurred.ptr<float>(y - first), 0, rowBytes);
    for (int y = std::max(g.blurredTopRows + g.kernelRows, first); y < end; ++y) {
        std::memset(blurred.ptr<float>(y - first), 0, rowBytes);
    }
}

// Where plane p's band writes its rows of the kernel's result: kernel result row r is row
// r + blurredTopRows of the blurred plane, which is stored from row firstBlurredRow on.
inline ResultRows bandResultRows(const BandContext& ctx, int p, const PlaneBand& band) {
    const cv::Mat& blurred = ctx.blurred[p];
    float* first = const_cast<float*>(blurred.ptr<float>(band.resultBegin + ctx.geometry.blurredTopRows - ctx.firstBlurredRow));
    return ResultRows{first, blurred.step, band.resultBegin - band.sourceBegin, band.resultEnd - band.sourceBegin,
                      ctx.firstBlurredColumn, ctx.firstBlurredColumn + blurred.cols};
}

// After the bands: for the glow, clear the plane of the unblurred copy where the copy will
// not cover what the output stage reads (Expand places it inside a larger frame).
inline void clearCopyPlane(BandContext& ctx, int p) {
    const BlurGeometry& g = ctx.geometry;
    if (ctx.glow && (g.glowRowOffset > 0 || g.glowColumnOffset > 0)) std::memset(ctx.copies[p].data, 0, g.planeBytes);
}

// After the bands: the unblurred glow copy of source rows [y0, y1), float values cleaned
// as phase 1 cleans them.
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
        constexpr imaging::ChannelBounds bounds = floatInputBounds<order>();
        imaging::splitChannelsCleaned(ctx.in->ptr<float>(y0), static_cast<int>(ctx.in->step), rows, stride, g.cols,
                                      y1 - y0, bounds);
    } else {
        float* rows[4];
        const float* tables[4];
        // Opaque output reads no alpha copy.
        for (int p = 0; p < 4; ++p) {
            rows[p] = imaging::rowAt(dst[p], stride, rowOffset + y0);
            tables[p] = isConstantAlpha<order>(ctx, p) ? nullptr : ctx.linearTable;
        }
        imaging::lookUpChannels(ctx.in->ptr<Pixel>(y0), static_cast<int>(ctx.in->step), rows, stride, g.cols, y1 - y0,
                                tables);
    }
}

// Phase 1, folded: layer rows [s0, s1) of the planes, through the gain curve, without a
// frame (the folded aperture reads the frame's rows and columns by the edge rule).
template <PixelOrder order, class Pixel, bool opaqueOutput>
void bringLayerRows(BandContext& ctx, int s0, int s1) {
    if (s1 <= s0) return;
    float* rows[4];
    for (int p = 0; p < 4; ++p) rows[p] = ctx.planes[p].ptr<float>(s0);
    bringRowsInto<order, Pixel, opaqueOutput>(ctx, s0, s1, rows, static_cast<int>(ctx.geometry.planeStride));
}

// Phase 2, folded: the blurred planes' rows phase 3 reads, a plane's row at a time shared
// out as threads become free; the loop ends in a barrier.
template <PixelOrder order>
void foldedBlurRows(BandContext& ctx, int t) {
    // The kernel's rows among those phase 3 reads (folded renders do not expand: the
    // kernel's result starts at the blurred plane's first row); the regular hexagon's rows
    // past the kernel's are the zero rows of clearBlurredMargins.
    const int first = ctx.keptRows.begin, last = std::min(ctx.keptRows.end, ctx.geometry.kernelRows);
    const int rows = std::max(last - first, 0);
    double* scratch = reinterpret_cast<double*>(ctx.workBuffers[t].data());
#pragma omp for schedule(dynamic, 1)
    for (int j = 0; j < 4 * rows; ++j) {
        const int p = j / rows, row = first + j % rows;
        if (isConstantAlpha<order>(ctx, p)) continue;
        ctx.failure->run([&] {
            foldedBlurRow(ctx.fold, row, ctx.planes[p].ptr<float>(0), ctx.planes[p].step, scratch,
                          ctx.blurred[p].ptr<float>(row - ctx.firstBlurredRow));
        });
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
    if (isConstantAlpha<order>(ctx, p)) {
        // The output stage writes the alpha of opaque output; the identity shortcut,
        // which runs none, takes it from here.
        if (ctx.identityShortcut) imaging::setRect(rows, stride, blurred.cols, count, maxValue<Pixel>());
    } else if (ctx.regularHexagon) {
        // The stretch around the origin moved up with the rows stored.
        const int first = ctx.firstBlurredRow;
        stretchRowsInto<KernelFamily<path>>(blurred.ptr<float>(0), stride, rows, stride, *ctx.stretchTable,
                                            ctx.geometry.expansionRows - first, y - first, y - first + count,
                                            blurred.cols);
    } else if (ctx.identityShortcut) {
        return const_cast<float*>(blurred.ptr<float>(y - ctx.firstBlurredRow));
    } else {
        for (int i = 0; i < count; ++i) {
            std::memcpy(imaging::rowAt(rows, stride, i), blurred.ptr<float>(y - ctx.firstBlurredRow + i),
                        blurred.cols * sizeof(float));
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
    // The output's first column in the blurred rows, which start at the padded plane's
    // column firstBlurredColumn.
    const int outputColumn = g.borderCols - ctx.firstBlurredColumn;
    for (int o = o0; o < o1; o += chunkRows) {
        const int count = std::min(chunkRows, o1 - o);
        float* rows[4];
        for (int p = 0; p < 4; ++p) {
            rows[p] = finishedRows<path, order, Pixel>(ctx, p, o + finishedRowOffset(g), count, chunk[p]);
        }
        if (!ctx.identityShortcut) {
            // The chunk's row i is blurred row o + i + finishedRowOffset(g); the copies'
            // rows are the output rows.
            cv::Mat copies[4];
            OutputStagePlanes planes{};
            for (int c = 0; c < 3; ++c) planes.colour[c] = &chunk[colourPlane(order, c)];
            planes.alpha = &chunk[alphaPlane(order)];
            if (ctx.glow) {
                for (int p = 0; p < 4; ++p) copies[p] = ctx.copies[p].rowRange(o, o + count);
                for (int c = 0; c < 3; ++c) planes.copyColour[c] = &copies[colourPlane(order, c)];
                planes.copyAlpha = &copies[alphaPlane(order)];
                outputStage<KernelFamily<path>, Pixel, opaqueOutput>(planes, ctx.gainMode, ctx.gain, 0, count, 0,
                                                                     g.outCols, 0, outputColumn, true);
            } else {
                outputStage<KernelFamily<path>, Pixel, opaqueOutput>(planes, ctx.gainMode, ctx.gain, 0, count,
                                                                     outputColumn, g.outCols, 0, 0, false,
                                                                     ctx.inverseCodes);
            }
        }
        const float* columns[4];
        for (int p = 0; p < 4; ++p) columns[p] = rows[p] + outputColumn;
        if constexpr (sizeof(Pixel) == 4) {
            imaging::interleaveChannels(columns, stride, ctx.result->ptr<float>(o), resultStride, g.outCols, count);
        } else {
            // Rounded to the nearest code (ties to even), saturated, not-a-number as 0.
            imaging::roundAndInterleave(columns, stride, ctx.result->ptr<Pixel>(o), resultStride, g.outCols, count);
        }
    }
}

// Phase 2 with at least as many bands as threads: whole bands of all planes, shared out
// as threads become free; the loop ends in a barrier.
template <CpuPath path>
void blurBandsSharedOut(BandContext& ctx, const PlaneBands& bands, SumPrecision sums, int constantPlane, int t) {
    const BlurGeometry& g = ctx.geometry;
    const int bandsPerPlane = bands.count();
#pragma omp for schedule(dynamic, 1)
    for (int j = 0; j < 4 * bandsPerPlane; ++j) {
        const int p = j / bandsPerPlane;
        if (p != constantPlane) {
            ctx.failure->run([&] {
                const PlaneBand band = bands.band(j % bandsPerPlane);
                blurBand<path>(ctx.blurSources[p], ctx.radius, g.kernelExpands, sums, band, ctx.workBuffers[t],
                               bandResultRows(ctx, p, band));
            });
        }
    }
}

// Phase 2 with fewer bands than threads: thread t's pieces of the bands of the blurred
// planes (bandTeams.h), without a barrier. False, on every thread alike and with nothing
// run, when no plan fits.
template <CpuPath path>
bool blurInTeams(BandContext& ctx, const PlaneBands& bands, SumPrecision sums, int constantPlane, int t, int n) {
    using Family = KernelFamily<path>;
    const BlurGeometry& g = ctx.geometry;
    constexpr int maxBands = 64;
    int planeOf[maxBands], bandOf[maxBands], rows[maxBands];
    int count = 0;
    for (int p = 0; p < 4; ++p) {
        if (p == constantPlane) continue;
        for (int k = 0; k < bands.count(); ++k) {
            if (count == maxBands) return false;
            const PlaneBand band = bands.band(k);
            planeOf[count] = p;
            bandOf[count] = k;
            rows[count] = band.sourceEnd - band.sourceBegin;
            ++count;
        }
    }
    // The ring's width and the result's place in it are those of every band.
    const HexagonKernelSetup k =
        makeHexagonKernelSetup(1, g.paddedCols, ctx.radius, g.kernelExpands, Family::ringSpareFloats, sums);
    const TeamPlanInput plan{rows, count, k.ringElements(), k.resultColumnOffset, k.outCols, n};
    ThreadPieces mine;
    if (count == 0 || !planBandTeam(plan, t, mine)) return false;
    TeamPiece pieces[maxTeamPieces];
    const std::size_t edgesAt = ctx.teamSlotBytes - teamEdgeBytes(SumPrecision::Double);
    for (int j = 0; j < mine.count; ++j) {
        const PlannedPiece& planned = mine.pieces[j];
        const PlaneBand band = bands.band(bandOf[planned.band]);
        std::byte* slot = ctx.workBuffers[t].data() + j * ctx.teamSlotBytes;
        TeamPiece& piece = pieces[j];
        piece.source = bandSource(ctx.blurSources[planeOf[planned.band]], band);
        piece.out = bandResultRows(ctx, planeOf[planned.band], band);
        piece.ringBegin = planned.ringBegin;
        piece.ringEnd = planned.ringEnd;
        piece.self = &ctx.teamLinks[t * maxTeamPieces + j];
        piece.self->edges = slot + edgesAt;
        piece.left = planned.leftLink >= 0 ? &ctx.teamLinks[planned.leftLink] : nullptr;
        piece.right = planned.rightLink >= 0 ? &ctx.teamLinks[planned.rightLink] : nullptr;
        piece.ring = slot;
    }
    ctx.failure->run([&] {
        runTeamPieces<Family>(pieces, mine.count, ctx.radius, g.kernelExpands, sums, ctx.failure->failedFlag());
    });
    if (ctx.failure->failedFlag().load(std::memory_order_relaxed)) {
        for (int j = 0; j < mine.count; ++j) abandonTeamLink(*pieces[j].self);
    }
    return true;
}

}  // namespace bandWorkerDetail

// After phase 2: the glow's unblurred copy, then phase 3 on output rows [o0, o1).
template <CpuPath path, PixelOrder order, class Pixel, bool opaqueOutput>
void finishWithOutput(BandContext& ctx, int t, int n, int y0, int y1, int o0, int o1, PhaseLaps& laps) {
    using namespace bandWorkerDetail;
    ParallelFailure& failure = *ctx.failure;
    if (ctx.glow) {
        failure.run([&] {
            for (int p = t; p < 4; p += n) clearCopyPlane(ctx, p);
        });
#pragma omp barrier
        failure.run([&] { writeGlowCopy<order, Pixel>(ctx, y0, y1); });
#pragma omp barrier
        laps.lap(&PhaseTimes::glowCopy);
    }
    failure.run([&] { finishRows<path, order, Pixel, opaqueOutput>(ctx, o0, o1, ctx.workBuffers[t]); });
    if (ctx.phaseTimes) {  // the same on every thread
#pragma omp barrier
        laps.lap(&PhaseTimes::output);
    }
}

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
    // Every step between two barriers runs through the failure record (parallelFailure.h):
    // nothing may throw out of the region, and every thread must meet every barrier.
    ParallelFailure& failure = *ctx.failure;
    // Phase 1 by padded rows or, for the regular hexagon, by squeezed rows; folded, by
    // layer rows, and phase 2 by the folded aperture.
    if (ctx.folded) {
        failure.run([&] {
            bringLayerRows<order, Pixel, opaqueOutput>(ctx, y0, y1);
            if (ctx.regularHexagon) {
                for (int p = t; p < 4; p += n) {
                    if (!isConstantAlpha<order>(ctx, p)) clearBlurredMargins(ctx, p);
                }
            }
        });
#pragma omp barrier
        laps.lap(&PhaseTimes::intoPlanes);
        foldedBlurRows<order>(ctx, t);
        laps.lap(&PhaseTimes::bands);
        finishWithOutput<path, order, Pixel, opaqueOutput>(ctx, t, n, y0, y1, o0, o1, laps);
        return;
    }
    float largestHere = 0;
    failure.run([&] {
        if (ctx.regularHexagon) {
            const int squeezed = ctx.storedSqueezedRows;
            largestHere = bringSqueezedRows<path, order, Pixel, opaqueOutput>(
                ctx, squeezed * t / n, squeezed * (t + 1) / n, ctx.workBuffers[t]);
            for (int p = t; p < 4; p += n) {
                if (!isConstantAlpha<order>(ctx, p)) clearBlurredMargins(ctx, p);
            }
        } else {
            largestHere = bringPaddedRows<order, Pixel, opaqueOutput>(ctx, y0, y1, ctx.workBuffers[t]);
        }
    });
    if constexpr (sizeof(Pixel) == 4) ctx.largestValues[t] = largestHere;
    // Phase 2's teams count their blocks from 0.
    if (ctx.teamLinks) {
        for (int slot = 0; slot < maxTeamPieces; ++slot) {
            ctx.teamLinks[t * maxTeamPieces + slot].blocks.store(0, std::memory_order_relaxed);
        }
    }
#pragma omp barrier
    laps.lap(&PhaseTimes::intoPlanes);
    // Every thread reaches the same choice from the same values.
    SumChoice choice = ctx.sumChoice;
    if constexpr (sizeof(Pixel) == 4) {
        float largest = 0;
        for (int k = 0; k < n; ++k) largest = ctx.largestValues[k] > largest ? ctx.largestValues[k] : largest;
        choice = sumChoiceFor(largest, 1.0f, g.radiusInt, ctx.sumPolicy);
    }
    const SumPrecision sums = choice.sums;
    const int constantPlane = ctx.constantAlpha ? alphaPlane(order) : -1;
    // Phase 2: the bands of the planes, by teams where the driver chose them for this set
    // of bands (teamChoice.h), else whole bands shared out; the step ends in a barrier.
    const int bandSet = choice.shortBands ? 1 : 0;
    const PlaneBands& bands = ctx.bandSets[bandSet];
    PhaseTwoRun* const run = t == 0 ? ctx.phaseTwoRun : nullptr;
    const double phaseTwoStart = run ? wallSeconds() : 0;
    bool byTeams = false;
    if (ctx.teamsByBandSet[bandSet] && blurInTeams<path>(ctx, bands, sums, constantPlane, t, n)) {
        byTeams = true;
#pragma omp barrier
    } else {
        blurBandsSharedOut<path>(ctx, bands, sums, constantPlane, t);
    }
    if (run) *run = {wallSeconds() - phaseTwoStart, bandSet, byTeams};
    laps.lap(&PhaseTimes::bands);
    finishWithOutput<path, order, Pixel, opaqueOutput>(ctx, t, n, y0, y1, o0, o1, laps);
}

}  // namespace quobrel
