#pragma once
// What phase 1 cleans a float image's values to as it splits the source rows into the
// planes (imaging::splitChannelsCleaned), and the glow's sharp copy with them: a
// not-a-number becomes 0, the colours are clamped to +/- largestFloatColour and the alpha
// to 0 ... 1, the infinities to those bounds. A host may hand over any float; one
// not-a-number left in a plane would spread over the whole aperture around it, and an
// infinity would give infinity minus infinity in the running sums. Values within the
// bounds keep their bits, so renders of them do not change.

#include "imaging/imagingChannels.h"
#include "quobrel/blurSelectors.h"

namespace quobrel {

// e^80 (5.5e34) rounded to float: the most the Exp and Gamma curves let any value weigh
// (gainCurves.h). Clamped there, the colours give working values within +/- e^80 in every
// mode, None included, and everything done with them stays finite in single precision at
// every gain up to 50 and radius up to 10000:
//  - the curves: Exp first multiplies by the gain, 50 e^80 = 2.8e36, then bounds the
//    product at 80; Gamma bounds |v^gain| at e^80 (below gain 1, |v^gain| is at most
//    max(|v|, 1));
//  - premultiplication by an alpha within 0 ... 1 keeps them within +/- e^80;
//  - the running sums: single sums are taken only for values up to 1024
//    (sumPrecisionChoice.h); double sums, which every larger value takes, hold at most a
//    few times the aperture's 2 x 3e8 half-row pixels at radius 10000 times e^80, below
//    1e45, far within the double range, and the result, a weighted mean, is within e^80;
//  - the output stage divides the blurred colour by the blurred alpha only above 2^-18;
//    with alphas of one sign that is a weighted mean of colours within e^80 (the double
//    sums' residue, 2^-53 of the largest value, stays negligible even times 2^18), and
//    the Glow sum adds the sharp copy, within e^80, to a glow within e^80: 1.1e35, a
//    factor of 3000 below the largest float.
// A larger bound would gain nothing (no curve tells such values apart) and would soon
// overflow the Exp curve's first product (from 6.8e36) and the Glow sum.
inline constexpr float largestFloatColour = 0x1.55779cp+115f;

// Colour within +/- largestFloatColour; alpha within 0 ... 1, what a coverage is: with
// alphas of both signs the blurred alpha can vanish where the premultiplied colour does
// not, and its division by as little as 2^-18 would overflow; the Glow union a + b - a b
// is at least max(a, b) only for alphas within 0 ... 1.
template <PixelOrder order>
constexpr imaging::ChannelBounds floatInputBounds() {
    imaging::ChannelBounds bounds{};
    for (int k = 0; k < 4; ++k) {
        const bool alpha = k == alphaPlane(order);
        bounds.lower[k] = alpha ? 0.0f : -largestFloatColour;
        bounds.upper[k] = alpha ? 1.0f : largestFloatColour;
    }
    return bounds;
}

}  // namespace quobrel
