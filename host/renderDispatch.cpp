// The render dispatch: settings from the values (renderSettings.cpp), then either the
// host's copy or the blur driver instance of the kernel family, channel order, depth and
// opacity.
#include "renderDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>

#include "extentRules.h"
#include "hostError.h"
#include "quobrel/blurExtent.h"
#include "quobrel/blurMain.h"
#include "quobrel/edgeMode.h"
#include "renderSettings.h"

namespace quobrel::host {

namespace {

// Where the result goes in the destination, in the source's memory order: a bottom-up
// source is blurred as the top-down image its rows form, and the destination is read
// the same way, so that each output row lands over the input row it came from.
struct Placement {
    const std::uint8_t* source;
    std::size_t sourceStride;      // [bytes] > 0
    std::uint8_t* destination;     // destination row 0 in the source's memory order
    std::ptrdiff_t destinationStride;  // [bytes] negative when the two worlds are stored differently
    int width, height;             // of the destination
    std::int64_t resultX, resultY;  // the result's pixel (0, 0) in the destination
};

Placement place(const RenderPixels& p, EdgeMode edgeMode, int r, bool regularHexagon) {
    const PixelView& s = p.source;
    const PixelView& d = p.destination;
    const bool turned = s.rowBytes < 0;
    Placement at{};
    at.source = turned ? s.data + (s.height - 1) * s.rowBytes : s.data;
    at.sourceStride = static_cast<std::size_t>(turned ? -s.rowBytes : s.rowBytes);
    at.destination = turned && d.height > 0 ? d.data + (d.height - 1) * d.rowBytes : d.data;
    at.destinationStride = turned ? -d.rowBytes : d.rowBytes;
    at.width = d.width;
    at.height = d.height;
    const std::int64_t inputY = turned ? std::int64_t{d.height} - s.height - p.inputY : p.inputY;
    const int e = edgeMode == EdgeMode::Expand ? r : 0;
    at.resultX = p.inputX - expandedColumnShift(e);
    at.resultY = inputY - expandedRowShift(e, regularHexagon);
    return at;
}

// The result rows that fall on the destination, the rest of it transparent.
void copyClipped(const cv::Mat& result, const Placement& at, int pixelBytes) {
    const std::size_t rowBytes = static_cast<std::size_t>(at.width) * pixelBytes;
    for (int y = 0; y < at.height; ++y) {
        std::uint8_t* row = at.destination + y * at.destinationStride;
        const std::int64_t ry = y - at.resultY;
        if (ry < 0 || ry >= result.rows) {
            std::memset(row, 0, rowBytes);
            continue;
        }
        const std::int64_t x0 = std::clamp<std::int64_t>(at.resultX, 0, at.width);
        const std::int64_t x1 = std::clamp<std::int64_t>(at.resultX + result.cols, 0, at.width);
        std::memset(row, 0, static_cast<std::size_t>(x0) * pixelBytes);
        if (x1 > x0) {
            std::memcpy(row + x0 * pixelBytes, result.ptr(static_cast<int>(ry)) + (x0 - at.resultX) * pixelBytes,
                        static_cast<std::size_t>(x1 - x0) * pixelBytes);
        }
        std::memset(row + std::max(x0, x1) * pixelBytes, 0, rowBytes - static_cast<std::size_t>(std::max(x0, x1)) * pixelBytes);
    }
}

template <CpuPath path, PixelOrder order, class Pixel, bool opaque>
void blurInto(const RenderPixels& pixels, const BlurSettings& s) {
    constexpr int pixelBytes = 4 * sizeof(Pixel);
    if (pixels.source.width == 0 || pixels.source.height == 0) {
        clearPixels(pixels.destination, pixelBytes);
        return;
    }
    const Placement at = place(pixels, s.edgeMode, s.radiusPixels, s.regularHexagon);
    // The driver only reads the source.
    const cv::Mat in(pixels.source.height, pixels.source.width, cvType<Pixel>(), const_cast<std::uint8_t*>(at.source),
                     at.sourceStride);
    const int e = s.edgeMode == EdgeMode::Expand ? s.radiusPixels : 0;
    const bool exact = at.resultX == 0 && at.resultY == 0 &&
                       at.width == std::int64_t{in.cols} + expandedColumnsFor(e) &&
                       at.height == std::int64_t{in.rows} + 2 * std::int64_t{expandedRowShift(e, s.regularHexagon)} &&
                       at.destinationStride > 0;
    if (exact) {
        // The usual case: the driver writes straight into the host's buffer.
        lensBlur<path, order, Pixel, opaque>(in, s.radius, s.edgeMode, s.gainMode, s.gain, s.regularHexagon,
                                             at.destination, static_cast<int>(at.destinationStride));
        return;
    }
    // The host's world is not the result's size or place (a partial request, an output
    // not enlarged, worlds stored the other way round): the driver's own result, then
    // the part that fits.
    const cv::Mat result = lensBlur<path, order, Pixel, opaque>(in, s.radius, s.edgeMode, s.gainMode, s.gain,
                                                                s.regularHexagon, nullptr, 0);
    copyClipped(result, at, pixelBytes);
}

template <CpuPath path, PixelOrder order, class Pixel>
void blurByOpacity(const RenderPixels& pixels, const BlurSettings& s, bool opaqueOutput) {
    // The opaque instances fill a border; pre-render sets the flag only with Repeat,
    // Mirror or Tile, and any other edge mode takes the straight-alpha instance.
    if (opaqueOutput && fillsBorder(s.edgeMode)) blurInto<path, order, Pixel, true>(pixels, s);
    else blurInto<path, order, Pixel, false>(pixels, s);
}

}  // namespace

PixelView pixelView(const PF_EffectWorld& world, int pixelBytes, const char* which) {
    PixelView v;
    v.width = world.width;
    v.height = world.height;
    v.rowBytes = world.rowbytes;
    v.data = reinterpret_cast<std::uint8_t*>(world.data);
    if (v.width < 0 || v.height < 0) {
        fail(PF_Err_BAD_CALLBACK_PARAM, "Quobrel: the %s world is %d x %d; render again.", which, v.width, v.height);
    }
    if (v.width == 0 || v.height == 0) return v;
    const std::int64_t needed = std::int64_t{v.width} * pixelBytes;
    if (v.data == nullptr || std::abs(std::int64_t{v.rowBytes}) < needed) {
        fail(PF_Err_BAD_CALLBACK_PARAM,
             "Quobrel: the %s world (%d x %d) has %ld row bytes, fewer than the %lld its width needs; render again.",
             which, v.width, v.height, static_cast<long>(v.rowBytes), static_cast<long long>(needed));
    }
    return v;
}

void clearPixels(const PixelView& view, int pixelBytes) {
    for (int y = 0; y < view.height; ++y) {
        std::memset(view.data + y * view.rowBytes, 0, static_cast<std::size_t>(view.width) * pixelBytes);
    }
}

namespace {

// The host copies the input into the output. When the two worlds are not the same
// rectangle (a partial smart request gets the whole layer as its input), the copy is of
// the part of the input that lies under the output, and the rest of the output is
// transparent.
void copyByHost(PF_InData* in_data, PF_EffectWorld* inputWorld, PF_EffectWorld* outputWorld, const RenderPixels& p,
                int pixelBytes) {
    const PixelView& in = p.source;
    const PixelView& out = p.destination;
    if (p.inputX == 0 && p.inputY == 0 && in.width == out.width && in.height == out.height) {
        checkCallback(in_data->utils->copy(in_data->effect_ref, inputWorld, outputWorld, nullptr, nullptr));
        return;
    }
    clearPixels(out, pixelBytes);
    const std::int64_t x0 = std::max<std::int64_t>(p.inputX, 0), y0 = std::max<std::int64_t>(p.inputY, 0);
    const std::int64_t x1 = std::min<std::int64_t>(p.inputX + in.width, out.width);
    const std::int64_t y1 = std::min<std::int64_t>(p.inputY + in.height, out.height);
    if (x1 <= x0 || y1 <= y0) return;
    PF_Rect from{static_cast<A_long>(x0 - p.inputX), static_cast<A_long>(y0 - p.inputY),
                 static_cast<A_long>(x1 - p.inputX), static_cast<A_long>(y1 - p.inputY)};
    PF_Rect to{static_cast<A_long>(x0), static_cast<A_long>(y0), static_cast<A_long>(x1), static_cast<A_long>(y1)};
    checkCallback(in_data->utils->copy(in_data->effect_ref, inputWorld, outputWorld, &from, &to));
}

}  // namespace

template <CpuPath path, PixelOrder order>
PF_Err renderDispatch(PF_InData* in_data, PF_EffectWorld* inputWorld, PF_EffectWorld* outputWorld,
                      const RenderPixels& pixels, const EffectParamValues& values, int depth) {
    const BlurSettings s = blurSettings(values, in_data->downsample_x);
    if (s.hostCopy) {
        copyByHost(in_data, inputWorld, outputWorld, pixels, bytesPerPixel(depth));
        return PF_Err_NONE;
    }
    switch (depth) {
        case 8: blurByOpacity<path, order, std::uint8_t>(pixels, s, values.opaqueOutput); break;
        case 16: blurByOpacity<path, order, std::uint16_t>(pixels, s, values.opaqueOutput); break;
        case 32: blurByOpacity<path, order, float>(pixels, s, values.opaqueOutput); break;
        default:
            fail(PF_Err_BAD_CALLBACK_PARAM, "Quobrel: %d bits per channel is not 8, 16 or 32; render again.", depth);
    }
    return PF_Err_NONE;
}

template PF_Err renderDispatch<CpuPath::Baseline, PixelOrder::ARGB>(PF_InData*, PF_EffectWorld*, PF_EffectWorld*,
                                                                    const RenderPixels&, const EffectParamValues&, int);
template PF_Err renderDispatch<CpuPath::Baseline, PixelOrder::BGRA>(PF_InData*, PF_EffectWorld*, PF_EffectWorld*,
                                                                    const RenderPixels&, const EffectParamValues&, int);
template PF_Err renderDispatch<CpuPath::Avx2Fma, PixelOrder::ARGB>(PF_InData*, PF_EffectWorld*, PF_EffectWorld*,
                                                                   const RenderPixels&, const EffectParamValues&, int);
template PF_Err renderDispatch<CpuPath::Avx2Fma, PixelOrder::BGRA>(PF_InData*, PF_EffectWorld*, PF_EffectWorld*,
                                                                   const RenderPixels&, const EffectParamValues&, int);

}  // namespace quobrel::host
