// The entry points of the AVX2+FMA kernel family: matrix headers, work buffers, the
// squeeze schedule and the output stage's rows and curves. Built for any x86-64
// processor like the rest of the library (so that OpenCV's and the standard library's
// inline code is never compiled for AVX2, kernelsAvx2.h); the 8-lane work is in the
// *Avx2.cpp units, which these call only when the family runs.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "imaging/imaging.h"
#include "kernel/hexagonBlurAvx2.h"
#include "kernel/hexagonKernelSetup.h"
#include "output/gainCurves.h"
#include "output/outputStageAvx2.h"
#include "pipeline/avx2KernelCalls.h"
#include "pipeline/kernelsAvx2.h"
#include "quobrel/blurAssert.h"
#include "quobrel/blurSelectors.h"
#include "quobrel/gainMode.h"
#include "resampling/rowResamplingAvx2.h"
#include "resampling/squeezeSchedule.h"
#include "resampling/stretchSchedule.h"
#include "support/rowAddressing.h"

namespace quobrel {

namespace {

// Elements the ring rows hold past column Q: the 8-lane loops run whole blocks.
constexpr int ringSpareFloats = 8;

// outputStageAvx2 lowers its start column to a multiple of this, so that its rows begin on a whole
// group of 8.
constexpr int lanes = 8;

// Work done so far by this family, one counter for each kind of entry point. They are atomic
// because bands of one plane may be blurred at the same time; relaxed order is enough, as nothing
// else is published through them.
std::atomic<std::uint64_t> blurCalls{0}, squeezeCalls{0}, stretchCalls{0}, outputCalls{0};

void count(std::atomic<std::uint64_t>& calls) { calls.fetch_add(1, std::memory_order_relaxed); }

// Chosen by size alone: one byte gives Bits8, two give Bits16, and a type of any other size is
// treated as Float.
template <class Pixel>
constexpr OutputDepthAvx2 outputDepth() {
    if constexpr (sizeof(Pixel) == 1) return OutputDepthAvx2::Bits8;
    else if constexpr (sizeof(Pixel) == 2) return OutputDepthAvx2::Bits16;
    else return OutputDepthAvx2::Float;
}

// The blurred planes' pointers at pixel (y, x).
OutputRowAvx2 blurredRowAt(const OutputStagePlanes& planes, int y, int x) {
    // Value-initialised because only the glow branch goes on to fill the copy pointers; the others
    // pass the row without them.
    OutputRowAvx2 row{};
    for (int c = 0; c < 3; ++c) row.colour[c] = planes.colour[c]->ptr<float>(y) + x;
    row.alpha = planes.alpha->ptr<float>(y) + x;
    return row;
}

// The unblurred copies' pointers at pixel (y, x); the alpha copy exists only in the
// straight-alpha instances.
void addCopiesAt(OutputRowAvx2& row, const OutputStagePlanes& planes, int y, int x, bool withAlpha) {
    for (int c = 0; c < 3; ++c) row.copyColour[c] = planes.copyColour[c]->ptr<float>(y) + x;
    // planes.copyAlpha is dereferenced only under this flag, so an opaque instance may leave it
    // unset.
    if (withAlpha) row.copyAlpha = planes.copyAlpha->ptr<float>(y) + x;
}

}  // namespace

// Four separate loads: while blurs are running on other threads, the numbers need not belong to
// one common moment.
Avx2KernelCalls avx2KernelCalls() {
    Avx2KernelCalls calls;
    calls.blur = blurCalls.load(std::memory_order_relaxed);
    calls.squeeze = squeezeCalls.load(std::memory_order_relaxed);
    calls.stretch = stretchCalls.load(std::memory_order_relaxed);
    calls.output = outputCalls.load(std::memory_order_relaxed);
    return calls;
}

namespace {

// Hands the setup to the 8-lane code as a plain struct of pointers and numbers. `k` must have been
// made for the size of `in` and with the same `sums`, since the ring's size follows from both the
// setup and the precision.
void runPass(const HexagonKernelSetup& k, const cv::Mat& in, std::byte* ring, SumPrecision sums,
             const ResultRows& out) {
    HexagonPassAvx2 pass{};
    pass.impulses = k.impulses.data();
    pass.impulseCount = k.impulseCount;
    pass.H = k.H;
    pass.scale = k.scale;
    pass.source = reinterpret_cast<const std::byte*>(in.data);
    pass.sourceStride = in.step;
    pass.rows = in.rows;
    pass.cols = in.cols;
    // The pointer addresses row keepBegin of the result, not row 0. For a band whose source starts
    // at row 90 and which owns result rows 100 to 200, bandRows gives the address of row 100 with
    // begin 10 and end 110.
    pass.result = reinterpret_cast<std::byte*>(out.data);
    pass.resultStride = out.stride;
    pass.keepBegin = out.begin;
    pass.keepEnd = out.end;
    pass.outCols = k.outCols;
    pass.ring = ring;  // 64-byte aligned
    pass.ringStride = k.ringStride;
    pass.Q = k.Q;
    pass.halfRows = k.halfRows;
    pass.firstOut = k.firstOut;
    pass.colOff = k.colOff;
    if (sums == SumPrecision::Double) runHexagonPassAvx2Double(pass);
    else runHexagonPassAvx2(pass);
}

}  // namespace

// `out` becomes a header over the front of `work` and owns no pixels: it is valid only until
// `work` is resized, reused or destroyed. For the same reason `in` must not lie in `work`.
cv::Mat& hexagonBlurAvx2(cv::Mat& out, const cv::Mat& in, float r, AlignedBuffer& work, bool expand,
                         SumPrecision sums) {
    count(blurCalls);
    const HexagonKernelSetup k = makeHexagonKernelSetup(in.rows, in.cols, r, expand, ringSpareFloats, sums);
    const std::size_t resultBytes = static_cast<std::size_t>(k.outRows) * k.outStride;
    // Sized before data() is taken, since resizing may move the buffer. The result comes first and
    // the ring follows it.
    work.resize(k.workBytes());
    std::byte* base = work.data();
    out = cv::Mat(k.outRows, k.outCols, CV_32FC1, base, k.outStride);
    // The ring is 64-byte aligned: the result's size is a multiple of 64.
    runPass(k, in, base + resultBytes, sums, ResultRows{out.ptr<float>(), k.outStride, 0, k.outRows});
    return out;
}

// Goes through the same setup as hexagonBlurAvx2, spare floats included, so a buffer reserved from
// this figure matches what the blur will ask for.
std::size_t hexagonBlurAvx2WorkBytes(int rows, int cols, float r, bool expand, SumPrecision sums) {
    return makeHexagonKernelSetup(rows, cols, r, expand, ringSpareFloats, sums).workBytes();
}

// Unlike hexagonBlurAvx2, `work` holds the ring alone and the result goes straight to the caller's
// rows. Concurrent calls therefore need a work buffer each.
void hexagonBlurAvx2Rows(const cv::Mat& in, float r, AlignedBuffer& work, bool expand, SumPrecision sums,
                         const ResultRows& out) {
    count(blurCalls);
    const HexagonKernelSetup k = makeHexagonKernelSetup(in.rows, in.cols, r, expand, ringSpareFloats, sums);
    work.resize(k.ringBytes());
    runPass(k, in, work.data(), sums, out);
}

// The setup is made for a single row, which relies on the ring's size not depending on the height;
// the answer then serves bands of any height.
std::size_t hexagonBlurAvx2RowsWorkBytes(int cols, float r, bool expand, SumPrecision sums) {
    return makeHexagonKernelSetup(1, cols, r, expand, ringSpareFloats, sums).ringBytes();
}

void squeezeRowsAvx2(float* data, int strideBytes, int rows, int width) {
    count(squeezeCalls);
    auto row = [&](int y) { return imaging::rowAt(data, strideBytes, y); };
    const int squeezed = runSqueezeSchedule(rows, [&](int e, int p0, int p1, int p2, float w, float m, float l) {
        squeezeBlendRowAvx2(row(e), row(p0), row(p1), row(p2), w, m, l, width);
    });
    // The squeeze runs in place, so the rows past the squeezed ones still hold old source data. If
    // 87 of 100 rows remain, rows 87 to 99 are cleared here, and later reads below the squeezed
    // image find zeros.
    for (int y = squeezed; y < rows; ++y) std::memset(row(y), 0, static_cast<std::size_t>(width) * sizeof(float));
}

void stretchRowsAvx2(float* data, int strideBytes, const StretchTable& table, int height, int width, int origin) {
    count(stretchCalls);
    QUOBREL_ASSERT_TEXT(height <= 0 || table.size() >= static_cast<std::size_t>(height), "v.size() >= height");
    auto row = [&](int y) { return imaging::rowAt(data, strideBytes, y); };
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(float);
    // Source and target rows lie in the same plane and may be the same row, hence memmove rather
    // than memcpy.
    runStretchSchedule(
        table, height, origin, [&](int to, int nearRow) { std::memmove(row(to), row(nearRow), rowBytes); },
        [&](int to, int nearRow, int farRow, float x, float rest) {
            stretchBlendRowAvx2(row(to), row(nearRow), row(farRow), x, rest, width);
        });
}

// Makes one squeezed row in each of `planes` planes from a single schedule entry, so all planes
// share the same three weights. The call is counted once, however many planes it covers.
void squeezeRowOfPlanesAvx2(const SqueezeEntry& entry, float* const out[], const float* const p0Rows[],
                            const float* const p1Rows[], const float* const p2Rows[], int planes, int width) {
    count(squeezeCalls);
    for (int k = 0; k < planes; ++k) {
        // Streaming stores need a 32-byte aligned target. The mask keeps the low five address
        // bits: 0x1020 passes, 0x1010 leaves 0x10 and asserts.
        QUOBREL_ASSERT((reinterpret_cast<std::uintptr_t>(out[k]) & 31) == 0);
        squeezeBlendRowStreamingAvx2(out[k], p0Rows[k], p1Rows[k], p2Rows[k], entry.w, entry.m, entry.l, width);
    }
}

void stretchRowsIntoAvx2(const float* source, int sourceStrideBytes, float* destination, int destinationStrideBytes,
                         const StretchTable& table, int origin, int begin, int end, int width) {
    count(stretchCalls);
    // Checked for the requested rows only, so a caller may stretch part of a plane as long as the
    // table covers that part around `origin`.
    QUOBREL_ASSERT_TEXT(stretchTableCovers(table, origin, begin, end), "v.size() >= height");
    auto in = [&](int y) { return imaging::rowAt(source, sourceStrideBytes, y); };
    auto out = [&](int i) { return imaging::rowAt(destination, destinationStrideBytes, i); };
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(float);
    // Source and destination must not overlap: an unblended row is copied with memcpy.
    runStretchRows(
        table, origin, begin, end, [&](int i, int nearRow) { std::memcpy(out(i), in(nearRow), rowBytes); },
        [&](int i, int nearRow, int farRow, float x, float rest) {
            stretchBlendRowAvx2(out(i), in(nearRow), in(farRow), x, rest, width);
        });
}

template <class Pixel, bool opaqueOutput>
void outputStageAvx2(const OutputStagePlanes& planes, int gainMode, float gain, int rowBegin, int rowEnd,
                     int columnStart, int width, int borderRows, int borderCols, bool glow) {
    // Counted ahead of the early return, so calls with an empty range are included.
    count(outputCalls);
    if (rowEnd <= rowBegin || width <= 0) return;
    constexpr OutputDepthAvx2 depth = outputDepth<Pixel>();
    // Groups of 8 from an 8-aligned column: the plane rows start on 64-byte boundaries.
    const int lowered = columnStart % lanes;
    // With columnStart 13 and width 20, lowered is 5, x0 is 8 and span is 25: columns 8 to 32 are
    // processed, the last one unchanged. The columns from x0 up to columnStart are worked on too,
    // not just read.
    const int x0 = columnStart - lowered;
    const int span = width + lowered;
    if (glow && gainMode == static_cast<int>(GainMode::Glow)) {
        for (int y = rowBegin; y < rowEnd; ++y) {
            OutputRowAvx2 row = blurredRowAt(planes, y + borderRows, x0 + borderCols);
            // The unblurred copies carry no border, so they are addressed at (y, x0) while the
            // blurred row is offset by the border.
            addCopiesAt(row, planes, y, x0, !opaqueOutput);
            glowSumRowAvx2(depth, opaqueOutput, row, span);
        }
    } else if (gainMode == static_cast<int>(GainMode::GlowShineOnly)) {
        for (int y = rowBegin; y < rowEnd; ++y) {
            shineOnlyRowAvx2(depth, opaqueOutput, blurredRowAt(planes, y + borderRows, x0 + borderCols), span);
        }
    } else {
        // Built once per call, as it depends on the mode, the gain and the pixel type's maximum
        // but not on the row.
        const InverseCurve curve = inverseCurve(static_cast<GainMode>(gainMode), gain, maxValue<Pixel>());
        for (int y = rowBegin; y < rowEnd; ++y) {
            const OutputRowAvx2 row = blurredRowAt(planes, y, x0);
            // Alpha rule and unpremultiplication first: the curve works on unpremultiplied
            // values.
            unpremultiplyRowAvx2(depth, opaqueOutput, row, span);
            // Colour only: the curve is not applied to alpha.
            for (int c = 0; c < 3; ++c) {
                applyInverseCurve(curve, row.colour[c], span);
                // Only float output can carry a NaN through to the result, so the integer
                // instances leave this pass out at compile time.
                if constexpr (depth == OutputDepthAvx2::Float) imaging::replaceNanRow(row.colour[c], span, 0.0f);
            }
        }
    }
}

// The template's body is visible in this unit alone, so callers elsewhere can link only against
// the combinations listed here. A further pixel type needs its own pair of lines, and a depth in
// outputDepth that fits it.
template void outputStageAvx2<std::uint8_t, true>(const OutputStagePlanes&, int, float, int, int, int, int, int, int, bool);
template void outputStageAvx2<std::uint8_t, false>(const OutputStagePlanes&, int, float, int, int, int, int, int, int, bool);
template void outputStageAvx2<std::uint16_t, true>(const OutputStagePlanes&, int, float, int, int, int, int, int, int, bool);
template void outputStageAvx2<std::uint16_t, false>(const OutputStagePlanes&, int, float, int, int, int, int, int, int, bool);
template void outputStageAvx2<float, true>(const OutputStagePlanes&, int, float, int, int, int, int, int, int, bool);
template void outputStageAvx2<float, false>(const OutputStagePlanes&, int, float, int, int, int, int, int, int, bool);

}  // namespace quobrel
