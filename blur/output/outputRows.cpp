// The per-pixel rules of the output stage in plain loops: the reference of the 8-lane
// forms (outputRowsAvx2.cpp; their differences are listed in outputRows.h).
#include "output/outputRows.h"

namespace quobrel {

namespace {

// The 16-bit glow results stay within the hosts' range; a not-a-number becomes the
// maximum too (the comparison fails).
template <OutputDepth depth>
inline float clampGlow(float v) {
    constexpr float M = outputDepthMax[static_cast<int>(depth)];
    if constexpr (depth == OutputDepth::Bits16) {
        return v < M ? v : M;
    } else {
        return v;
    }
}

// A float straight-alpha pixel's colours divided by its alpha where that exceeds
// smallestDividedAlpha; elsewhere they stay premultiplied.
inline void divideCoveredColours(const OutputRow& row, int x) {
    const float a = row.alpha[x];
    if (a > smallestDividedAlpha) {
        const float reciprocal = 1.0f / a;
        for (int c = 0; c < 3; ++c) row.colour[c][x] = row.colour[c][x] * reciprocal;
    }
}

template <OutputDepth depth, bool opaque>
void glowSum(const OutputRow& row, int count) {
    constexpr float M = outputDepthMax[static_cast<int>(depth)];
    constexpr bool isFloat = depth == OutputDepth::Float;
    float* alpha = row.alpha;
    if constexpr (opaque) {
        for (int x = 0; x < count; ++x) {
            alpha[x] = M;
            for (int c = 0; c < 3; ++c) {
                float* colour = row.colour[c];
                const float* copy = row.copyColour[c];
                if constexpr (isFloat) colour[x] = colour[x] + copy[x];
                else colour[x] = clampGlow<depth>((colour[x] + copy[x]) * M);
            }
        }
    } else {
        // The sharp layer and the glow composited in premultiplied form: the blurred
        // colours are the glow premultiplied already (shine-only divides them by a), the
        // sharp copy is weighted by its own alpha here, and the sum is divided once by
        // the alpha of the union, a + b - a b. Where the sharp layer is transparent this is
        // shine-only's arithmetic to the bit (A = a, the sum the blurred colour, the
        // same reciprocal); where it is opaque, A = 1 and the sum the opaque glow sum.
        for (int x = 0; x < count; ++x) {
            const float a = alpha[x];
            const float b = row.copyAlpha[x];
            const float A = a + b - a * b;
            if constexpr (isFloat) {
                alpha[x] = A;
                // Without the division the colour stays premultiplied, as in shine-only.
                const float reciprocal = A > smallestDividedAlpha ? 1.0f / A : 1.0f;
                for (int c = 0; c < 3; ++c) {
                    row.colour[c][x] = (b * row.copyColour[c][x] + row.colour[c][x]) * reciprocal;
                }
            } else {
                alpha[x] = M * A;
                const float factor = M / A;
                for (int c = 0; c < 3; ++c) {
                    row.colour[c][x] = clampGlow<depth>((b * row.copyColour[c][x] + row.colour[c][x]) * factor);
                }
            }
        }
    }
}

template <OutputDepth depth, bool opaque>
void shineOnly(const OutputRow& row, int count) {
    constexpr float M = outputDepthMax[static_cast<int>(depth)];
    constexpr bool isFloat = depth == OutputDepth::Float;
    float* alpha = row.alpha;
    for (int x = 0; x < count; ++x) {
        if constexpr (opaque) {
            alpha[x] = M;
            if constexpr (!isFloat)
                for (int c = 0; c < 3; ++c) row.colour[c][x] = clampGlow<depth>(M * row.colour[c][x]);
        } else if constexpr (isFloat) {
            divideCoveredColours(row, x);
        } else {
            const float a = alpha[x];
            alpha[x] = M * a;
            const float factor = M / a;
            for (int c = 0; c < 3; ++c) row.colour[c][x] = clampGlow<depth>(row.colour[c][x] * factor);
        }
    }
}

template <OutputDepth depth, bool opaque>
void unpremultiply(const OutputRow& row, int count) {
    constexpr float M = outputDepthMax[static_cast<int>(depth)];
    constexpr bool isFloat = depth == OutputDepth::Float;
    float* alpha = row.alpha;
    for (int x = 0; x < count; ++x) {
        if constexpr (opaque) {
            alpha[x] = M;
        } else if constexpr (isFloat) {
            divideCoveredColours(row, x);
        } else {
            const float a = alpha[x];
            alpha[x] = M * a;
            const float reciprocal = 1.0f / a;
            for (int c = 0; c < 3; ++c) row.colour[c][x] = row.colour[c][x] * reciprocal;
        }
    }
}

}  // namespace

QUOBREL_OUTPUT_ROW_RULE(glowSumRow, glowSum)
QUOBREL_OUTPUT_ROW_RULE(shineOnlyRow, shineOnly)
QUOBREL_OUTPUT_ROW_RULE(unpremultiplyRow, unpremultiply)

}  // namespace quobrel
