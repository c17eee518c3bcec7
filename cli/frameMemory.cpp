#include "frameMemory.h"

#include <algorithm>

#include "effectParams.h"
#include "extentRules.h"
#include "hostError.h"
#include "quobrel/blurExtent.h"
#include "quobrel/edgeMode.h"
#include "renderSettings.h"
#include "toolErrors.h"

namespace quobrel::cli {

namespace {

// Sums of many pixels in doubles: a header may claim sides up to 2^31, whose products
// overflow 64-bit integers once multiplied by the bytes a pixel takes.
double bytesPerChannel(int depth) { return depth == 8 ? 1 : depth == 16 ? 2 : 4; }

}  // namespace

MemoryNeed memoryNeed(const ImageHeader& file, int depth, const RenderShape& shape, bool solid) {
    const emulator::Downsample downsample = shape.downsample;
    const double w = static_cast<double>(file.width), h = static_cast<double>(file.height);
    const double filePixels = w * h;
    // The layer the host hands over: each side ceil(side x N / D), at least 1.
    const auto reduced = [&](long side) {
        return std::max<std::int64_t>(1, (std::int64_t{side} * downsample.num + downsample.den - 1) / downsample.den);
    };
    const std::int64_t layerW = reduced(file.width), layerH = reduced(file.height);
    const double layerPixels = static_cast<double>(layerW) * static_cast<double>(layerH);

    // The values the module renders with: Auto becomes Repeat on the legacy render and in
    // Premiere Pro; the smart render decides from the layer's opacity in pre-render.
    host::EffectParamValues v;
    v.radius = emulator::toFixed(shape.params.radius);
    v.gainType = shape.params.gainType;
    v.gain = emulator::toFixed(shape.params.gain);
    v.edge = shape.params.edge;
    v.shape = shape.params.shape;
    if (shape.host == emulator::Host::AfterEffects) {
        host::decideLayerOpacity(v, solid);
    } else if (v.edge == host::edgeAuto) {
        v.edge = host::edgeRepeat;
    }
    const PF_RationalScale scale{downsample.num, downsample.den};
    std::uint64_t blur = 0;
    double grownPixels = layerPixels;
    try {
        const host::BlurSettings s = host::blurSettings(v, scale);
        blur = host::blurMemoryBytes(v, scale, layerH, layerW, depth);
        const int e = s.edgeMode == EdgeMode::Expand ? s.radiusPixels : 0;
        grownPixels = (static_cast<double>(layerW) + static_cast<double>(expandedColumnsFor(e))) *
                      (static_cast<double>(layerH) + 2.0 * host::expandedRowShift(e, s.regularHexagon));
    } catch (const host::HostError&) {
        // Values the module refuses: its render says why, and needs nothing.
    }

    const double read = 4 * bytesPerChannel(file.depth);  // a pixel of RGBA as read, at the file's depth
    const double stored = std::max(file.channels, 1) * bytesPerChannel(file.depth);
    const double pixel = 4 * bytesPerChannel(depth);      // a pixel of RGBA at the render's depth

    // Decoding: the RGBA copy beside the stored channels, then beside the host's codes;
    // a reduced resolution works on floats of the whole file.
    double decoding = filePixels * (read + std::max(stored, pixel));
    if (layerPixels < filePixels) decoding += filePixels * 16;
    // Rendering: the layer, its copy in the host's order and the host's input world; the
    // output world and its RGBA copy; the blur's own buffers, as the blur library plans them.
    const double rendering = layerPixels * 3 * pixel + grownPixels * 2 * pixel + static_cast<double>(blur);
    // A frame waiting to be written holds the render and its file values.
    const double waiting = grownPixels * 2 * pixel;
    return {saturatedBytes(std::max(decoding, rendering)), saturatedBytes(std::max(decoding, waiting))};
}

MemoryNeed headerMemoryNeed(const ImageHeader& file, int depth, const RenderShape& shape) {
    // Without alpha the layer is solid; with it, the decoded pixels tell, and until then
    // the smaller of the two renders is the need (the larger is checked after decoding).
    const MemoryNeed solid = memoryNeed(file, depth, shape, true);
    if (file.channels != 2 && file.channels < 4) return solid;
    const MemoryNeed open = memoryNeed(file, depth, shape, false);
    return {std::min(solid.frame, open.frame), std::min(solid.inFlight, open.inFlight)};
}

void checkFrameFits(const std::string& path, const std::string& what, const ImageHeader& file, const MemoryNeed& need,
                    std::uint64_t available) {
    if (need.frame <= available) return;
    throw WorkError(what + " " + path + ": is " + tooLargeText(file.width, file.height, need.frame, available));
}

}  // namespace quobrel::cli
