// The render of a lens_blur call. The parameters become the effect's values through the
// tool's own checks and choice names (quobrel_cli_values) and from there follow the
// effect's rules (blurSettings: the radius in 1/256-pixel steps and its shape scale, the
// gain's ramp and clamps, Auto's edge mode), as the frei0r filter's frames do. The image
// is a layer rendered as After Effects' smart render renders it: its opacity decides
// what Auto means and whether the output is declared opaque, and an expanding render
// returns the whole grown result, as `quobrel render` writes it.
//
// The blur library knows the hosts' ARGB and BGRA orders; RGBA has its alpha where BGRA
// does and the colours differ only in name, and every colour channel goes through the
// same curve and blur, so the BGRA instances render RGBA unchanged (as in the filter).
#include "lensBlurCall.h"

#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>

#include "effectChoices.h"
#include "hostError.h"
#include "extentRules.h"
#include "optionValues.h"
#include "processorFeatures.h"
#include "quobrel/blurExtent.h"
#include "quobrel/blurMain.h"
#include "quobrel/edgeMode.h"
#include "sixteenBitCodes.h"
#include "systemMemory.h"
#include "toolErrors.h"

namespace quobrel::python {

namespace {

// Arrays come at the resolution they are; there is no downsampling.
constexpr PF_RationalScale fullResolution{1, 1};

std::once_flag processorChoice;

host::EffectParamValues checkedValues(const CallParameters& p) {
    host::EffectParamValues v;
    try {
        v.radius = host::fixedFromValue(cli::checkNumber("radius", p.radius, 0, host::radiusValidMax / double{host::fixedOne}));
        v.gainType = cli::parseChoice("gain_type", p.gainType, cli::gainTypeChoices);
        v.gain = host::fixedFromValue(cli::checkNumber("gain", p.gain, 0, host::gainValidMax / double{host::fixedOne}));
        v.edge = cli::parseChoice("edge", p.edge, cli::edgeChoices);
        v.shape = cli::parseChoice("shape", p.shape, cli::shapeChoices);
    } catch (const cli::UsageError& e) {
        throw std::invalid_argument(e.what());
    }
    return v;
}

std::string shapeText(const ImageView& image) {
    return "(" + std::to_string(image.height) + ", " + std::to_string(image.width) + ", " + std::to_string(image.channels) + ")";
}

void checkImage(const ImageView& image) {
    if (image.channels != 3 && image.channels != 4) {
        throw std::invalid_argument("image: shape " + shapeText(image) + " has " + std::to_string(image.channels) +
                                    " channels; give 3 (RGB, opaque) or 4 (RGBA, straight alpha)");
    }
    if (image.height < 1 || image.width < 1 || image.height > maxSide || image.width > maxSide) {
        throw std::invalid_argument("image: shape " + shapeText(image) + " has a side outside 1 to " +
                                    std::to_string(maxSide) + " pixels");
    }
}

// A sample as the caller holds it and as the host holds it: 16-bit file values 0 to
// 65535 and the host's codes 0 to 32768, mapped as the tool maps 16-bit files; 8-bit
// codes and floats as they are.
template <class Pixel>
Pixel hostCode(Pixel v) {
    if constexpr (sizeof(Pixel) == 2) return cli::hostCodeFromFile16(v);
    else return v;
}
template <class Pixel>
Pixel callerValue(Pixel c) {
    if constexpr (sizeof(Pixel) == 2) return cli::fileValueFromHostCode16(c);
    else return c;
}

// The layer as RGBA codes; a 3-channel image is opaque. Samples are read by memcpy: an
// array's items need not lie on their own alignment.
template <class Pixel>
cv::Mat hostCodes(const ImageView& image) {
    cv::Mat codes(static_cast<int>(image.height), static_cast<int>(image.width), cvType<Pixel>());
    const Pixel white = static_cast<Pixel>(maxValue<Pixel>());
    for (int y = 0; y < codes.rows; ++y) {
        Pixel* row = codes.ptr<Pixel>(y);
        const std::uint8_t* line = image.data + y * image.strides[0];
        for (int x = 0; x < codes.cols; ++x) {
            const std::uint8_t* pixel = line + x * image.strides[1];
            for (int c = 0; c < image.channels; ++c) {
                Pixel v;
                std::memcpy(&v, pixel + c * image.strides[2], sizeof v);
                row[4 * x + c] = hostCode(v);
            }
            if (image.channels == 3) row[4 * x + 3] = white;
        }
    }
    return codes;
}

// Solid as the tool's host reports a layer: every alpha at the depth's white (16-bit
// codes above it and floats beyond 1 count as white). Read from the caller's samples, so
// that the render's size, and the memory it needs, are known before anything is copied.
template <class Pixel>
bool everyAlphaWhite(const ImageView& image) {
    if (image.channels == 3) return true;
    for (std::int64_t y = 0; y < image.height; ++y) {
        const std::uint8_t* line = image.data + y * image.strides[0] + 3 * image.strides[2];
        for (std::int64_t x = 0; x < image.width; ++x) {
            Pixel v;
            std::memcpy(&v, line + x * image.strides[1], sizeof v);
            if (hostCode(v) < static_cast<Pixel>(maxValue<Pixel>())) return false;
        }
    }
    return true;
}

std::size_t sampleBytes(SampleType type) { return type == SampleType::UInt8 ? 1 : type == SampleType::UInt16 ? 2 : 4; }

int depthOf(SampleType type) { return type == SampleType::UInt8 ? 8 : type == SampleType::UInt16 ? 16 : 32; }

template <CpuPath path, class Pixel>
cv::Mat blurOnPath(const cv::Mat& in, const host::BlurSettings& s, bool opaque, std::uint8_t* out, int rowBytes) {
    return opaque ? lensBlur<path, PixelOrder::BGRA, Pixel, true>(in, s.radius, s.edgeMode, s.gainMode, s.gain,
                                                                  s.regularHexagon, out, rowBytes)
                  : lensBlur<path, PixelOrder::BGRA, Pixel, false>(in, s.radius, s.edgeMode, s.gainMode, s.gain,
                                                                   s.regularHexagon, out, rowBytes);
}

// RGBA codes into the caller's samples, all four channels or the colours alone.
template <class Pixel>
void writeOut(const cv::Mat& codes, int channels, Pixel* out) {
    for (int y = 0; y < codes.rows; ++y) {
        const Pixel* row = codes.ptr<Pixel>(y);
        Pixel* line = out + static_cast<std::size_t>(y) * codes.cols * channels;
        for (int x = 0; x < codes.cols; ++x) {
            for (int c = 0; c < channels; ++c) line[x * channels + c] = callerValue(row[4 * x + c]);
        }
    }
}

}  // namespace

void chooseProcessorPath() { std::call_once(processorChoice, [] { host::initialiseImagingPrimitives(); }); }

LensBlurCall::LensBlurCall(const ImageView& image, const CallParameters& parameters) : type_(image.type) {
    values_ = checkedValues(parameters);
    checkImage(image);
    // Whether the image is solid decides what Auto renders, and so what the render needs;
    // a scan of a huge image's alpha takes a while, so an image too large either way is
    // refused before it.
    const std::uint64_t solidNeed = plan(image, true), openNeed = plan(image, false);
    checkMemory(image, std::min(solidNeed, openNeed));
    bool solid = false;
    switch (type_) {
        case SampleType::UInt8: solid = everyAlphaWhite<std::uint8_t>(image); break;
        case SampleType::UInt16: solid = everyAlphaWhite<std::uint16_t>(image); break;
        case SampleType::Float32: solid = everyAlphaWhite<float>(image); break;
    }
    checkMemory(image, plan(image, solid));
    switch (type_) {
        case SampleType::UInt8: copyCodes<std::uint8_t>(image); break;
        case SampleType::UInt16: copyCodes<std::uint16_t>(image); break;
        case SampleType::Float32: copyCodes<float>(image); break;
    }
}

std::uint64_t LensBlurCall::plan(const ImageView& image, bool solid) {
    host::decideLayerOpacity(values_, solid);
    try {
        settings_ = host::blurSettings(values_, fullResolution);
    } catch (const host::HostError& e) {
        throw std::logic_error("quobrel: the effect refused checked values: " + e.message);
    }
    const int e = settings_.edgeMode == EdgeMode::Expand ? settings_.radiusPixels : 0;
    resultWidth_ = image.width + expandedColumnsFor(e);
    resultHeight_ = image.height + 2 * std::int64_t{host::expandedRowShift(e, settings_.regularHexagon)};
    // A 3-channel image keeps its 3 channels where the result is opaque; Expand and None
    // give transparent borders, which need the alpha.
    resultChannels_ = image.channels == 3 && values_.opaqueOutput ? 3 : 4;

    // The copy of the pixels, the result array, the 3-channel result's own buffer, and
    // the blur's working buffers: what the call holds at once. A blur instance that
    // rendered a larger image before already holds its part, so this is the most it adds.
    const double sample = static_cast<double>(sampleBytes(type_));
    const double pixels = static_cast<double>(image.height) * static_cast<double>(image.width);
    const double results = static_cast<double>(resultHeight_) * static_cast<double>(resultWidth_);
    const double own = pixels * 4 * sample + results * static_cast<double>(resultChannels_) * sample +
                       (resultChannels_ == 3 && !settings_.hostCopy ? results * 4 * sample : 0);
    const std::uint64_t blur = host::blurMemoryBytes(values_, fullResolution, image.height, image.width, depthOf(type_));
    return cli::saturatedBytes(own + static_cast<double>(blur));
}

void LensBlurCall::checkMemory(const ImageView& image, std::uint64_t needed) const {
    const std::optional<std::uint64_t> available = cli::availableMemory();
    if (available && needed > *available) {
        throw NotEnoughMemory("image: is " + cli::tooLargeText(image.width, image.height, needed, *available));
    }
}

// Allocation can still fail where the system cannot say what it has: in the same words.
template <class Pixel>
void LensBlurCall::copyCodes(const ImageView& image) {
    try {
        codes_ = hostCodes<Pixel>(image);
    } catch (const std::bad_alloc&) {
        throw NotEnoughMemory("image: is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                              " pixels, more than the memory left can copy; crop or scale the image down first");
    } catch (const cv::Exception& e) {
        if (e.code != cv::Error::StsNoMem) throw;
        throw NotEnoughMemory("image: is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                              " pixels, more than the memory left can copy; crop or scale the image down first");
    }
}

void LensBlurCall::render(std::uint8_t* out) const {
    switch (type_) {
        case SampleType::UInt8: renderAs(reinterpret_cast<std::uint8_t*>(out)); break;
        case SampleType::UInt16: renderAs(reinterpret_cast<std::uint16_t*>(out)); break;
        case SampleType::Float32: renderAs(reinterpret_cast<float*>(out)); break;
    }
}

template <class Pixel>
void LensBlurCall::renderAs(Pixel* out) const {
    if (settings_.hostCopy) {  // what the host's copy gives: the layer itself
        writeOut(codes_, static_cast<int>(resultChannels_), out);
        return;
    }
    // The opaque instances fill a border; only Repeat, Mirror and Tile are declared so.
    const bool opaque = values_.opaqueOutput && fillsBorder(settings_.edgeMode);
    const int rowBytes = static_cast<int>(resultWidth_ * 4 * static_cast<std::int64_t>(sizeof(Pixel)));
    // Four channels: straight into the caller's array. Three: into a buffer of this
    // call's own (the blur instance's buffer is another call's as soon as this one ends).
    cv::Mat result;
    std::uint8_t* target = reinterpret_cast<std::uint8_t*>(out);
    if (resultChannels_ == 3) {
        result.create(static_cast<int>(resultHeight_), static_cast<int>(resultWidth_), cvType<Pixel>());
        target = result.data;
    }
    cv::Mat blurred;
    try {
        blurred = host::cpuPathAtLoad() == CpuPath::Avx2Fma
                      ? blurOnPath<CpuPath::Avx2Fma, Pixel>(codes_, settings_, opaque, target, rowBytes)
                      : blurOnPath<CpuPath::Baseline, Pixel>(codes_, settings_, opaque, target, rowBytes);
    } catch (const std::bad_alloc&) {
        throw NotEnoughMemory("image: the blur's buffers for this image at this radius need more memory than is left; "
                              "lower the radius or crop the image");
    }
    if (blurred.cols != resultWidth_ || blurred.rows != resultHeight_) {
        throw std::logic_error("quobrel: the blur's result is not the size its settings give");
    }
    if (resultChannels_ == 3) {
        writeOut(result, 3, out);
    } else if constexpr (sizeof(Pixel) == 2) {
        for (std::int64_t i = 0; i < resultWidth_ * resultHeight_ * 4; ++i) out[i] = callerValue(out[i]);
    }
}

}  // namespace quobrel::python
