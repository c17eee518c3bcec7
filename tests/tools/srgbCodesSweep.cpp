// The 8-bit sRGB decode and encode (colour/srgbCodes.h) against OpenImageIO's conversion
// and the sRGB curve in long double, over every code and every float from 0 to 1: the
// measurement behind the tolerances of tests/colour/srgbCodesAgainstOpenImageIOTest. Run
// by hand (about a minute and a half on one core), not a test.
#include <OpenImageIO/color.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "srgbCodes.h"
#include "support/referenceSrgb.h"

namespace {

using namespace quobrel::colour;
using quobrel::testsupport::linearFromSrgb;
using quobrel::testsupport::srgbCodeOf;
using quobrel::testsupport::srgbFromLinear;

// Float steps between two positive floats.
long steps(float a, float b) {
    // Bit patterns of positive floats rise in the same order as their values, so their difference
    // counts the floats between: 1.0f and the next float above give 1. The casts to long come
    // before the subtraction so that a smaller `a` gives a negative difference, not a wrapped
    // unsigned one.
    return std::abs(static_cast<long>(std::bit_cast<std::uint32_t>(a)) - static_cast<long>(std::bit_cast<std::uint32_t>(b)));
}

// The red channels of RGBA pixels through `p`, in place.
void convertRed(const OIIO::ColorProcessorHandle& p, std::vector<float>& rgba) {
    const long n = static_cast<long>(rgba.size() / 4);
    // One row of n pixels with three channels converted; the four-float pixel stride steps over
    // alpha.
    p->apply(rgba.data(), static_cast<int>(n), 1, 3, sizeof(float), 4 * sizeof(float), 4 * sizeof(float) * n);
}

void decodes(const OIIO::ColorConfig& config) {
    std::vector<float> theirs(256 * 4, 0.0f);
    for (int k = 0; k < 256; ++k) theirs[k * 4] = static_cast<float>(k) / 255.0f;
    convertRed(config.createColorProcessor("sRGB", "linear"), theirs);
    double worstError = 0;
    long worstSteps = 0, oursSteps = 0;
    int worstCode = 0;
    // Code 0 is left out: its exact value is 0, which the relative error would divide by.
    for (int k = 1; k < 256; ++k) {
        const long double exact = linearFromSrgb(k / 255.0L);
        const float nearest = static_cast<float>(exact);
        const double error = static_cast<double>(std::abs(theirs[k * 4] - exact) / exact);
        if (error > worstError) worstError = error, worstCode = k;
        worstSteps = std::max(worstSteps, steps(theirs[k * 4], nearest));
        // Both decodes are measured from the same rounded long double value, so 0 steps means the
        // nearest float itself.
        oursSteps = std::max(oursSteps, steps(srgbCodeToLinear()[k], nearest));
    }
    std::printf("decode: OpenImageIO within %.3g of the value (code %d), up to %ld float steps from the nearest float;"
                " the table up to %ld\n", worstError, worstCode, worstSteps, oursSteps);
}

void encodes(const OIIO::ColorConfig& config) {
    const OIIO::ColorProcessorHandle p = config.createColorProcessor("linear", "sRGB");
    // As patterns ascend with the values, counting from 0 to this one visits each float from 0 to
    // 1 once.
    const std::uint32_t one = std::bit_cast<std::uint32_t>(1.0f);
    long floats = 0, theirsDiffer = 0, oursDiffer = 0;
    double worstError = 0;
    std::set<int> halves;
    // A block of 65536 pixels takes 1 MiB, where the whole range at once would take about 17 GB.
    constexpr std::uint32_t block = 1 << 16;
    std::vector<float> rgba;
    for (std::uint32_t first = 0; first <= one; first += block) {
        // The pattern of 1.0f is a multiple of the block, so the last block is cut to that single
        // float.
        const std::uint32_t last = std::min(one, first + block - 1);
        rgba.assign(std::size_t{last - first + 1} * 4, 0.0f);
        for (std::uint32_t b = first; b <= last; ++b) rgba[std::size_t{b - first} * 4] = std::bit_cast<float>(b);
        convertRed(p, rgba);
        for (std::uint32_t b = first; b <= last; ++b) {
            const float v = std::bit_cast<float>(b), encoded = rgba[std::size_t{b - first} * 4];
            const int exact = srgbCodeOf(v), theirs = code8(encoded);
            ++floats;
            if (srgbCodeOfLinear(v) != exact) ++oursDiffer;
            // The lower code names the boundary: 12 against 13 is filed under 12, and the set
            // counts it once however many floats differ there.
            if (theirs != exact) ++theirsDiffer, halves.insert(std::min(theirs, exact));
            const long double curve = srgbFromLinear(v);
            // Near 0 a relative error says little about the code, and at 0 it would divide by
            // zero.
            if (curve >= 0.5L / 255) worstError = std::max(worstError, static_cast<double>(std::abs(encoded - curve) / curve));
        }
    }
    std::printf("encode: of the %ld floats from 0 to 1, %ld take another code through OpenImageIO (at %zu of the 255"
                " half codes), %ld through srgbCodeOfLinear; OpenImageIO within %.3g of the value from half"
                " a code up\n",
                floats, theirsDiffer, halves.size(), oursDiffer, worstError);

    // Values spread evenly, as a render's are more than the floats are.
    constexpr int gridSteps = 1 << 24;
    rgba.assign(std::size_t{gridSteps + 1} * 4, 0.0f);
    // Exact in float: integers up to 2^24 are, and dividing by a power of two changes only the
    // exponent.
    for (int i = 0; i <= gridSteps; ++i) rgba[std::size_t(i) * 4] = static_cast<float>(i) / gridSteps;
    // convertRed overwrites its input, so the linear values are kept for srgbCodeOfLinear.
    const std::vector<float> grid = rgba;
    convertRed(p, rgba);
    long gridDiffer = 0;
    // Here the two encoders are compared with each other, not with the long double curve; each
    // mismatch adds 1.
    for (int i = 0; i <= gridSteps; ++i) gridDiffer += code8(rgba[std::size_t(i) * 4]) != srgbCodeOfLinear(grid[std::size_t(i) * 4]);
    std::printf("encode: of the %d values i / 2^24, %ld take another code through OpenImageIO\n", gridSteps + 1, gridDiffer);
}

}  // namespace

int main() {
    const OIIO::ColorConfig config;
    decodes(config);
    encodes(config);
    return 0;
}
