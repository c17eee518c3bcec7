#pragma once
// Vertical area resampling by K = sqrt(3)/2 that turns the hexagon of the kernels into a
// regular hexagon: squeeze the plane before the blur, stretch the result back after it.
// Both work in place on `width` floats of each row (the row slack is left alone);
// strides are in bytes.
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

// Appends entries until `table` holds at least `size`; never shrinks it. Returns its size.
std::size_t extendStretchTable(StretchTable& table, std::size_t size);

// Stretches `height` rows in place by 2/sqrt(3) around `origin`: the rows from the origin
// down grow downwards, the rows above it grow upwards. `table` must hold at least
// `height` entries (asserted: "v.size() >= height").
void stretchRows(float* data, int strideBytes, const StretchTable& table, int height, int width, int origin);

// The rows [begin, end) that stretchRows with these arguments reads: the squeezed content
// and a row or two beside it. The blur need not produce the others.
struct RowRange {
    int begin, end;
};
RowRange stretchSourceRows(const StretchTable& table, int height, int origin);

}  // namespace quobrel
