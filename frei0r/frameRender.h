#pragma once
// One filter instance's renders: RGBA8888 frames with straight alpha through the blur
// library, with the effect's parameter rules as on After Effects' smart render path.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effectParams.h"
#include "quobrel/blurSelectors.h"
#include "renderSettings.h"

namespace quobrel::frei0r {

class FrameRenderer {
public:
    // The largest side accepted: far beyond frei0r's 2048, small enough that a row of the
    // largest expanded result still has a stride an int holds.
    static constexpr unsigned maxSide = 1u << 20;

    // width and height are 1 to maxSide; every frame of the instance has this size.
    FrameRenderer(unsigned width, unsigned height, CpuPath path);

    // Renders `in` into `out`, both width x height pixels of four bytes, rows packed.
    // `values` holds the parameters; the frame decides whether it is opaque (every alpha
    // 255), and so what Auto means and which blur instance runs, as the smart path's
    // pre-render decides from the layer. The two frames may be the same memory. With
    // `linearLight` the frame's sRGB codes are rendered in linear light (srgbCodes.h).
    void render(host::EffectParamValues values, const std::uint8_t* in, std::uint8_t* out, bool linearLight = false);

    std::size_t frameBytes() const { return static_cast<std::size_t>(width_) * height_ * 4; }

private:
    void checkMemory(host::EffectParamValues values, const host::BlurSettings& s, bool linearLight, bool inPlace) const;
    void renderLinear(const host::BlurSettings& s, bool inputSolid, const std::uint8_t* in, std::uint8_t* out);
    template <class Pixel>
    void blurOnPath(const host::BlurSettings& s, bool opaque, const std::uint8_t* in, std::uint8_t* out);
    // Pixel is std::uint8_t or float; `in` and `out` are frames of such pixels.
    template <CpuPath path, bool opaque, class Pixel>
    void blur(const host::BlurSettings& s, const std::uint8_t* in, std::uint8_t* out);

    int width_, height_;
    CpuPath path_;
    std::vector<std::uint8_t> source_;    // the input, when it shares memory with the output
    std::vector<std::uint8_t> expanded_;  // Expand: the grown result, before its crop
    std::vector<float> linearSource_, linearResult_;  // linear light: the decoded frame and its render
};

// True when every alpha byte of the RGBA frame is 255.
bool everyAlphaOpaque(const std::uint8_t* rgba, std::size_t pixels);

}  // namespace quobrel::frei0r
