/*
 * Applies OpenImageIO's colour processors to float and 8-bit RGBA buffers. Conversions get their
 * processor from processor(), which turns a null handle into an exception, while knownSpace
 * reports one as false. Decoding 8-bit sRGB reads a table filled through convertColours, and
 * encoding converts small copied blocks and rounds them with code8. The shared state is the
 * configuration and that table, both built on first use and constant afterwards.
 */
#include "workingSpace.h"

#include <OpenImageIO/color.h>
#include <OpenImageIO/strutil.h>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quobrel::colour {

namespace {

constexpr std::ptrdiff_t pixelBytes = 4 * sizeof(float);

// One configuration for the process: OpenImageIO builds it from $OCIO or its built-ins,
// and caches the processors it hands out.
const OIIO::ColorConfig& configuration() {
    static const OIIO::ColorConfig config;
    return config;
}

OIIO::ColorProcessorHandle processor(std::string_view from, std::string_view to) {
    OIIO::ColorProcessorHandle p = configuration().createColorProcessor(from, to);
    if (!p) {
        throw std::invalid_argument("OpenImageIO knows no conversion from the colour space '" + std::string(from) +
                                    "' to '" + std::string(to) + "'");
    }
    return p;
}

}  // namespace

bool knownSpace(std::string_view name) { return configuration().createColorProcessor(name, linearSpace) != nullptr; }

bool isLinear(std::string_view name) { return OIIO::Strutil::iequals(name, linearSpace); }

void convertColours(float* rgba, std::size_t pixels, std::string_view from, std::string_view to) {
    const OIIO::ColorProcessorHandle p = processor(from, to);
    // One row at a time, in rows an int counts.
    constexpr std::size_t rowPixels = 1 << 20;
    for (std::size_t first = 0; first < pixels; first += rowPixels) {
        const std::size_t n = std::min(rowPixels, pixels - first);
        // Three channels with a stride of four floats: the processor steps over alpha. The width
        // is an int, so 2,500,000 pixels go as rows of 1,048,576, 1,048,576 and 402,848.
        p->apply(rgba + first * 4, static_cast<int>(n), 1, 3, sizeof(float), pixelBytes,
                 pixelBytes * static_cast<std::ptrdiff_t>(n));
    }
}

const std::array<float, 256>& srgbCodeToLinear() {
    // Converts 256 grey pixels, one per code, in a single call and keeps the red result.
    // Initialising a local static is thread-safe, so concurrent first callers wait for one table.
    static const std::array<float, 256> table = [] {
        std::array<float, 256 * 4> codes{};
        for (int k = 0; k < 256; ++k) {
            for (int c = 0; c < 4; ++c) codes[k * 4 + c] = static_cast<float>(k) / 255.0f;
        }
        convertColours(codes.data(), 256, srgbSpace, linearSpace);
        std::array<float, 256> t{};
        for (int k = 0; k < 256; ++k) t[k] = codes[k * 4];
        return t;
    }();
    return table;
}

std::uint8_t code8(float v) {
    // Not-a-number is tested first because clamp would pass it on to lround, whose result is then
    // unspecified. Halves round up here: 0.5 gives 127.5 and so 128.
    return static_cast<std::uint8_t>(std::isnan(v) ? 0 : std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

std::uint16_t code16(float v) {
    return static_cast<std::uint16_t>(std::isnan(v) ? 0 : std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
}

void decodeSrgb8(const std::uint8_t* rgba, std::size_t pixels, float* out) {
    const std::array<float, 256>& linear = srgbCodeToLinear();
    for (std::size_t i = 0; i < pixels * 4; i += 4) {
        for (int c = 0; c < 3; ++c) out[i + c] = linear[rgba[i + c]];
        out[i + 3] = static_cast<float>(rgba[i + 3]) / 255.0f;
    }
}

void encodeSrgb8(const float* rgba, std::size_t pixels, std::uint8_t* out) {
    const OIIO::ColorProcessorHandle p = processor(linearSpace, srgbSpace);
    // OpenImageIO converts in place, so a block at a time is copied out of `rgba` first.
    constexpr std::size_t blockPixels = 256;
    float block[blockPixels * 4];
    for (std::size_t first = 0; first < pixels; first += blockPixels) {
        // The last block may be short: 300 pixels go as 256 and then 44.
        const std::size_t n = std::min(blockPixels, pixels - first);
        std::copy(rgba + first * 4, rgba + (first + n) * 4, block);
        p->apply(block, static_cast<int>(n), 1, 3, sizeof(float), pixelBytes, pixelBytes * static_cast<std::ptrdiff_t>(n));
        for (std::size_t i = 0; i < n * 4; ++i) out[first * 4 + i] = code8(block[i]);
    }
}

}  // namespace quobrel::colour
