// RGBA frames into the blur library. The library knows the hosts' ARGB and BGRA orders;
// RGBA has its alpha where BGRA does and the colours differ only in name, and every
// colour channel goes through the same curve and blur, so the BGRA instances render RGBA
// frames unchanged, straight into the host's output frame.
#include "frameRender.h"

#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <optional>
#include <stdexcept>

#include "extentRules.h"
#include "quobrel/blurExtent.h"
#include "quobrel/blurMain.h"
#include "quobrel/edgeMode.h"
#include "renderSettings.h"
#include "srgbCodes.h"
#include "systemMemory.h"

namespace quobrel::frei0r {

namespace {

constexpr int pixelBytes = 4;
constexpr int alphaByte = 3;

// frei0r frames come at the resolution they are shown at; there is no downsampling.
constexpr PF_RationalScale fullResolution{1, 1};

// Whether two frames of `bytes` share memory; the host's frames are separate objects,
// so they are compared as addresses.
bool overlaps(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes) {
    const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + bytes && y < x + bytes;
}

}  // namespace

bool everyAlphaOpaque(const std::uint8_t* rgba, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        if (rgba[i * pixelBytes + alphaByte] != 255) return false;
    }
    return true;
}

FrameRenderer::FrameRenderer(unsigned width, unsigned height, CpuPath path)
    : width_(static_cast<int>(width)), height_(static_cast<int>(height)), path_(path) {
    if (width == 0 || height == 0 || width > maxSide || height > maxSide) {
        throw std::invalid_argument("frame sides must be 1 to 1048576 pixels");
    }
}

void FrameRenderer::render(host::EffectParamValues values, const std::uint8_t* in, std::uint8_t* out, bool linearLight) {
    const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
    const std::size_t bytes = frameBytes();
    // Solid as a host reports a layer: every alpha at its maximum.
    values.inputSolid = everyAlphaOpaque(in, pixels);
    const host::BlurSettings s = host::blurSettings(values, fullResolution);
    if (!s.hostCopy) checkMemory(values, s, linearLight, overlaps(in, out, bytes));
    if (linearLight) {
        renderLinear(s, values.inputSolid, in, out);
        return;
    }
    if (s.hostCopy) {
        if (in != out) std::memmove(out, in, bytes);
        return;
    }
    if (overlaps(in, out, bytes)) {
        source_.assign(in, in + bytes);
        in = source_.data();
    }
    // Pre-render declares the output opaque for a solid layer that is not expanded and
    // whose Edge is not None: exactly the settings whose edge mode fills a border.
    blurOnPath<std::uint8_t>(s, values.inputSolid && fillsBorder(s.edgeMode), in, out);
}

// What the frame's render will hold beyond the host's two frames: the blur's buffers, a
// copy of an input the output overwrites, the grown result of Expand, the float frames
// of linear light. Refused before anything is allocated when the machine has less
// available, in the words of the tool's refusal; the update then passes the frame
// through and says so once.
void FrameRenderer::checkMemory(host::EffectParamValues values, const host::BlurSettings& s, bool linearLight,
                                bool inPlace) const {
    const double pixels = static_cast<double>(width_) * height_;
    const double pixelBytes = linearLight ? 16 : 4;
    const int e = s.edgeMode == EdgeMode::Expand ? s.radiusPixels : 0;
    const double grown = (width_ + static_cast<double>(expandedColumnsFor(e))) *
                         (height_ + 2.0 * host::expandedRowShift(e, s.regularHexagon));
    double own = (inPlace && !linearLight ? pixels * 4 : 0) + (e > 0 ? grown * pixelBytes : 0);
    if (linearLight) own += 2 * pixels * pixelBytes;
    // The instance the render takes: the opaque one for a solid frame whose edge mode
    // fills a border, as pre-render declares it.
    host::decideLayerOpacity(values, values.inputSolid);
    const std::uint64_t blur = host::blurMemoryBytes(values, fullResolution, height_, width_, linearLight ? 32 : 8);
    const std::uint64_t needed = cli::saturatedBytes(own + static_cast<double>(blur));
    const std::optional<std::uint64_t> available = cli::availableMemory();
    if (available && needed > *available) {
        throw std::runtime_error("the frame is " + cli::tooLargeText(width_, height_, needed, *available));
    }
}

