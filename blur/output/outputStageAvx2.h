#pragma once
// The output stage, AVX2+FMA form: the twin of outputStage (outputStage.h), with the same
// parameters, coordinates and branches. Call it only where the processor has AVX2 and
// FMA.
//
// Exactness: the floats of the baseline form, bit for bit, except for two documented
// differences (at most a code apart at 8 and 16 bits, 2e-6 relative in float, and the
// not-a-number of the 16-bit clamp):
//  - The glow sum of the opaque 8-bit and 16-bit instances: MAX x w + MAX x v in one
//    fused multiply-add instead of (v + w) x MAX.
//  - A not-a-number reaching the 16-bit clamp of the glow sum or of shine-only (a pixel
//    without coverage in the straight-alpha instances) stays not-a-number, which the
//    integer conversion writes as 0; the baseline turns it into 32768.
// Everything else is the baseline's single-precision operations in the baseline's
// order, the inverse curves are the same row primitives, and 1 / a, MAX / a and the glow
// sum's 1 / A and MAX / A are exact divisions (the approximate reciprocal would cost
// accuracy and save nothing measurable). The float straight-alpha instances divide
// colours only where the alpha exceeds 2^-18 (a masked store; the glow sum multiplies
// by 1 elsewhere, as the baseline leaves its premultiplied sum).
//
// Columns: columnStart is first lowered to a multiple of 8 and width raised by as much
// (the borders are added after that in the glow-sum and shine-only branches); the
// inverse curve covers exactly the widened range and the per-pixel rules run in whole
// groups of 8 from its start, so up to 7 floats past its end are processed as well. The
// caller's planes must have room for them: they lie in the left border of the blurred
// planes, in the slack of a row, in the border columns at the start of the next row or,
// after a plane's last row, in the tail its block carries (vectorOverrunBytes,
// pipeline/blurGeometry.h); the unblurred copies are read as far. Those floats are never read
// afterwards and no other band writes them.

#include "output/outputStage.h"

namespace quobrel {

template <class Pixel, bool opaqueOutput>
void outputStageAvx2(const OutputStagePlanes& planes, int gainMode, float gain, int rowBegin, int rowEnd,
                     int columnStart, int width, int borderRows, int borderCols, bool glow);

}  // namespace quobrel
