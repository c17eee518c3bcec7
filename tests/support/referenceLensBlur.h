#pragma once
// Independent reference of what the blur driver lensBlur produces, for end-to-end tests.
// Every stage works on whole planes in double precision with plain loops: the forward
// curve, premultiplication, border fill, the regular-hexagon squeeze and stretch, the
// aperture as a direct convolution, and the output stage with its alpha rules. It models
// the baseline kernel family; the results are meant to be compared with a tolerance, since
// the production kernels work in single precision.

#include <opencv2/core.hpp>

#include <vector>

namespace quobrel::testsupport {

struct ReferenceBlurSettings {
    float radius;         // as lensBlur receives it (already scaled by the caller)
    int edgeMode;         // 0 None, 1 Repeat, 3 Tile, 4 Mirror, 99 Expand
    int gainMode;         // 0 none, 1 Gamma, 2 Exp, 3 Glow, 4 Glow (Shine Only), before the identity rule
    float gain;
    bool regularHexagon;
    bool opaqueOutput;    // opaque instances require edge mode 1, 3 or 4
    bool bgra;            // false: ARGB (alpha = channel 0); true: BGRA (alpha = channel 3)
};

// in: CV_8UC4, CV_16UC4 (codes 0 ... 32768) or CV_32FC4. Returns CV_64FC4 of the output
// size (for Expand with R >= 1 cols + 2R + 1 and rows + 2R, or rows + 2 ceil((R + 1) / K) for
// the regular hexagon; else the source size), channels in the input's
// memory order. 8/16-bit: the values just before the final rounding, on the code scale, not
// rounded and not clamped except by the 16-bit glow cap at 32768; NaN where the arithmetic
// gives NaN (the final conversion writes it as 0). Float: the final values.
cv::Mat referenceLensBlur(const cv::Mat& in, const ReferenceBlurSettings& s);

// The same values at the given output pixels only, each aperture summed where it is
// needed: for frames too large for the whole-plane reference.
std::vector<cv::Vec4d> referenceLensBlurAt(const cv::Mat& in, const ReferenceBlurSettings& s,
                                           const std::vector<cv::Point>& pixels);

// The sharp layer as the Glow modes pair it with each output pixel (the unblurred copy):
// CV_64FC4 of the output size, channels in the input's memory order, straight (not
// premultiplied) on the unit scale (8/16-bit codes over MAX_VAL, floats as they are), 0
// where no source pixel lies under the output pixel. Placed as for s.gainMode (under
// Expand, Glow's copy sits in register with the shifted aperture).
cv::Mat referenceGlowCopy(const cv::Mat& in, const ReferenceBlurSettings& s);

// Rounds and saturates a reference result like the final conversion: 8-bit 0 ... 255,
// 16-bit 0 ... 65535, ties to even, NaN -> 0; float results are returned as they are.
// Returns CV_64FC4.
cv::Mat referenceToCodes(const cv::Mat& reference, int depth /* CV_8U, CV_16U, CV_32F */);

// Stages of the reference, exposed so that the self-test can check each one on its own.
// Planes are CV_64FC1.

// The gain mode after the identity rule (Exp with a gain below 2^-17, Gamma within 2^-17
// of 1, become 0).
int referenceEffectiveGainMode(int gainMode, float gain);

// The plane inside a frame of borderRows above and below and borderCols left and right,
// filled by edge mode 1 (Repeat), 3 (Tile) or 4 (Mirror).
cv::Mat referencePadPlane(const cv::Mat& plane, int borderRows, int borderCols, int edgeMode);

// Direct convolution with the blend of hexagon(H - 1) and hexagon(H), d = H - radius,
// normalised to 1; pixels outside the plane count as 0. With `expand` the result is 2H
// rows and 2H + 1 columns larger and the aperture of source pixel (j, k) is centred on
// (j + H, k + H + 1), whole inside it.
cv::Mat referenceApertureBlur(const cv::Mat& plane, float radius, bool expand);

// Vertical area squeeze by sqrt(3)/2 with weights quantised to 1/256, from row 0; the rows
// below the squeezed content are 0.
cv::Mat referenceSqueezeRows(const cv::Mat& plane);

struct ReferenceStretchEntry {
    double weight;
    int row;
};
// The first `size` entries of the stretch table.
std::vector<ReferenceStretchEntry> referenceStretchTable(int size);

// Vertical stretch by 2/sqrt(3) around row `origin` (the rows above it grow upwards).
cv::Mat referenceStretchRows(const cv::Mat& plane, int origin);

}  // namespace quobrel::testsupport
