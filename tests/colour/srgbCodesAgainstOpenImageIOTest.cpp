// The 8-bit sRGB decode and encode, made from the sRGB curve in double precision, against
// OpenImageIO's conversion (ImageBufAlgo::colorconvert), which the tool uses for its other
// depths and spaces. OpenImageIO's built-in curve uses a fast power function: its decode
// of a code is within 1.3e-5 of the value (up to 109 float steps), its encode within
// 2.4e-5 (tests/tools/srgbCodesSweep). So the two decodes agree to that error, and the
// encodes to the code except where the exact curve and OpenImageIO's fall on either side
// of a half code; there the exact curve's code is the nearest one.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "srgbCodes.h"
#include "support/imageColourConversion.h"
#include "support/referenceSrgb.h"

namespace {

using namespace quobrel::colour;
using quobrel::testsupport::colourConverted;
using quobrel::testsupport::linearFromSrgb;
using quobrel::testsupport::srgbFromLinear;

// OpenImageIO's curve against the exact one, as a fraction of the value.
constexpr double decodeError = 1.5e-5, encodeError = 2.5e-5;

// The values as the red channel of one row of RGBA pixels, through OpenImageIO.
std::vector<float> openImageIoConverted(const std::vector<float>& values, const char* from, const char* to) {
    cv::Mat rgba(1, static_cast<int>(values.size()), CV_32FC4, cv::Scalar::all(0));
    for (std::size_t i = 0; i < values.size(); ++i) rgba.at<cv::Vec4f>(0, static_cast<int>(i))[0] = values[i];
    const cv::Mat converted = colourConverted(rgba, from, to);
    std::vector<float> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = converted.at<cv::Vec4f>(0, static_cast<int>(i))[0];
    return out;
}

TEST(SrgbCodesAgainstOpenImageIO, DecodesEveryCodeWithinItsErrorAndNearerTheCurve) {
    std::vector<float> codes;
    for (int k = 0; k < 256; ++k) codes.push_back(static_cast<float>(k) / 255.0f);
    const std::vector<float> theirs = openImageIoConverted(codes, "sRGB", "linear");
    const std::array<float, 256>& ours = srgbCodeToLinear();
    for (int k = 0; k < 256; ++k) {
        SCOPED_TRACE("code " + std::to_string(k));
        const long double exact = linearFromSrgb(k / 255.0L);
        EXPECT_NEAR(ours[k], theirs[k], decodeError * exact);
        EXPECT_LE(std::abs(ours[k] - exact), std::abs(theirs[k] - exact));
    }
}

TEST(SrgbCodesAgainstOpenImageIO, EncodesToItsCodeExceptWhereTheCurvesStraddleAHalfCode) {
    // The 1024 floats on either side of each half code, where OpenImageIO's error can move
    // a value across it; a uniform grid; black, white and beyond. Not-a-number is black
    // (SrgbCodes.OutOfRangeIsBlackOrWhite), as code8 rounds it: OpenImageIO's fast power
    // turns it into a huge number (1.4e16 in OpenImageIO 2.4), which rounds to white.
    std::vector<float> values;
    for (int k = 0; k < 255; ++k) {
        float v = static_cast<float>(linearFromSrgb((k + 0.5L) / 255));
        for (int i = 0; i < 1024; ++i) v = std::nextafter(v, 0.0f);
        for (int i = 0; i <= 2048; ++i, v = std::nextafter(v, 1.0f)) values.push_back(v);
    }
    for (int i = 0; i <= 1 << 16; ++i) values.push_back(static_cast<float>(i) / (1 << 16));
    for (const float v : {0.0f, -0.0f, -1e-30f, -0.5f, 1.0f, std::nextafter(1.0f, 2.0f), 1.5f, 40.0f}) values.push_back(v);
    const std::vector<float> theirs = openImageIoConverted(values, "linear", "sRGB");
    int straddles = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        const int ours = srgbCodeOfLinear(v), theirCode = code8(theirs[i]);
        if (ours == theirCode) continue;
        SCOPED_TRACE(v);
        ++straddles;
        ASSERT_EQ(std::abs(ours - theirCode), 1);
        const long double exact = srgbFromLinear(v) * 255, half = std::min(ours, theirCode) + 0.5L;
        EXPECT_LE(std::abs(exact - half), encodeError * exact);
    }
    RecordProperty("straddles", straddles);
}

}  // namespace
