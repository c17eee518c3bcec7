#pragma once
// The sizes and placements of one blur job, worked out once per render.
//
// The float planes hold the source with a border around it (filling edge modes: the
// hexagon's planes store the layer rows with their left and right border, and the rows
// above and below are read through the map of layer rows they show), spare columns at
// the end of every row that the kernels may read as zeros, and room for the unblurred
// glow copy. All strides are in bytes and multiples of 64, so every row of
// every plane starts on a 64-byte boundary.

#include <cstddef>

#include "quobrel/blurExtent.h"
#include "quobrel/edgeMode.h"
#include "quobrel/gainMode.h"
#include "resampling/resamplingTables.h"
#include "support/alignment.h"

namespace quobrel {

struct BlurGeometry {
    int rows = 0, cols = 0;          // source size
    bool regularHexagon = false;     // the shape: squeezed before the blur, stretched after it
    int radiusInt = 0;               // R = ceil(radius)
    // The border around the source in the float planes. The regular hexagon squeezes the
    // plane vertically by sqrt(3)/2, so its border must be taller than R for the
    // squeezed border still to cover the aperture's R rows (plus the two half-rows of
    // the kernel's reach); the horizontal border is never squeezed.
    int borderRows = 0, borderCols = 0;
    int expansion = 0;               // E: R for Expand, else 0 (the aperture's reach)
    // Rows an expanded result adds above and below (expandedRowsFor), else 0.
    int expansionRows = 0;
    // Whether the kernels run expanded: Expand with R >= 1. At R = 0 the expanded kernel
    // would centre every pixel one column right and grow nothing, so it runs unexpanded.
    bool kernelExpands = false;
    // The regular hexagon's expanded kernel result sits this many zero rows below the top
    // of the blurred plane, so that the stretch around row expansionRows finds the rows
    // it reads above the layer; 0 otherwise.
    int blurredTopRows = 0;
    // The rows the kernels blur: the padded rows or, for the regular hexagon, their squeeze.
    int blurRows = 0;
    int kernelRows = 0;              // rows of the kernels' result: blurRows, + 2R expanded
    int kernelCols = 0;              // its columns: paddedCols, + 2R + 1 expanded
    int planeSlack = 0;              // columns past the padded layer in every plane row, and rows below it
    int paddedRows = 0, paddedCols = 0;
    int planeRows = 0;               // rows allocated per float plane (stored rows, glow copy)
    std::size_t planeStride = 0;     // [bytes]
    std::size_t planeBytes = 0;      // [bytes] one float plane
    int outRows = 0, outCols = 0;
    int glowRowOffset = 0, glowColumnOffset = 0;
    std::size_t resultStride = 0;    // [bytes] of the result rows
};

// `elementBytes` is 1, 2 or 4 (8-bit, 16-bit, float); `resultStride` 0 asks for the
// default stride of an own result.
BlurGeometry computeBlurGeometry(int rows, int cols, float radius, EdgeMode edgeMode, GainMode effectiveGainMode,
                                 bool regularHexagon, int elementBytes, std::size_t resultStride);

// Phase 3 finishes output row o from row o + finishedRowOffset(g) of the blurred (for the
// regular hexagon, stretched around row expansionRows) plane: the output's rows lie below
// the frame's. No other row of it is read.
inline int finishedRowOffset(const BlurGeometry& g) { return g.borderRows; }

// The entries the regular hexagon's stretch table must hold for the rows phase 3 reads.
std::size_t stretchTableRowsFor(const BlurGeometry& g);

// Which rows of the blurred plane phase 3 needs: for the regular hexagon those the stretch
// of the output's rows reads (not those under the frame around them: a quarter of a 4K
// plane's squeezed rows at radius 1000); the expanded result all; otherwise those under
// the source. The regular hexagon's plane holds the kernel's result below blurredTopRows
// zero rows and, where the stretch reads past it, zero rows below it. Needs no table, so
// that memory can be planned before the tables grow.
RowRange blurredRowsNeeded(const BlurGeometry& g);

// Spare bytes after the last row of a plane block: 8-lane loops may process up to 7
// floats past the end of a row, the last row of a block included.
inline constexpr std::size_t vectorOverrunBytes = 64;

}  // namespace quobrel
