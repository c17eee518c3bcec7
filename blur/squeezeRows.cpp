/*
 * Squeezes rows vertically, either in place straight from the schedule or from a source into a
 * destination through a table filled beforehand. Both paths share blendRow and the same weights,
 * and both zero the rows below the squeezed content.
 */
#include <cstring>

#include "exactFma.h"
#include "imagingRows.h"
#include "rowResampling.h"
#include "squeezeSchedule.h"

namespace quobrel {

namespace {

void blendRow(float* out, const float* a, const float* b, const float* c, float w, float m, float l, int width) {
    if (l > 0.0f) {
        for (int x = 0; x < width; ++x) out[x] = exactFma(w, a[x], exactFma(m, b[x], l * c[x]));
    } else {
        for (int x = 0; x < width; ++x) out[x] = exactFma(w, a[x], m * b[x]);
    }
}

}  // namespace

void squeezeRows(float* data, int strideBytes, int rows, int width) {
    auto row = [&](int y) { return imaging::rowAt(data, strideBytes, y); };
    // Rows must be handled in the schedule's increasing order here: output row e is at or before
    // its first input row, so the rows still to be read are intact.
    const int squeezed = runSqueezeSchedule(rows, [&](int e, int p0, int p1, int p2, float w, float m, float l) {
        blendRow(row(e), row(p0), row(p1), row(p2), w, m, l, width);
    });
    for (int y = squeezed; y < rows; ++y) std::memset(row(y), 0, static_cast<std::size_t>(width) * sizeof(float));
}

void fillSqueezeTable(SqueezeTable& table, int rows) {
    table.clear();
    runSqueezeSchedule(rows, [&](int, int p0, int p1, int p2, float w, float m, float l) {
        table.push_back({p0, p1, p2, w, m, l});
    });
}

// Any split of the output rows into ranges gives the same result, as `source` is only read; it
// must not overlap `destination`. Rows are addressed by their absolute number e, not relative to
// `begin`.
void squeezeRowsInto(const float* source, int sourceStrideBytes, float* destination, int destinationStrideBytes,
                     const SqueezeTable& table, int begin, int end, int width) {
    auto in = [&](int y) { return imaging::rowAt(source, sourceStrideBytes, y); };
    for (int e = begin; e < end; ++e) {
        float* out = imaging::rowAt(destination, destinationStrideBytes, e);
        // Rows past the table have no squeezed content.
        if (e < static_cast<int>(table.size())) {
            const SqueezeEntry& s = table[e];
            blendRow(out, in(s.p0), in(s.p1), in(s.p2), s.w, s.m, s.l, width);
        } else {
            std::memset(out, 0, static_cast<std::size_t>(width) * sizeof(float));
        }
    }
}

}  // namespace quobrel
