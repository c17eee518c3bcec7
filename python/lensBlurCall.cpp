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
#include <stdexcept>

#include "effectChoices.h"
#include "hostError.h"
#include "optionValues.h"
#include "outputExtent.h"
#include "processorFeatures.h"
#include "quobrel/blurMain.h"
#include "quobrel/edgeMode.h"
#include "sixteenBitCodes.h"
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
// codes above it and floats beyond 1 count as white).
template <class Pixel>
bool everyAlphaWhite(const cv::Mat& codes) {
    for (int y = 0; y < codes.rows; ++y) {
        const Pixel* row = codes.ptr<Pixel>(y);
        for (int x = 0; x < codes.cols; ++x) {
            if (row[4 * x + 3] < static_cast<Pixel>(maxValue<Pixel>())) return false;
        }
    }
    return true;
}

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
    switch (type_) {
        case SampleType::UInt8:
            codes_ = hostCodes<std::uint8_t>(image);
            values_.inputSolid = image.channels == 3 || everyAlphaWhite<std::uint8_t>(codes_);
            break;
        case SampleType::UInt16:
            codes_ = hostCodes<std::uint16_t>(image);
            values_.inputSolid = image.channels == 3 || everyAlphaWhite<std::uint16_t>(codes_);
            break;
        case SampleType::Float32:
            codes_ = hostCodes<float>(image);
            values_.inputSolid = image.channels == 3 || everyAlphaWhite<float>(codes_);
            break;
    }
    // As smart pre-render decides: Auto expands a layer with transparency, and the output
    // is declared opaque for a solid layer that is not expanded and whose Edge is not None.
    const bool expand = values_.edge == host::edgeExpand || (values_.edge == host::edgeAuto && !values_.inputSolid);
    values_.opaqueOutput = !expand && values_.inputSolid && values_.edge != host::edgeNone;
    try {
        settings_ = host::blurSettings(values_, fullResolution);
    } catch (const host::HostError& e) {
        throw std::logic_error("quobrel: the effect refused checked values: " + e.message);
    }
    const int e = settings_.edgeMode == EdgeMode::Expand ? settings_.radiusPixels : 0;
    resultWidth_ = image.width + host::expandedColumnGrowth(e);
    resultHeight_ = image.height + 2 * std::int64_t{host::expandedRowShift(e, settings_.regularHexagon)};
    // A 3-channel image keeps its 3 channels where the result is opaque; Expand and None
    // give transparent borders, which need the alpha.
    resultChannels_ = image.channels == 3 && values_.opaqueOutput ? 3 : 4;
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
    const cv::Mat blurred = host::cpuPathAtLoad() == CpuPath::Avx2Fma
                                ? blurOnPath<CpuPath::Avx2Fma, Pixel>(codes_, settings_, opaque, target, rowBytes)
                                : blurOnPath<CpuPath::Baseline, Pixel>(codes_, settings_, opaque, target, rowBytes);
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
