#pragma once
// The render settings: a frame's parameter values as what the blur driver is told, and
// the memory one render of them takes.

#include <cstdint>

#include "effectParams.h"
#include "hostSdk.h"
#include "quobrel/edgeMode.h"
#include "quobrel/gainMode.h"

namespace quobrel::host {

// What the blur driver is told, apart from the pixels.
struct BlurSettings {
    float radius = 0;      // output pixels, a multiple of 1/256 (not rounded up)
    int radiusPixels = 0;  // the radius rounded up to whole pixels
    EdgeMode edgeMode = EdgeMode::None;
    GainMode gainMode = GainMode::None;
    float gain = 0;        // after the ramp and the clamps
    bool regularHexagon = false;
    bool hostCopy = false;  // nothing to blur: the host copies the input
};

// The gain's effect fades in with the blur's size (rampRadius: full-resolution pixels
// scaled by the shape), so that small radii are not brightened. Single precision, each
// fused multiply-add rounded once, steps of 1/256.
float rampGain(float gain, float rampRadius, GainMode gainMode);

// Checks the values (see checkValues) and the downsampling, then maps them.
BlurSettings blurSettings(const EffectParamValues& values, const PF_RationalScale& downsampleX);

// What one render of a rows x cols layer (at the host's resolution) with `values` makes
// the blur instance the dispatch picks hold [bytes] (lensBlurMemoryBytes, quobrel/
// blurMemory.h), the result written into the host's world; 0 when the host copies the
// input. `values` has inputSolid and opaqueOutput as pre-render sets them; depth is 8, 16
// or 32. What the faces that can ask the system for memory check before they allocate.
std::uint64_t blurMemoryBytes(const EffectParamValues& values, const PF_RationalScale& downsampleX, std::int64_t rows,
                              std::int64_t cols, int depth);

}  // namespace quobrel::host
