#pragma once
// The blur of a small layer at a large radius, evaluated directly instead of by the running
// sums: the aperture folded onto the layer by the edge rule. A frame of Repeat, Tile or
// Mirror around a layer of a few pixels shows nothing but the layer's pixels again, yet
// the running sums sweep all of it (for the regular hexagon, whose squeeze mixes the
// frame's rows, a 16 x 16 layer at radius 10000 stores 20000 squeezed rows of 20000
// columns). Here each blurred value is the sum, over the aperture's rows, of the row's
// weights times its source row, and a row's sum over a run of columns is a difference of
// two prefix sums of the row as the frame repeats it: the frame's columns come from a
// period of the layer's (or, for Repeat, its edge columns) without being stored.
//
// Double precision throughout, on the same float planes and with the same squeeze weights
// as the running sums, so the results agree with them within their rounding and with the
// direct convolution of tests/support within its own; not bit for bit. The driver takes
// this path only where the running sums would need far more memory than the results
// (renderPlan.h: foldsTheAperture).

#include <cstddef>

#include "quobrel/edgeMode.h"
#include "resampling/resamplingTables.h"

namespace quobrel {

struct FoldedAperture {
    float radius = 0;          // > 0
    EdgeMode edgeMode = EdgeMode::Repeat;  // None, Repeat, Tile or Mirror
    int layerRows = 1, layerCols = 1;
    int borderCols = 0;        // the frame's columns either side (0 for None)
    // The blur's source rows: for the hexagon the padded rows, each showing layer row
    // frameRows[e]; for the regular hexagon their squeeze (squeezeTable's entries over the
    // padded rows).
    int sourceRows = 0;
    const int* frameRows = nullptr;
    const SqueezeTable* squeezeTable = nullptr;  // null for the hexagon
};

// Doubles of scratch foldedBlurRow needs for a layer of `cols` columns.
std::size_t foldedScratchDoubles(int cols);

// Row `row` of the blur of the source rows (the kernel's unexpanded result, centred on
// source row `row`) at the layer's columns, from the float layer plane at `layer` (rows
// `layerStride` bytes apart) into out[0, layerCols).
void foldedBlurRow(const FoldedAperture& a, int row, const float* layer, std::size_t layerStride, double* scratch,
                   float* out);

}  // namespace quobrel
