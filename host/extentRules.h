#pragma once
// The output extent's rules: the blur radius at the current resolution, the check of the
// downsampling, the rectangle operations of smart pre-render, and where an expanded
// result puts the input.

#include "effectParams.h"
#include "hostSdk.h"
#include "quobrel/blurExtent.h"

namespace quobrel::host {

// The aperture scale of a shape: 1 for Hexagon, sqrt(3)/2 for Regular Hexagon.
double shapeScale(A_long shape);

// The blur radius in 1/256 pixel at the current resolution, rounded half up: the
// product radius x num is formed in 64 bits, so every Radius works at every
// downsampling.
float quantisedRadius(PF_Fixed radius, A_long num, A_u_long den, A_long shape);

// The blur radius in whole output pixels, rounded up.
int pixelRadius(PF_Fixed radius, A_long num, A_u_long den, A_long shape);

// Downsampling factors other than a positive reduction (0 < num <= den) end the command.
void checkDownsample(const PF_RationalScale& factor, const char* axis);

bool isEmptyRect(const PF_LRect& rect);
// into becomes the smallest rectangle holding both; an empty `into` becomes `rect`
// (even an empty one), an empty `rect` changes nothing.
void unionRect(PF_LRect& into, const PF_LRect& rect);
PF_LRect intersectRect(const PF_LRect& a, const PF_LRect& b);

// Where an expanded result puts the input's pixel (0, 0), and so how it grows: r + 1
// columns in (the kernel centres source column k on result column k + r + 1), with
// r + 1 columns on the left and r on the right, where the aperture of the last column
// ends: the blur library's expandedColumnsFor(r) = 2r + 1 in all; expandedRowShift(r)
// rows in, as many above as below. Those are the aperture's r rows for Hexagon; the
// Regular Hexagon's stretch carries the blur further, ceil((r + 1) / (sqrt(3)/2)) rows
// (the library's rule, expandedRowsFor). Nothing grows at r = 0.
constexpr A_long expandedColumnShift(int r) { return r > 0 ? r + 1 : 0; }
inline A_long expandedRowShift(int r, bool regularHexagon) { return expandedRowsFor(r, regularHexagon); }
inline bool isRegularHexagon(A_long shape) { return shape == static_cast<A_long>(ApertureShape::RegularHexagon); }

}  // namespace quobrel::host
