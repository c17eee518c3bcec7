#pragma once
// One quobrel.lens_blur call, apart from Python: the arguments checked, the caller's
// pixels copied as the host's codes, and the render as After Effects' smart render does
// it for a layer of those pixels at full resolution, through the effect's own parameter
// rules (quobrel_effect_rules) and the blur library. Nothing here touches a Python
// object, so the render runs with the interpreter's lock released.

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>

#include "effectParams.h"
#include "renderSettings.h"

namespace quobrel::python {

enum class SampleType { UInt8, UInt16, Float32 };

// The caller's pixels: height x width x channels samples of `type` at any byte strides
// (a slice or a transposed view as it lies in memory).
struct ImageView {
    const std::uint8_t* data = nullptr;
    SampleType type = SampleType::UInt8;
    std::int64_t height = 0, width = 0, channels = 0;
    std::int64_t strides[3] = {};  // bytes from one row, column and channel to the next
};

// The parameters as the call names them. Choice names compare without regard to case.
struct CallParameters {
    double radius = 0;
    std::string gainType = "exp";
    double gain = 2.5;
    std::string edge = "auto";
    std::string shape = "regular-hexagon";
};

// The largest side accepted, the frei0r filter's: far beyond any frame, and small enough
// that a row of the largest expanded result has a stride an int holds.
inline constexpr std::int64_t maxSide = std::int64_t{1} << 20;

// The render needs more memory than the machine has available: raised to Python as
// MemoryError, in the words the tool refuses a frame with.
class NotEnoughMemory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Picks the kernel family and the imaging primitives' path from the processor, once,
// before the first call (the module's import).
void chooseProcessorPath();

class LensBlurCall {
public:
    // Checks the parameters and the image, std::invalid_argument with a line that names
    // the argument, the value and what is allowed; then, before anything is allocated,
    // the memory the call will need (the copy, the result, the blur's own buffers)
    // against what the machine has available, NotEnoughMemory when it is more; then
    // copies the pixels as the host's codes. The caller keeps the pixels unchanged
    // meanwhile (it holds the interpreter).
    LensBlurCall(const ImageView& image, const CallParameters& parameters);

    // The result's extent: the image's, or grown by the blur's reach when the render
    // expands; 4 channels, or 3 for a 3-channel image whose result is opaque.
    std::int64_t resultHeight() const { return resultHeight_; }
    std::int64_t resultWidth() const { return resultWidth_; }
    std::int64_t resultChannels() const { return resultChannels_; }

    // Renders into `out`: resultHeight x resultWidth x resultChannels packed samples of
    // the image's type.
    void render(std::uint8_t* out) const;

private:
    template <class Pixel>
    void renderAs(Pixel* out) const;
    template <class Pixel>
    void copyCodes(const ImageView& image);
    // Sets the values, settings and result extent for a solid image or not, and returns
    // the bytes the call will need.
    std::uint64_t plan(const ImageView& image, bool solid);
    void checkMemory(const ImageView& image, std::uint64_t needed) const;

    SampleType type_;
    cv::Mat codes_;  // the layer: RGBA, the host's codes
    host::EffectParamValues values_;
    host::BlurSettings settings_;
    std::int64_t resultHeight_ = 0, resultWidth_ = 0, resultChannels_ = 4;
};

}  // namespace quobrel::python
