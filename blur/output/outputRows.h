#pragma once
// The per-pixel rules of the output stage on plain rows: the one part of the output
// stage that each kernel family writes for itself, plain loops (outputRows.cpp) and
// 8-lane AVX2+FMA code (outputRowsAvx2.cpp, the only unit of this folder compiled with
// -mavx2 -mfma; see kernel/hexagonPass.h for why this header holds no inline code).
// outputStage.h runs them for either family.
//
// Exactness: the 8-lane rules give the plain rules' floats bit for bit, except for two
// documented differences (at most a code apart at 8 and 16 bits, 2e-6 relative in float,
// and the not-a-number of the 16-bit clamp):
//  - The glow sum of the opaque 8-bit and 16-bit instances: MAX x w + MAX x v in one
//    fused multiply-add instead of (v + w) x MAX.
//  - A not-a-number reaching the 16-bit clamp of the glow sum or of shine-only (a pixel
//    without coverage in the straight-alpha instances) stays not-a-number, which the
//    integer conversion writes as 0; the plain rules turn it into 32768.
// Everything else is the same single-precision operations in the same order, and 1 / a,
// MAX / a and the glow sum's 1 / A and MAX / A are exact divisions (the approximate
// reciprocal would cost accuracy and save nothing measurable in kernelFamiliesBench). The float straight-alpha
// instances divide colours only where the alpha exceeds smallestDividedAlpha (the glow
// sum multiplies by 1 elsewhere, leaving its premultiplied sum).
//
// Widths: the plain rules process exactly `count` floats, the 8-lane ones
// ceil(count / 8) x 8 from the row's start (outputStage.h says where those lie).

namespace quobrel {

// Float alpha divisions are skipped at or below this coverage.
inline constexpr float smallestDividedAlpha = 0x1p-18f;

// The depth of an output-stage instance: its maximum, whether its glow results are
// clamped (16-bit) and whether the float rules apply.
enum class OutputDepth { Bits8, Bits16, Float };
// The channel maximum of each depth, indexed by OutputDepth.
inline constexpr float outputDepthMax[3] = {255.0f, 32768.0f, 1.0f};

// The pointers of one row of the output stage, all at its first column: blurred colour
// and alpha, and the unblurred copies (glow sum only; copyAlpha in straight-alpha
// instances only).
struct OutputRow {
    float* colour[3];
    float* alpha;
    const float* copyColour[3];
    const float* copyAlpha;
};

// The three branches' per-pixel rules for `count` floats of one row: the sharp copy and
// the glow composited (Glow), the glow alone (Glow (Shine Only)), and the general
// branch's alpha rule and unpremultiplication, which come before its inverse curve.
void glowSumRow(OutputDepth depth, bool opaque, const OutputRow& row, int count);
void shineOnlyRow(OutputDepth depth, bool opaque, const OutputRow& row, int count);
void unpremultiplyRow(OutputDepth depth, bool opaque, const OutputRow& row, int count);

void glowSumRowAvx2(OutputDepth depth, bool opaque, const OutputRow& row, int count);
void shineOnlyRowAvx2(OutputDepth depth, bool opaque, const OutputRow& row, int count);
void unpremultiplyRowAvx2(OutputDepth depth, bool opaque, const OutputRow& row, int count);

// Defines `name`, one of the rules above, as the instance rule<depth, opaque>(row, count)
// of a unit's own template `rule`, chosen at run time (once per row).
#define QUOBREL_OUTPUT_ROW_RULE(name, rule)                                                                 \
    void name(OutputDepth depth, bool opaque, const OutputRow& row, int count) {                            \
        switch (depth) {                                                                                    \
            case OutputDepth::Bits8:                                                                        \
                return opaque ? rule<OutputDepth::Bits8, true>(row, count)                                  \
                              : rule<OutputDepth::Bits8, false>(row, count);                                \
            case OutputDepth::Bits16:                                                                       \
                return opaque ? rule<OutputDepth::Bits16, true>(row, count)                                 \
                              : rule<OutputDepth::Bits16, false>(row, count);                               \
            case OutputDepth::Float: break;                                                                 \
        }                                                                                                   \
        return opaque ? rule<OutputDepth::Float, true>(row, count) : rule<OutputDepth::Float, false>(row, count); \
    }

}  // namespace quobrel
