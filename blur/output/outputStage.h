#pragma once
// The output stage: finishes the blurred float planes in place for a band of output
// rows. It undoes the gain curve, adds the glow, applies the alpha rule of the instance
// and brings every plane back to the scale 0 ... MAX_VAL. Written once over a kernel
// family (pipeline/kernelFamily.h), whose row rules (outputRows.h) do the per-pixel work
// and say how the families' floats differ.
//
// Coordinates: for y in [rowBegin, rowEnd) and x in [columnStart, columnStart + width),
// the glow sum and shine-only branches process blurred pixel (y + borderRows,
// x + borderCols) and pair it with copy pixel (y, x); the general branch processes
// blurred pixel (y, x) (its caller has added the borders). Runs exactly once on any
// row: a second call would apply the curve and the alpha rule again.
//
// Columns: a family whose rules run in groups of Family::outputLanes first lowers
// columnStart to a multiple of that and raises width by as much (the borders are added
// after that in the glow-sum and shine-only branches); the inverse curve covers exactly
// the widened range and the rules run in whole groups from its start, so up to
// outputLanes - 1 floats past its end are processed as well. The caller's planes must
// have room for them: they lie in the left border of the blurred planes, in the slack of
// a row, in the border columns at the start of the next row or, after a plane's last
// row, in the tail its block carries (vectorOverrunBytes, pipeline/blurGeometry.h); the
// unblurred copies are read as far. Those floats are never read afterwards and no other
// band writes them.

#include <cstdint>
#include <opencv2/core.hpp>

#include "imaging/imaging.h"
#include "output/gainCurves.h"
#include "output/inverseCurveCodes.h"
#include "output/outputRows.h"
#include "quobrel/blurSelectors.h"
#include "quobrel/gainMode.h"
#include "support/kernelCalls.h"

namespace quobrel {

struct OutputStagePlanes {
    cv::Mat* colour[3];           // blurred colour planes, in memory order
    cv::Mat* alpha;               // blurred alpha plane
    const cv::Mat* copyColour[3]; // unblurred colour copy (glow)
    const cv::Mat* copyAlpha;     // unblurred alpha copy (glow, straight-alpha instances)
};

template <class Pixel>
constexpr OutputDepth outputDepthOf() {
    if constexpr (sizeof(Pixel) == 1) return OutputDepth::Bits8;
    else if constexpr (sizeof(Pixel) == 2) return OutputDepth::Bits16;
    else return OutputDepth::Float;
}

// The blurred planes' pointers at pixel (y, x).
inline OutputRow blurredRowAt(const OutputStagePlanes& planes, int y, int x) {
    OutputRow row{};
    for (int c = 0; c < 3; ++c) row.colour[c] = planes.colour[c]->ptr<float>(y) + x;
    row.alpha = planes.alpha->ptr<float>(y) + x;
    return row;
}

// The unblurred copies' pointers at pixel (y, x); the alpha copy exists only in the
// straight-alpha instances.
inline void addCopiesAt(OutputRow& row, const OutputStagePlanes& planes, int y, int x, bool withAlpha) {
    for (int c = 0; c < 3; ++c) row.copyColour[c] = planes.copyColour[c]->ptr<float>(y) + x;
    if (withAlpha) row.copyAlpha = planes.copyAlpha->ptr<float>(y) + x;
}

// Pixel: std::uint8_t, std::uint16_t or float (the depth); opaqueOutput: the instance
// writes alpha MAX_VAL and never weights colours by alpha; inverseCodes: the lookup that
// replaces the Exp or Gamma curve's inverse at the integer depths (inverseCurveCodes.h,
// the same codes once rounded), or none.
template <class Family, class Pixel, bool opaqueOutput>
void outputStage(const OutputStagePlanes& planes, GainMode gainMode, float gain, int rowBegin, int rowEnd,
                 int columnStart, int width, int borderRows, int borderCols, bool glow,
                 const InverseCurveCodes* inverseCodes = nullptr) {
    countCall(Family::calls.output);
    if (rowEnd <= rowBegin || width <= 0) return;
    constexpr OutputDepth depth = outputDepthOf<Pixel>();
    constexpr int lanes = Family::outputLanes;
    // Groups from a multiple of the group width: the plane rows start on 64-byte boundaries.
    const int lowered = columnStart % lanes;
    const int x0 = columnStart - lowered;
    const int span = width + lowered;
    if (glow && gainMode == GainMode::Glow) {
        for (int y = rowBegin; y < rowEnd; ++y) {
            OutputRow row = blurredRowAt(planes, y + borderRows, x0 + borderCols);
            addCopiesAt(row, planes, y, x0, !opaqueOutput);
            Family::glowSumRow(depth, opaqueOutput, row, span);
        }
    } else if (gainMode == GainMode::GlowShineOnly) {
        for (int y = rowBegin; y < rowEnd; ++y) {
            Family::shineOnlyRow(depth, opaqueOutput, blurredRowAt(planes, y + borderRows, x0 + borderCols), span);
        }
    } else {
        const InverseCurve curve = inverseCurve(gainMode, gain, maxValue<Pixel>());
        for (int y = rowBegin; y < rowEnd; ++y) {
            const OutputRow row = blurredRowAt(planes, y, x0);
            // Alpha rule and unpremultiplication first: the curve works on unpremultiplied
            // values.
            Family::unpremultiplyRow(depth, opaqueOutput, row, span);
            for (int c = 0; c < 3; ++c) {
                if (depth != OutputDepth::Float && inverseCodes != nullptr) {
                    if (Family::inverseCodesRow(*inverseCodes, row.colour[c], span))
                        invertKeptNegatives(curve, row.colour[c], span);
                } else
                    applyInverseCurve(curve, row.colour[c], span);
                if constexpr (depth == OutputDepth::Float) imaging::replaceNanRow(row.colour[c], span, 0.0f);
            }
        }
    }
}

}  // namespace quobrel
