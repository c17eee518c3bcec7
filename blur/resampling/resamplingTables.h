#pragma once
// The schedules of the vertical area resampling by K = sqrt(3)/2 that turns the hexagon
// of the kernels into a regular hexagon (rowResampling.h): which rows make up each
// squeezed row before the blur and each stretched row after it, with which weights.
// Computed once per render, shared by both kernel families.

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

// One squeezed row: w x row p0 + m x row p1, plus l x row p2 where l > 0.
struct SqueezeEntry {
    int p0, p1, p2;
    float w, m, l;
};
using SqueezeTable = std::vector<SqueezeEntry>;

// The squeeze of a plane of `rows` rows, an entry per squeezed row: the schedule of
// squeezeRows. Keeps the table's storage, so once grown it allocates nothing.
void fillSqueezeTable(SqueezeTable& table, int rows);

// Appends entries until `table` holds at least `size`; never shrinks it. Returns its size.
std::size_t extendStretchTable(StretchTable& table, std::size_t size);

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

// The squeezed rows that destination rows [begin, end) of the stretch around `origin`
// read (stretchRowsInto with these arguments, or stretchRows of `end` rows where begin is
// 0): their squeezed content and a row or two beside it. The blur need not produce the
// others.
struct RowRange {
    int begin, end;
};
RowRange stretchSourceRows(const StretchTable& table, int origin, int begin, int end);
// The same without a table: the entries of the two end rows, worked out from the first
// (time in proportion to their distance from the origin, no storage), so that memory can
// be planned before any table grows.
RowRange stretchSourceRowsWithoutTable(int origin, int begin, int end);

}  // namespace quobrel
