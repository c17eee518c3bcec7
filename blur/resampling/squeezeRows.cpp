/*
 * Shrinks rows vertically by blending two or three neighbouring input rows into each output row.
 * runSqueezeSchedule picks the rows and weights, which are used at once to squeeze in place or
 * recorded in a table whose entries are later applied to one row of several planes.
 */
#include <cstring>

#include "resampling/rowResampling.h"
#include "resampling/squeezeSchedule.h"
#include "support/exactFma.h"
#include "support/rowAddressing.h"

namespace quobrel {

namespace {

// `out` may be the same row as `a`, `b` or `c`, because element x is read before it is written.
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
    // The input position advances by at least one per output row, so row e never lies past p0 and
    // no write destroys a row that a later blend reads. Of 8 rows, the seventh output takes rows 6
    // and 7, and row 7 is then cleared.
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

void squeezeRowOfPlanes(const SqueezeEntry& entry, float* const out[], const float* const p0Rows[],
                        const float* const p1Rows[], const float* const p2Rows[], int planes, int width) {
    // Only the weights of `entry` are used; the pointers must already lead to its rows p0, p1 and
    // p2.
    for (int k = 0; k < planes; ++k) {
        blendRow(out[k], p0Rows[k], p1Rows[k], p2Rows[k], entry.w, entry.m, entry.l, width);
    }
}

}  // namespace quobrel
