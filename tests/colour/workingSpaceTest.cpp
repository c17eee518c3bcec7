// The tool's conversions between colour spaces through OpenImageIO: a pixel converts the
// same wherever it lies, alpha stays, and an unknown space is named. The 8-bit sRGB codes
// have tests of their own (srgbCodesTest, srgbCodesAgainstOpenImageIOTest).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "workingSpace.h"

namespace {

using namespace quobrel::colour;

// A crop of a converted image is the converted crop: the tool encodes the grown output
// of Expand.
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
}

TEST(WorkingSpace, NamesAnUnknownColourSpace) {
    EXPECT_TRUE(knownSpace("sRGB"));
    EXPECT_TRUE(knownSpace("Linear"));
    EXPECT_FALSE(knownSpace("no such space"));
    float pixel[4] = {0.5f, 0.5f, 0.5f, 1};
    EXPECT_THROW(convertColours(pixel, 1, "no such space", linearSpace), std::invalid_argument);
}

}  // namespace
