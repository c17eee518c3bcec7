#include "pipeline/blurGeometry.h"

#include <algorithm>
#include <cmath>

#include "quobrel/edgeMode.h"
#include "quobrel/gainMode.h"
#include "resampling/squeezeSchedule.h"

namespace quobrel {

int expandedRowsFor(int R, bool regularHexagon) {
    if (R <= 0) return 0;
    // (R + 1) / K is never an integer, so the rounding of the quotient cannot move it
    // across one.
    return regularHexagon ? static_cast<int>(std::ceil((R + 1) / squeezeFactor)) : R;
}

BlurGeometry computeBlurGeometry(int rows, int cols, float radius, EdgeMode edgeMode, GainMode effectiveGainMode,
                                 bool regularHexagon, int elementBytes, std::size_t resultStride) {
    BlurGeometry g;
    g.rows = rows;
    g.cols = cols;
    g.regularHexagon = regularHexagon;
    g.radiusInt = static_cast<int>(std::ceil(radius) + 0.125f);
    const int R = g.radiusInt;
    const bool filling = fillsBorder(edgeMode);
    const bool expand = edgeMode == EdgeMode::Expand;

    g.borderCols = filling ? R : 0;
    g.borderRows = g.borderCols;
    if (filling && regularHexagon && R >= 1) g.borderRows = static_cast<int>(std::ceil((R + 2) / squeezeFactor));
    g.expansion = expand ? R : 0;
    g.expansionRows = expand ? expandedRowsFor(R, regularHexagon) : 0;
    g.kernelExpands = expand && R >= 1;
    g.blurredTopRows = regularHexagon ? g.expansionRows - g.expansion : 0;
    // Expanded, a plane's row must hold the glow copy's whole output row, which is
    // expandedColumnsFor(R) = 2R + 1 columns wider than the layer; otherwise the output
    // is the layer's size and fits the padded plane. (Slack written by phase 1 costs
    // memory: at 4K and radius 2000 it was a third of every plane row.)
    g.planeSlack = g.kernelExpands ? expandedColumnsFor(R) : 0;
    g.paddedRows = rows + 2 * g.borderRows;
    g.paddedCols = cols + 2 * g.borderCols;
    g.blurRows = regularHexagon ? squeezedRowsFor(g.paddedRows) : g.paddedRows;
    g.kernelRows = g.kernelExpands ? g.blurRows + 2 * R : g.blurRows;
    g.kernelCols = g.kernelExpands ? g.paddedCols + expandedColumnsFor(R) : g.paddedCols;
    g.outRows = rows + 2 * g.expansionRows;
    g.outCols = g.kernelExpands ? cols + expandedColumnsFor(R) : cols;
    // The hexagon stores the layer rows with their left and right frame (its bands read
    // the frame above and below through the rows it shows), the regular hexagon the
    // squeezed padded rows; the glow copy takes the whole output in these planes.
    g.planeRows = std::max({regularHexagon ? g.blurRows : rows, rows + g.planeSlack, g.outRows});
    g.planeStride = roundUpTo64(static_cast<std::size_t>(g.paddedCols + g.planeSlack) * sizeof(float));
    g.planeBytes = static_cast<std::size_t>(g.planeRows) * g.planeStride;
    g.glowRowOffset = g.expansionRows;
    // An expanded kernel result centres source pixel (j, k) on (j + R, k + R + 1).
    g.glowColumnOffset =
        (g.kernelExpands && effectiveGainMode == GainMode::Glow) ? g.expansion + 1 : g.expansion;
    g.resultStride = resultStride > 0 ? resultStride
                                      : roundUpTo64(static_cast<std::size_t>(g.outCols) * 4 * elementBytes);
    return g;
}

std::size_t stretchTableRowsFor(const BlurGeometry& g) {
    // Output row o is stretched row o + finishedRowOffset(g), around row expansionRows.
    return static_cast<std::size_t>(std::max(g.paddedRows + 2 * g.radiusInt, finishedRowOffset(g) + g.outRows));
}

RowRange blurredRowsNeeded(const BlurGeometry& g) {
    if (g.regularHexagon) {
        return stretchSourceRowsWithoutTable(g.expansionRows, finishedRowOffset(g), finishedRowOffset(g) + g.outRows);
    }
    if (g.kernelExpands) return {0, g.kernelRows};
    return {g.borderRows, g.borderRows + g.rows};
}

}  // namespace quobrel
