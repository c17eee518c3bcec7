#pragma once
// The output stage: finishes the blurred float planes in place for a band of output
// rows. It undoes the gain curve, adds the glow, applies the alpha rule of the instance
// and brings every plane back to the scale 0 ... MAX_VAL.
//
// Coordinates: for y in [rowBegin, rowEnd) and x in [columnStart, columnStart + width),
// the glow sum and shine-only branches process blurred pixel (y + borderRows,
// x + borderCols) and pair it with copy pixel (y, x); the general branch processes
// blurred pixel (y, x) (its caller has added the borders). Runs exactly once on any
// row: a second call would apply the curve and the alpha rule again.
//
// Exactness (baseline form): exact divisions, single-precision arithmetic; the inverse
// curves as the row primitives compute them.

#include <opencv2/core.hpp>

namespace quobrel {

struct OutputStagePlanes {
    cv::Mat* colour[3];           // blurred colour planes, in memory order
    cv::Mat* alpha;               // blurred alpha plane
    const cv::Mat* copyColour[3]; // unblurred colour copy (glow)
    const cv::Mat* copyAlpha;     // unblurred alpha copy (glow, straight-alpha instances)
};

// Pixel: std::uint8_t, std::uint16_t or float (the depth); opaqueOutput: the instance
// writes alpha MAX_VAL and never weights colours by alpha.
template <class Pixel, bool opaqueOutput>
void outputStage(const OutputStagePlanes& planes, int gainMode, float gain, int rowBegin, int rowEnd,
                 int columnStart, int width, int borderRows, int borderCols, bool glow);

}  // namespace quobrel
