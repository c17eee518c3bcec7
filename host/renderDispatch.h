#pragma once
// The seam between the host interface and the blur library: the parameter values of a
// frame become BlurSettings, and the pixels the host gave become one lensBlur call.

#include <cstddef>
#include <cstdint>

#include "effectParams.h"
#include "hostSdk.h"
#include "quobrel/blurSelectors.h"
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

// A world's pixels in picture order: row 0 is the top row and row i lies at
// data + i * rowBytes, rowBytes negative for a bottom-up frame.
struct PixelView {
    std::uint8_t* data = nullptr;
    std::ptrdiff_t rowBytes = 0;
    int width = 0, height = 0;
};

// The view of a world at `bytesPerPixel`; a world whose rows cannot hold its width ends
// the command rather than be read or written past its rows.
PixelView pixelView(const PF_EffectWorld& world, int bytesPerPixel, const char* which);

constexpr int bytesPerPixel(int depth) { return depth == 16 ? 8 : depth == 32 ? 16 : 4; }

// Writes transparent black over the view's pixels, nothing beyond them.
void clearPixels(const PixelView& view, int bytesPerPixel);

struct RenderPixels {
    PixelView source, destination;
    // Where the input's pixel (0, 0) lies in the destination. The result is placed
    // accordingly and clipped to the destination: nothing is written outside it.
    std::int64_t inputX = 0, inputY = 0;
};

// One operation per kernel family and channel order. depth is 8, 16 or 32.
template <CpuPath path, PixelOrder order>
PF_Err renderDispatch(PF_InData* in_data, PF_EffectWorld* inputWorld, PF_EffectWorld* outputWorld,
                      const RenderPixels& pixels, const EffectParamValues& values, int depth);

}  // namespace quobrel::host
