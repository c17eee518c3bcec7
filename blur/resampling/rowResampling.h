#pragma once
// Vertical area resampling by K = sqrt(3)/2 that turns the hexagon of the kernels into a
// regular hexagon: squeeze the plane before the blur, stretch the result back after it.
// Each comes in two forms with the same floats: in place on a whole plane, and out of
// place by rows, which lets a render squeeze rows as it makes them and finish stretched
// rows while they are in cache, on every thread. All work on `width` floats of each row
// (the row slack is left alone); strides are in bytes.
//
// Exactness: the squeeze blends with fused multiply-adds in the fixed order
// fma(w, p, fma(m, p + 1, l x p + 2)), the same as its 8-lane twin, so the two agree bit
// for bit. The stretch is shared by both kernel families.

#include <cstddef>
#include <vector>

namespace quobrel {

// One destination row of the stretch at a given distance from its origin: how much of
// squeezed row `row` is still available where the destination row begins.
struct StretchEntry {
    double weight;
    int row;
};

// Entries depend only on their index, so a table once grown serves every later render.
using StretchTable = std::vector<StretchEntry>;

// Squeezes `rows` rows in place to about rows x K; the rows below the squeezed content
// are cleared.
void squeezeRows(float* data, int strideBytes, int rows, int width);

// One squeezed row: w x row p0 + m x row p1, plus l x row p2 where l > 0.
struct SqueezeEntry {
    int p0, p1, p2;
    float w, m, l;
};
using SqueezeTable = std::vector<SqueezeEntry>;

// The squeeze of a plane of `rows` rows, an entry per squeezed row: the schedule of
// squeezeRows. Keeps the table's storage, so once grown it allocates nothing.
void fillSqueezeTable(SqueezeTable& table, int rows);

// Squeezed row e of `planes` planes at once, from the rows the table's entry e names:
// out[k] = w x p0Rows[k] + m x p1Rows[k] (+ l x p2Rows[k]), each of `width` floats.
void squeezeRowOfPlanes(const SqueezeEntry& entry, float* const out[], const float* const p0Rows[],
                        const float* const p1Rows[], const float* const p2Rows[], int planes, int width);

// Appends entries until `table` holds at least `size`; never shrinks it. Returns its size.
std::size_t extendStretchTable(StretchTable& table, std::size_t size);

// Stretches `height` rows in place by 2/sqrt(3) around `origin`: the rows from the origin
// down grow downwards, the rows above it grow upwards. `table` must hold at least
// `height` entries (asserted: "v.size() >= height").
void stretchRows(float* data, int strideBytes, const StretchTable& table, int height, int width, int origin);

// Rows [begin, end) of what stretchRows makes of `source` (rows of the squeezed
// content) written into rows 0 ... end - begin - 1 of `destination`, another buffer.
// `table` must hold the entries of those rows (asserted: "v.size() >= height").
void stretchRowsInto(const float* source, int sourceStrideBytes, float* destination, int destinationStrideBytes,
                     const StretchTable& table, int origin, int begin, int end, int width);

// Where destination row `to` of the stretch around `origin` comes from: a copy of
// squeezed row `nearRow`, or x x row `nearRow` + rest x row `farRow`.
struct StretchSource {
    bool copy;
    int nearRow, farRow;
    float x, rest;
};
StretchSource stretchSourceOf(const StretchTable& table, int origin, int to);
// Whether `table` holds the entries of destination rows [begin, end).
bool stretchTableCovers(const StretchTable& table, int origin, int begin, int end);

// The rows [begin, end) that stretchRows with these arguments reads: the squeezed content
// and a row or two beside it. The blur need not produce the others.
struct RowRange {
    int begin, end;
};
RowRange stretchSourceRows(const StretchTable& table, int height, int origin);

}  // namespace quobrel