// Linear light, as `quobrel render --working-space linear` renders an 8-bit sRGB file:
// the codes decoded through the shared table, the effect's float render, the result
// encoded by the shared conversion, so that the two agree exactly. Radius 0 too goes
// through the decode and the encode, as the host's copy of the float layer does there.
void FrameRenderer::renderLinear(const host::BlurSettings& s, bool inputSolid, const std::uint8_t* in, std::uint8_t* out) {
    const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
    linearSource_.resize(pixels * 4);
    colour::decodeSrgb8(in, pixels, linearSource_.data());
    if (s.hostCopy) {
        colour::encodeSrgb8(linearSource_.data(), pixels, out);
        return;
    }
    linearResult_.resize(pixels * 4);
    blurOnPath<float>(s, inputSolid && fillsBorder(s.edgeMode), reinterpret_cast<const std::uint8_t*>(linearSource_.data()),
                      reinterpret_cast<std::uint8_t*>(linearResult_.data()));
    colour::encodeSrgb8(linearResult_.data(), pixels, out);
}

template <class Pixel>
void FrameRenderer::blurOnPath(const host::BlurSettings& s, bool opaque, const std::uint8_t* in, std::uint8_t* out) {
    switch (path_) {
        case CpuPath::Avx2Fma:
            opaque ? blur<CpuPath::Avx2Fma, true, Pixel>(s, in, out) : blur<CpuPath::Avx2Fma, false, Pixel>(s, in, out);
            break;
        case CpuPath::Baseline:
            opaque ? blur<CpuPath::Baseline, true, Pixel>(s, in, out) : blur<CpuPath::Baseline, false, Pixel>(s, in, out);
            break;
    }
}

template <CpuPath path, bool opaque, class Pixel>
void FrameRenderer::blur(const host::BlurSettings& s, const std::uint8_t* in, std::uint8_t* out) {
    // 8-bit codes, or floats in linear light; the frames' rows are packed either way.
    constexpr int pixelBytes = 4 * sizeof(Pixel);
    // The driver only reads the source.
    const cv::Mat source(height_, width_, sizeof(Pixel) == 1 ? CV_8UC4 : CV_32FC4, const_cast<std::uint8_t*>(in),
                         static_cast<std::size_t>(width_) * pixelBytes);
    const int rowBytes = width_ * pixelBytes;
    const int e = s.edgeMode == EdgeMode::Expand ? s.radiusPixels : 0;
    if (e == 0) {
        lensBlur<path, PixelOrder::BGRA, Pixel, opaque>(source, s.radius, s.edgeMode, s.gainMode, s.gain,
                                                        s.regularHexagon, out, rowBytes);
        return;
    }
    // Expand: a frei0r frame cannot grow, so the grown result is rendered into this
    // instance's own buffer and the part over the frame is kept, placed where the host's
    // expanded output puts the layer. No fill is invented beyond the border.
    const int rows = host::expandedRowShift(e, s.regularHexagon);
    const int grownWidth = width_ + expandedColumnsFor(e), grownHeight = height_ + 2 * rows;
    const int grownRowBytes = grownWidth * pixelBytes;
    expanded_.resize(static_cast<std::size_t>(grownRowBytes) * grownHeight);
    const cv::Mat result = lensBlur<path, PixelOrder::BGRA, Pixel, opaque>(
        source, s.radius, s.edgeMode, s.gainMode, s.gain, s.regularHexagon, expanded_.data(), grownRowBytes);
    if (result.cols != grownWidth || result.rows != grownHeight) {
        throw std::logic_error("the expanded result is not the frame grown by the blur's reach");
    }
    const std::size_t x0 = static_cast<std::size_t>(host::expandedColumnShift(e)) * pixelBytes;
    const int y0 = rows;
    for (int y = 0; y < height_; ++y) {
        std::memcpy(out + static_cast<std::size_t>(y) * rowBytes,
                    expanded_.data() + static_cast<std::size_t>(y0 + y) * grownRowBytes + x0, rowBytes);
    }
}

}  // namespace quobrel::frei0r
