// The render settings (renderSettings.h): a frame's parameter values as the blur
// driver's radius, edge mode, gain curve and gain. A file of their own, apart from the
// render dispatch that uses them, so that the frei0r filter links these rules without
// the host's render path.
#include "renderSettings.h"

#include <algorithm>
#include <cmath>

#include "exactFma.h"
#include "extentRules.h"
#include "hostError.h"
#include "quobrel/blurMemory.h"
#include "quobrel/edgeMode.h"
#include "quobrel/gainMode.h"

namespace quobrel::host {

namespace {

constexpr float radiusStep = 0.00390625f;    // 1/256
constexpr float fixedToFloat = 0x1p-16f;      // PF_Fixed to its value
constexpr float glowGainFloor = 0x1p-10f;     // the glows always add something
constexpr float gammaGainFloor = 0.125f;      // below it the inverse curve explodes

EdgeMode edgeModeFor(A_long edge, bool inputSolid) {
    switch (edge) {
        // On the smart path Auto follows pre-render's expansion; the legacy path has
        // already stored it as Repeat.
        case edgeAuto: return inputSolid ? EdgeMode::Repeat : EdgeMode::Expand;
        case edgeExpand: return EdgeMode::Expand;
        case edgeRepeat: return EdgeMode::Repeat;
        case edgeMirror: return EdgeMode::Mirror;
        case edgeTile: return EdgeMode::Tile;
        case edgeNone: return EdgeMode::None;
    }
    fail(PF_Err_BAD_CALLBACK_PARAM, "Quobrel: Edge %d is not one of the choices 1 to 6; choose the Edge again.",
         static_cast<int>(edge));
}

GainMode gainModeFor(A_long gainType) {
    switch (gainType) {
        case gainTypeExp: return GainMode::Exp;
        case gainTypeGamma: return GainMode::Gamma;
        case gainTypeGlowShineOnly: return GainMode::GlowShineOnly;
        case gainTypeGlow: return GainMode::Glow;
    }
    fail(PF_Err_BAD_CALLBACK_PARAM, "Quobrel: Gain Type %d is not one of the choices 1 to 4; choose the Gain Type again.",
         static_cast<int>(gainType));
}

float roundedTo256ths(float g) { return std::trunc(exactFma(g, 256.0f, 0.5f)) * radiusStep; }

}  // namespace

float rampGain(float g, float rho, GainMode gainMode) {
    switch (gainMode) {
        case GainMode::Gamma:
            if (rho <= 10.0f) return 1.0f;
            if (rho >= 42.0f) return roundedTo256ths(g);
            return std::trunc(exactFma((g - 1.0f) * (rho - 10.0f), 8.0f, 256.5f)) * radiusStep;
        case GainMode::Glow:
        case GainMode::GlowShineOnly:
            if (rho <= 3.0f) return 0.0f;
            if (rho >= 67.0f) return roundedTo256ths(g);
            return std::trunc(exactFma((rho - 3.0f) * g, 4.0f, 0.5f)) * radiusStep;
        default:
            if (rho <= 10.0f) return 0.0f;
            if (rho >= 42.0f) return g;
            return std::trunc(exactFma((rho - 10.0f) * g, 8.0f, 0.5f)) * radiusStep;
    }
}

BlurSettings blurSettings(const EffectParamValues& v, const PF_RationalScale& downsampleX) {
    checkValues(v);
    checkDownsample(downsampleX, "horizontal");
    BlurSettings s;
    const float k = static_cast<float>(shapeScale(v.shape));
    s.regularHexagon = isRegularHexagon(v.shape);
    // The ramp follows the Radius as set, at full resolution: downsampling does not
    // change the look of the gain.
    const float rampRadius = static_cast<float>(v.radius) * k * fixedToFloat;
    s.radius = quantisedRadius(v.radius, downsampleX.num, downsampleX.den, v.shape) * radiusStep;
    s.edgeMode = edgeModeFor(v.edge, v.inputSolid);
    s.gainMode = gainModeFor(v.gainType);
    s.gain = rampGain(static_cast<float>(v.gain) * fixedToFloat, rampRadius, s.gainMode);
    s.radiusPixels = static_cast<int>(std::trunc(std::ceil(s.radius) + 0.125f));
    if (isGlow(s.gainMode)) {
        s.gain = std::max(s.gain, glowGainFloor);
    } else if (s.radiusPixels == 0) {
        s.hostCopy = true;
        return s;
    }
    if (s.gainMode == GainMode::Gamma) s.gain = std::max(s.gain, gammaGainFloor);
    return s;
}

std::uint64_t blurMemoryBytes(const EffectParamValues& values, const PF_RationalScale& downsampleX, std::int64_t rows,
                              std::int64_t cols, int depth) {
    const BlurSettings s = blurSettings(values, downsampleX);
    if (s.hostCopy) return 0;
    // The dispatch's choice of instance (blurByOpacity) and its usual call, straight into
    // the host's world.
    const bool opaque = values.opaqueOutput && fillsBorder(s.edgeMode);
    return lensBlurMemoryBytes(rows, cols, depth == 8 ? 1 : depth == 16 ? 2 : 4, opaque, s.radius, s.edgeMode, s.gainMode,
                               s.gain, s.regularHexagon, true);
}

}  // namespace quobrel::host
