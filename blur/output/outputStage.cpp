#include "output/outputStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/imaging.h"
#include "output/gainCurves.h"
#include "quobrel/blurSelectors.h"

namespace quobrel {

namespace {

// Float alpha divisions are skipped at or below this coverage.
constexpr float smallestDividedAlpha = 0x1p-18f;

// The 16-bit glow results stay within the hosts' range; a not-a-number becomes the
// maximum too (the comparison fails).
template <class Pixel>
inline float clampGlow(float v) {
    if constexpr (sizeof(Pixel) == 2) {
        return v < maxValue<Pixel>() ? v : maxValue<Pixel>();
    } else {
        return v;
    }
}

template <class Pixel, bool opaqueOutput>
void glowSum(const OutputStagePlanes& planes, int y, int x0, int x1, int borderRows, int borderCols) {
    constexpr float M = maxValue<Pixel>();
    constexpr bool isFloat = sizeof(Pixel) == 4;
    float* alpha = planes.alpha->ptr<float>(y + borderRows) + borderCols;
    float* colour[3];
    const float* copy[3];
    for (int c = 0; c < 3; ++c) {
        colour[c] = planes.colour[c]->ptr<float>(y + borderRows) + borderCols;
        copy[c] = planes.copyColour[c]->ptr<float>(y);
    }
    if constexpr (opaqueOutput) {
        for (int x = x0; x < x1; ++x) {
            alpha[x] = M;
            for (int c = 0; c < 3; ++c) {
                if constexpr (isFloat) colour[c][x] = colour[c][x] + copy[c][x];
                else colour[c][x] = clampGlow<Pixel>((colour[c][x] + copy[c][x]) * M);
            }
        }
    } else {
        // The sharp layer and the glow composited in premultiplied form: the blurred
        // colours are the glow premultiplied already (shine-only divides them by a), the
        // sharp copy is weighted by its own alpha here, and the sum is divided once by
        // the alpha of the union, a + b - a b. Where the sharp layer is transparent this is
        // shine-only's arithmetic to the bit (A = a, the sum the blurred colour, the
        // same reciprocal); where it is opaque, A = 1 and the sum the opaque glow sum.
        const float* copyAlpha = planes.copyAlpha->ptr<float>(y);
        for (int x = x0; x < x1; ++x) {
            const float a = alpha[x];
            const float b = copyAlpha[x];
            const float A = a + b - a * b;
            if constexpr (isFloat) {
                alpha[x] = A;
                // Without the division the colour stays premultiplied, as in shine-only.
                const float reciprocal = A > smallestDividedAlpha ? 1.0f / A : 1.0f;
                for (int c = 0; c < 3; ++c) colour[c][x] = (b * copy[c][x] + colour[c][x]) * reciprocal;
            } else {
                alpha[x] = M * A;
                const float factor = M / A;
                for (int c = 0; c < 3; ++c) colour[c][x] = clampGlow<Pixel>((b * copy[c][x] + colour[c][x]) * factor);
            }
        }
    }
}

template <class Pixel, bool opaqueOutput>
void shineOnly(const OutputStagePlanes& planes, int y, int x0, int x1, int borderRows, int borderCols) {
    constexpr float M = maxValue<Pixel>();
    constexpr bool isFloat = sizeof(Pixel) == 4;
    float* alpha = planes.alpha->ptr<float>(y + borderRows) + borderCols;
    float* colour[3];
    for (int c = 0; c < 3; ++c) colour[c] = planes.colour[c]->ptr<float>(y + borderRows) + borderCols;
    for (int x = x0; x < x1; ++x) {
        if constexpr (opaqueOutput) {
            alpha[x] = M;
            if constexpr (!isFloat)
                for (int c = 0; c < 3; ++c) colour[c][x] = clampGlow<Pixel>(M * colour[c][x]);
        } else if constexpr (isFloat) {
            const float a = alpha[x];
            if (a > smallestDividedAlpha) {
                const float reciprocal = 1.0f / a;
                for (int c = 0; c < 3; ++c) colour[c][x] = colour[c][x] * reciprocal;
            }
        } else {
            const float a = alpha[x];
            alpha[x] = M * a;
            const float factor = M / a;
            for (int c = 0; c < 3; ++c) colour[c][x] = clampGlow<Pixel>(colour[c][x] * factor);
        }
    }
}

template <class Pixel, bool opaqueOutput>
void general(const OutputStagePlanes& planes, const InverseCurve& curve, int y, int x0, int x1) {
    constexpr float M = maxValue<Pixel>();
    constexpr bool isFloat = sizeof(Pixel) == 4;
    float* alpha = planes.alpha->ptr<float>(y);
    float* colour[3];
    for (int c = 0; c < 3; ++c) colour[c] = planes.colour[c]->ptr<float>(y);

    // Alpha rule and unpremultiplication in one pass, before the curve: the curve works
    // on unpremultiplied values.
    for (int x = x0; x < x1; ++x) {
        if constexpr (opaqueOutput) {
            alpha[x] = M;
        } else {
            const float a = alpha[x];
            if constexpr (isFloat) {
                if (a > smallestDividedAlpha) {
                    const float reciprocal = 1.0f / a;
                    for (int c = 0; c < 3; ++c) colour[c][x] = colour[c][x] * reciprocal;
                }
            } else {
                alpha[x] = M * a;
                const float reciprocal = 1.0f / a;
                for (int c = 0; c < 3; ++c) colour[c][x] = colour[c][x] * reciprocal;
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        applyInverseCurve(curve, colour[c] + x0, x1 - x0);
        if constexpr (isFloat) imaging::replaceNanRow(colour[c] + x0, x1 - x0, 0.0f);
    }
}

}  // namespace

template <class Pixel, bool opaqueOutput>
void outputStage(const OutputStagePlanes& planes, int gainMode, float gain, int rowBegin, int rowEnd,
                 int columnStart, int width, int borderRows, int borderCols, bool glow) {
    if (rowEnd <= rowBegin || width <= 0) return;
    const int x0 = columnStart;
    const int x1 = columnStart + width;
    if (glow && gainMode == static_cast<int>(GainMode::Glow)) {
        for (int y = rowBegin; y < rowEnd; ++y) glowSum<Pixel, opaqueOutput>(planes, y, x0, x1, borderRows, borderCols);
    } else if (gainMode == static_cast<int>(GainMode::GlowShineOnly)) {
        for (int y = rowBegin; y < rowEnd; ++y) shineOnly<Pixel, opaqueOutput>(planes, y, x0, x1, borderRows, borderCols);
    } else {
        const InverseCurve curve = inverseCurve(static_cast<GainMode>(gainMode), gain, maxValue<Pixel>());
        for (int y = rowBegin; y < rowEnd; ++y) general<Pixel, opaqueOutput>(planes, curve, y, x0, x1);
    }
}

template void outputStage<std::uint8_t, true>(const OutputStagePlanes&, int, float, int, int, int, int, int, int, bool);
template void outputStage<std::uint8_t, false>(const OutputStagePlanes&, int, float, int, int, int, int, int, int, bool);
template void outputStage<std::uint16_t, true>(const OutputStagePlanes&, int, float, int, int, int, int, int, int, bool);
template void outputStage<std::uint16_t, false>(const OutputStagePlanes&, int, float, int, int, int, int, int, int, bool);
template void outputStage<float, true>(const OutputStagePlanes&, int, float, int, int, int, int, int, int, bool);
template void outputStage<float, false>(const OutputStagePlanes&, int, float, int, int, int, int, int, int, bool);

}  // namespace quobrel
