// The 8-bit sRGB decode and encode that the tool and the frei0r filter share, against the
// sRGB transfer function in long double: the decode table is the nearest float of the
// curve at each code, and every float encodes to the nearest code of the curve.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "srgbCodes.h"
#include "support/referenceSrgb.h"

namespace {

using namespace quobrel::colour;
using quobrel::testsupport::linearFromSrgb;
using quobrel::testsupport::linearOfSrgbCode;
using quobrel::testsupport::rounded8;
using quobrel::testsupport::srgbCodeOf;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(SrgbCodes, TheTableIsTheNearestFloatOfTheCurveAtEachCode) {
    const std::array<float, 256>& table = srgbCodeToLinear();
    for (int k = 0; k < 256; ++k) EXPECT_EQ(table[k], linearOfSrgbCode(k)) << "code " << k;
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[255], 1.0f);
}

TEST(SrgbCodes, DecodesColoursThroughTheTableAndScalesAlpha) {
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
TEST(SrgbCodes, EveryCodeSurvivesTheRoundTrip) {
    std::vector<std::uint8_t> codes(256 * 4), back(256 * 4);
    for (int k = 0; k < 256; ++k) codes[k * 4] = codes[k * 4 + 1] = codes[k * 4 + 2] = codes[k * 4 + 3] = static_cast<std::uint8_t>(k);
    std::vector<float> linear(256 * 4);
    decodeSrgb8(codes.data(), 256, linear.data());
    encodeSrgb8(linear.data(), 256, back.data());
    EXPECT_EQ(back, codes);
}

// The 16 floats on either side of each half code, where the code steps. The encode is
// monotonic (EncodesADenseSweepToTheNearestCode), so with each step at its exact float
// every float from 0 to 1 has its nearest code.
TEST(SrgbCodes, StepsToTheNextCodeAtTheExactFloat) {
    for (int k = 0; k < 255; ++k) {
        SCOPED_TRACE("the half code above " + std::to_string(k));
        const float half = static_cast<float>(linearFromSrgb((k + 0.5L) / 255));
        float v = half;
        for (int i = 0; i < 16; ++i) v = std::nextafter(v, 0.0f);
        for (int i = 0; i < 32; ++i, v = std::nextafter(v, 1.0f)) {
            ASSERT_EQ(srgbCodeOfLinear(v), srgbCodeOf(v)) << v;
        }
    }
}

// Every 97th float from 0 to 1 (the small ones too), and a uniform grid of 2^20 steps as
// renders fill the range, against the curve, and never a smaller code for a larger value.
TEST(SrgbCodes, EncodesADenseSweepToTheNearestCode) {
    std::vector<float> sweep;
    for (std::uint32_t bits = 0; bits <= std::bit_cast<std::uint32_t>(1.0f); bits += 97) sweep.push_back(std::bit_cast<float>(bits));
    sweep.push_back(1.0f);
    std::vector<float> grid;
    for (int i = 0; i <= 1 << 20; ++i) grid.push_back(static_cast<float>(i) / (1 << 20));
    for (const std::vector<float>* values : {&sweep, &grid}) {
        int previous = 0;
        for (const float v : *values) {
            const int code = srgbCodeOfLinear(v);
            ASSERT_EQ(code, srgbCodeOf(v)) << v;
            ASSERT_GE(code, previous) << v;
            previous = code;
        }
        EXPECT_EQ(previous, 255);
    }
}

TEST(SrgbCodes, OutOfRangeIsBlackOrWhite) {
    const struct {
        float value;
        int code;
    } cases[] = {{0.0f, 0},   {-0.0f, 0},  {std::numeric_limits<float>::denorm_min(), 0}, {-1e-30f, 0}, {-0.5f, 0}, {-inf, 0},
                 {nan, 0},    {-nan, 0},   {1.0f, 255}, {std::nextafter(1.0f, 2.0f), 255}, {1.5f, 255}, {40.0f, 255},
                 {inf, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(srgbCodeOfLinear(c.value), c.code);
        const float pixel[4] = {c.value, c.value, c.value, c.value};
        std::uint8_t out[4];
        encodeSrgb8(pixel, 1, out);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(out[ch], c.code);
        EXPECT_EQ(out[3], c.code);  // alpha, rounded: the same ends
    }
}

// Colours through the curve, alpha rounded, in every pixel.
TEST(SrgbCodes, EncodesColoursThroughTheCurveAndRoundsAlpha) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-0.1f, 1.2f);
    std::vector<float> linear(4096 * 4);
    for (float& v : linear) v = value(random);
    std::vector<std::uint8_t> codes(linear.size());
    encodeSrgb8(linear.data(), 4096, codes.data());
    for (std::size_t i = 0; i < linear.size(); ++i) {
        SCOPED_TRACE(linear[i]);
        EXPECT_EQ(codes[i], i % 4 == 3 ? rounded8(linear[i]) : srgbCodeOf(linear[i]));
    }
}

// A crop of an encoded image is the encoded crop: the tool encodes the grown output of
// Expand, the filter the part of it over the frame.
TEST(SrgbCodes, APixelEncodesTheSameWhereverItLies) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-0.1f, 3.0f);
    const std::size_t pixels = 1021;
    std::vector<float> row(pixels * 4);
    for (float& v : row) v = value(random);
    std::vector<std::uint8_t> wholeCodes(pixels * 4), partCodes((pixels - 7) * 4);
    encodeSrgb8(row.data(), pixels, wholeCodes.data());
    encodeSrgb8(row.data() + 7 * 4, pixels - 7, partCodes.data());
    EXPECT_TRUE(std::equal(partCodes.begin(), partCodes.end(), wholeCodes.begin() + 7 * 4));
}

}  // namespace
