#pragma once
// Vertical area resampling by K = sqrt(3)/2 that turns the hexagon of the kernels into a
// regular hexagon: squeeze the plane before the blur, stretch the result back after it,
// written once over a kernel family (pipeline/kernelFamily.h), whose row blends
// (blendRows.h) do the arithmetic. Each comes in two forms with the same floats: in
// place on a whole plane, and out of place by rows, which lets a render squeeze rows as
// it makes them and finish stretched rows while they are in cache, on every thread. All
// work on `width` floats of each row (the row slack is left alone, except that the
// 8-lane blends process whole groups of 8: blendRows.h); strides are in bytes.
//
// Exactness: the schedules are shared and the blends agree bit for bit, so both families
// give the same floats.

#include <cstdint>
#include <cstring>

#include "quobrel/blurAssert.h"
#include "resampling/resamplingTables.h"
#include "resampling/squeezeSchedule.h"
#include "resampling/stretchSchedule.h"
#include "support/kernelCalls.h"
#include "support/rowAddressing.h"

namespace quobrel {

// Squeezes `rows` rows in place to about rows x K; the rows below the squeezed content
// are cleared.
template <class Family>
void squeezeRows(float* data, int strideBytes, int rows, int width) {
    countCall(Family::calls.squeeze);
    auto row = [&](int y) { return imaging::rowAt(data, strideBytes, y); };
    const int squeezed = runSqueezeSchedule(rows, [&](int e, int p0, int p1, int p2, float w, float m, float l) {
        Family::squeezeBlendRow(row(e), row(p0), row(p1), row(p2), w, m, l, width);
    });
    for (int y = squeezed; y < rows; ++y) std::memset(row(y), 0, static_cast<std::size_t>(width) * sizeof(float));
}

// Squeezed row e of `planes` planes at once, from the rows the table's entry e names:
// out[k] = w x p0Rows[k] + m x p1Rows[k] (+ l x p2Rows[k]), each of `width` floats. The
// rows are read only by the blur's later phase, so the family may write them with
// streaming stores; the output rows must then start on the boundary the family asks
// for (asserted).
template <class Family>
void squeezeRowOfPlanes(const SqueezeEntry& entry, float* const out[], const float* const p0Rows[],
                        const float* const p1Rows[], const float* const p2Rows[], int planes, int width) {
    countCall(Family::calls.squeeze);
    for (int k = 0; k < planes; ++k) {
        QUOBREL_ASSERT(reinterpret_cast<std::uintptr_t>(out[k]) % Family::streamingStoreAlignment == 0);
        Family::squeezeBlendRowStreaming(out[k], p0Rows[k], p1Rows[k], p2Rows[k], entry.w, entry.m, entry.l, width);
    }
}

// Stretches `height` rows in place by 2/sqrt(3) around `origin`: the rows from the origin
// down grow downwards, the rows above it grow upwards. `table` must hold at least
// `height` entries (asserted: "v.size() >= height"). Whole-row copies are made for
// `width` floats only.
template <class Family>
void stretchRows(float* data, int strideBytes, const StretchTable& table, int height, int width, int origin) {
    countCall(Family::calls.stretch);
    QUOBREL_ASSERT_TEXT(height <= 0 || table.size() >= static_cast<std::size_t>(height), "v.size() >= height");
    auto row = [&](int y) { return imaging::rowAt(data, strideBytes, y); };
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(float);
    runStretchSchedule(
        table, height, origin, [&](int to, int nearRow) { std::memmove(row(to), row(nearRow), rowBytes); },
        [&](int to, int nearRow, int farRow, float x, float rest) {
            Family::stretchBlendRow(row(to), row(nearRow), row(farRow), x, rest, width);
        });
}

// Rows [begin, end) of what stretchRows makes of `source` (rows of the squeezed
// content) written into rows 0 ... end - begin - 1 of `destination`, another buffer.
// `table` must hold the entries of those rows (asserted: "v.size() >= height").
template <class Family>
void stretchRowsInto(const float* source, int sourceStrideBytes, float* destination, int destinationStrideBytes,
                     const StretchTable& table, int origin, int begin, int end, int width) {
    countCall(Family::calls.stretch);
    QUOBREL_ASSERT_TEXT(stretchTableCovers(table, origin, begin, end), "v.size() >= height");
    auto in = [&](int y) { return imaging::rowAt(source, sourceStrideBytes, y); };
    auto out = [&](int i) { return imaging::rowAt(destination, destinationStrideBytes, i); };
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(float);
    runStretchRows(
        table, origin, begin, end, [&](int i, int nearRow) { std::memcpy(out(i), in(nearRow), rowBytes); },
        [&](int i, int nearRow, int farRow, float x, float rest) {
            Family::stretchBlendRow(out(i), in(nearRow), in(farRow), x, rest, width);
        });
}

}  // namespace quobrel
