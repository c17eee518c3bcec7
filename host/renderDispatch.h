#pragma once
// The seam between the host interface and the blur library: the parameter values of a
// frame become BlurSettings (renderSettings.h), and the pixels the host gave become one
// lensBlur call.

#include <cstddef>
#include <cstdint>

#include "effectParams.h"
#include "hostSdk.h"
#include "quobrel/blurSelectors.h"

namespace quobrel::host {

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
