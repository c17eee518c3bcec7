// The shared sRGB and linear-light conversions of the tool and the frei0r filter, against
// the sRGB transfer function (IEC 61966-2-1) in double precision, and the property the
// two rely on to agree exactly: a pixel converts the same wherever it lies. OpenImageIO's
// built-in curve uses a fast power function, good to about 1e-5 of the value.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "workingSpace.h"

namespace {

using namespace quobrel::colour;

double linearFromSrgb(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double srgbFromLinear(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

TEST(WorkingSpace, TheTableIsTheSrgbCurveOfEachCode) {
    const std::array<float, 256>& table = srgbCodeToLinear();
    for (int k = 0; k < 256; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(table[k], linearFromSrgb(k / 255.0), 2e-5 * linearFromSrgb(k / 255.0) + 1e-9);
    }
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_NEAR(table[255], 1.0f, 1e-6);
}

TEST(WorkingSpace, DecodesColoursThroughTheTableAndScalesAlpha) {
    const std::uint8_t rgba[] = {0, 25, 150, 0, 255, 128, 7, 64, 3, 200, 255, 255};
    float out[12];
    decodeSrgb8(rgba, 3, out);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        if (i % 4 == 3) EXPECT_EQ(out[i], rgba[i] / 255.0f);
        else EXPECT_EQ(out[i], srgbCodeToLinear()[rgba[i]]);
    }
}

// Every code comes back from linear light as itself, so a render that changes nothing
// (Radius 0) writes the frame it read; alpha is rounded, never converted.
TEST(WorkingSpace, EveryCodeSurvivesTheRoundTrip) {
    std::vector<std::uint8_t> codes(256 * 4), back(256 * 4);
    for (int k = 0; k < 256; ++k) codes[k * 4] = codes[k * 4 + 1] = codes[k * 4 + 2] = codes[k * 4 + 3] = static_cast<std::uint8_t>(k);
    std::vector<float> linear(256 * 4);
    decodeSrgb8(codes.data(), 256, linear.data());
    encodeSrgb8(linear.data(), 256, back.data());
    EXPECT_EQ(back, codes);
}

// The encode against the curve in double, rounded: equal but within the fast power's
// error of a half code, where OpenImageIO may fall either way. Out of range: black and
// white.
TEST(WorkingSpace, EncodesToTheNearestCode) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> linear;
    for (int i = 0; i < 4000; ++i) linear.push_back(std::pow(unit(random), 2.0f));
    for (const float v : {-0.5f, -0.0f, 1.0f, 1.5f, 40.0f}) linear.push_back(v);
    while (linear.size() % 4 != 0) linear.push_back(0.25f);
    std::vector<std::uint8_t> codes(linear.size());
    encodeSrgb8(linear.data(), linear.size() / 4, codes.data());
    for (std::size_t i = 0; i < linear.size(); ++i) {
        SCOPED_TRACE(linear[i]);
        const double v = linear[i];
        double expected = i % 4 == 3 ? v : srgbFromLinear(std::clamp(v, 0.0, 1.0));
        expected = std::clamp(expected, 0.0, 1.0) * 255;
        if (std::abs(expected - std::floor(expected) - 0.5) < 2e-5 * expected + 1e-4) continue;
        EXPECT_EQ(codes[i], std::lround(expected));
    }
}

// A crop of a converted image is the converted crop: the tool encodes the grown output
// of Expand, the filter the part of it over the frame.
TEST(WorkingSpace, APixelConvertsTheSameWhereverItLies) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-0.1f, 3.0f);
    const std::size_t pixels = 1021;
    std::vector<float> row(pixels * 4);
    for (float& v : row) v = value(random);
    for (const auto& [from, to] : {std::pair{srgbSpace, linearSpace}, std::pair{linearSpace, srgbSpace}}) {
        SCOPED_TRACE(std::string(from) + " to " + to);
        std::vector<float> whole = row;
        convertColours(whole.data(), pixels, from, to);
        for (std::size_t first : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{517}}) {
            std::vector<float> part(row.begin() + first * 4, row.end());
            convertColours(part.data(), pixels - first, from, to);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + first * 4)) << "from pixel " << first;
        }
        for (std::size_t i = 0; i < pixels; ++i) EXPECT_EQ(whole[i * 4 + 3], row[i * 4 + 3]) << "alpha of pixel " << i;
    }
    std::vector<std::uint8_t> wholeCodes(pixels * 4), partCodes((pixels - 7) * 4);
    encodeSrgb8(row.data(), pixels, wholeCodes.data());
    encodeSrgb8(row.data() + 7 * 4, pixels - 7, partCodes.data());
    EXPECT_TRUE(std::equal(partCodes.begin(), partCodes.end(), wholeCodes.begin() + 7 * 4));
}

TEST(WorkingSpace, NamesAnUnknownColourSpace) {
    EXPECT_TRUE(knownSpace("sRGB"));
    EXPECT_TRUE(knownSpace("Linear"));
    EXPECT_FALSE(knownSpace("no such space"));
    float pixel[4] = {0.5f, 0.5f, 0.5f, 1};
    EXPECT_THROW(convertColours(pixel, 1, "no such space", linearSpace), std::invalid_argument);
}

}  // namespace
