#include "workingSpace.h"

#include <OpenImageIO/color.h>
#include <OpenImageIO/strutil.h>
#include <algorithm>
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

}  // namespace quobrel::colour
