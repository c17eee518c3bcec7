#pragma once
// The sizes and placements of one blur job, worked out once per render.
//
// The float planes hold the source with a border around it (filling edge modes), spare
// columns at the end of every row that the kernels may read as zeros, and room for the
// unblurred glow copy. All strides are in bytes and multiples of 64, so every row of
// every plane starts on a 64-byte boundary.

#include <cstddef>

#include "quobrel/blurExtent.h"
#include "quobrel/edgeMode.h"
#include "quobrel/gainMode.h"
#include "support/alignment.h"

namespace quobrel {

struct BlurGeometry {
    int rows = 0, cols = 0;          // source size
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
    int kernelRows = 0;              // rows of the kernels' result: paddedRows, + 2R expanded
    int kernelCols = 0;              // its columns: paddedCols, + 2R + 1 expanded
    int planeSlack = 0;              // columns past the padded layer in every plane row, and rows below it
    int paddedRows = 0, paddedCols = 0;
    int planeRows = 0;               // rows allocated per float plane (padded plane, glow copy)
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

// The rows of the regular hexagon's stretched plane that phase 3 reads: the output's and
// the frame's above and below them; the stretch runs around row expansionRows.
inline int stretchedRows(const BlurGeometry& g) { return g.outRows + 2 * g.borderRows; }

// Spare bytes after the last row of a plane block: 8-lane loops may process up to 7
// floats past the end of a row, the last row of a block included.
inline constexpr std::size_t vectorOverrunBytes = 64;

}  // namespace quobrel
