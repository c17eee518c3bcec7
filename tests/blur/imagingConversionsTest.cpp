// Channel split and interleave, the cleaned split of floats, and the conversions between
// codes and floats.

#include "imaging/imagingChannels.h"
#include "imaging/imagingConversions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "support/guardedPlane.h"

namespace quobrel {
namespace {

using testsupport::GuardedPlane;
using testsupport::sameBits;

// Widths around the vector groups of the plain loops (4, 8 or 16 elements).
const int testWidths[] = {1, 5, 8, 15, 16, 17, 33};

// ---- split and interleave ----

template <class T>
T randomElement(std::mt19937& generator) {
    // One 32-bit draw serves any type. For a float its bits are taken as they are, which brings in
    // infinities and denormals as well; the integer types keep the low 8 or 16 bits.
    if constexpr (std::is_same_v<T, float>)
        return std::bit_cast<float>(static_cast<std::uint32_t>(generator()));  // any bits, NaNs included
    else
        return static_cast<T>(generator());
}

// The fixture holds no state. It exists so that the typed tests below are compiled and run once
// per element type.
template <class T>
class ChannelTest : public ::testing::Test {};
using ElementTypes = ::testing::Types<std::uint8_t, std::uint16_t, float>;
TYPED_TEST_SUITE(ChannelTest, ElementTypes);

template <class T>
bool sameElement(T a, T b) {
    // Random floats include not-a-numbers, which `==` would report as different even after an
    // exact copy, and `==` would also let -0 pass for +0.
    if constexpr (std::is_same_v<T, float>)
        return sameBits(a, b);
    else
        return a == b;
}

TYPED_TEST(ChannelTest, SplitThenInterleaveMovesEveryChannelExactly) {
    using T = TypeParam;
    std::mt19937 generator(7);
    for (int width : testWidths) {
        constexpr int rows = 3;
        // The plane's width counts elements, not pixels: a pixel has four neighbouring elements,
        // so channel k of pixel x is element 4 * x + k, for example element 11 for channel 3 of
        // pixel 2.
        GuardedPlane<T> source(rows, 4 * width, 5);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < 4 * width; ++x) source.at(y, x) = randomElement<T>(generator);

        std::vector<GuardedPlane<T>> planes;
        for (int k = 0; k < 4; ++k) planes.emplace_back(rows, width, 3);
        // The pointers are taken once all four planes are in the vector, because adding a plane
        // may move the earlier ones.
        T* const planeData[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
        imaging::splitChannels(source.data(), source.strideBytes(), planeData, planes[0].strideBytes(), width, rows);
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(planes[k].guardsIntact()) << "plane " << k << ", width " << width;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_TRUE(sameElement(planes[k].at(y, x), source.at(y, 4 * x + k))) << k << ": " << y << ", " << x;
        }

        // The planes just checked are put together again. As they are known to hold the right
        // channels by now, a difference from the source at this point comes from the interleaving.
        GuardedPlane<T> result(rows, 4 * width, 2);
        const T* const constPlanes[4] = {planeData[0], planeData[1], planeData[2], planeData[3]};
        imaging::interleaveChannels(constPlanes, planes[0].strideBytes(), result.data(), result.strideBytes(), width,
                                    rows);
        EXPECT_TRUE(result.guardsIntact()) << "width " << width;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < 4 * width; ++x) ASSERT_TRUE(sameElement(result.at(y, x), source.at(y, x)));
    }
}

// Every float bit pattern class against the plain rule: a not-a-number becomes +0, any
// other value is clamped to its channel's bounds and keeps its bits within them.
TEST(CleanedSplit, ClampsEachChannelAndZeroesNotANumbers) {
    const float inf = std::numeric_limits<float>::infinity();
    // The bounds differ per channel, so mixed-up channels show. Channel 3 is open on both sides
    // and lets infinities through. In channel 1 a -0 is not less than the lower bound 0, so it has
    // to keep its sign bit.
    const imaging::ChannelBounds bounds{{-1e30f, 0.0f, -2.0f, -inf}, {1e30f, 1.0f, 3.5f, inf}};
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                              std::bit_cast<float>(0x7f800001u), inf, -inf, 0.0f, -0.0f, 1.0f, -1.0f, 3.5f,
                              std::nextafter(3.5f, inf), 1e30f, -1e30f, 1e38f, -1e38f, 0x1p-149f, -0x1p-149f};
    std::mt19937 generator(11);
    for (int width : testWidths) {
        constexpr int rows = 3;
        GuardedPlane<float> source(rows, 4 * width, 5);
        // The count runs on over the rows and starts again at each width. Every third element is a
        // special value, and as 3 and 4 have no common factor the specials move through the
        // channels: elements 0, 3, 6 and 9 belong to channels 0, 3, 2 and 1. At width 17 the 204
        // elements hold 68 specials, just enough for each of the 17 to meet each channel.
        int i = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < 4 * width; ++x, ++i)
                source.at(y, x) = i % 3 == 0 ? specials[i / 3 % std::size(specials)] : randomElement<float>(generator);
        std::vector<GuardedPlane<float>> planes;
        for (int k = 0; k < 4; ++k) planes.emplace_back(rows, width, 3);
        float* const planeData[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
        imaging::splitChannelsCleaned(source.data(), source.strideBytes(), planeData, planes[0].strideBytes(), width,
                                      rows, bounds);
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(planes[k].guardsIntact()) << "plane " << k << ", width " << width;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x) {
                    const float v = source.at(y, 4 * x + k);
                    // The not-a-number test has to come first: such a value fails both comparisons
                    // and would otherwise fall through to the last branch unchanged.
                    const float expected = std::isnan(v)               ? 0.0f
                                           : v < bounds.lower[k]       ? bounds.lower[k]
                                           : v > bounds.upper[k]       ? bounds.upper[k]
                                                                       : v;
                    ASSERT_TRUE(sameBits(planes[k].at(y, x), expected)) << k << ": " << y << ", " << x << ": " << v;
                }
        }
    }
}

// ---- codes to floats ----

// Every code of the type once, as a plane of `rows` rows.
template <class Code>
GuardedPlane<Code> allCodes(int rows) {
    // This is 256 or 65536. `rows` has to divide it, or the plane would be too small for the last
    // codes.
    constexpr int count = 1 << (8 * sizeof(Code));
    GuardedPlane<Code> plane(rows, count / rows);
    // The codes run row by row: with 8-bit codes in 4 rows of 64, code 70 stands in row 1, column
    // 6.
    for (int i = 0; i < count; ++i) plane.at(i / plane.width(), i % plane.width()) = static_cast<Code>(i);
    return plane;
}

template <class Code>
class CodeTest : public ::testing::Test {};
using CodeTypes = ::testing::Types<std::uint8_t, std::uint16_t>;
TYPED_TEST_SUITE(CodeTest, CodeTypes);

TYPED_TEST(CodeTest, ConvertToFloatGivesTheCodeForEveryCode) {
    const GuardedPlane<TypeParam> codes = allCodes<TypeParam>(4);
    GuardedPlane<float> floats(codes.rows(), codes.width());
    imaging::convertToFloat(codes.data(), codes.strideBytes(), floats.data(), floats.strideBytes(), codes.width(),
                            codes.rows());
    EXPECT_TRUE(floats.guardsIntact());
    // The comparison can be exact because a float holds integers up to 2^24 without rounding, far
    // above 65535.
    for (int y = 0; y < codes.rows(); ++y)
        for (int x = 0; x < codes.width(); ++x) ASSERT_EQ(floats.at(y, x), static_cast<double>(codes.at(y, x)));
}

TYPED_TEST(CodeTest, LookUpReadsTheEntryOfTheWholeCode) {
    // Using all the codes reaches the whole table. A 16-bit lookup that dropped the high byte
    // would read entry 1 for code 257.
    const GuardedPlane<TypeParam> codes = allCodes<TypeParam>(4);
    // Entries with distinct, arbitrary bits (not-a-number patterns included).
    std::vector<float> table(std::size_t{1} << (8 * sizeof(TypeParam)));
    std::mt19937 generator(11);
    for (float& entry : table) entry = std::bit_cast<float>(static_cast<std::uint32_t>(generator()));
    GuardedPlane<float> floats(codes.rows(), codes.width());
    imaging::lookUp(codes.data(), codes.strideBytes(), floats.data(), floats.strideBytes(), codes.width(),
                    codes.rows(), table.data());
    EXPECT_TRUE(floats.guardsIntact());
    for (int y = 0; y < codes.rows(); ++y)
        for (int x = 0; x < codes.width(); ++x) ASSERT_TRUE(sameBits(floats.at(y, x), table[codes.at(y, x)]));
}

TYPED_TEST(CodeTest, LookUpChannelsSplitsAndLooksUpInOnePass) {
    using Code = TypeParam;
    std::mt19937 generator(13);
    // Three tables serve four channels, because channel 2 goes without one; channel 3 therefore
    // uses the table at index 2.
    std::vector<std::vector<float>> tables(3, std::vector<float>(std::size_t{1} << (8 * sizeof(Code))));
    for (auto& table : tables)
        for (float& entry : table) entry = std::bit_cast<float>(static_cast<std::uint32_t>(generator()));
    for (int width : testWidths) {
        constexpr int rows = 3;
        GuardedPlane<Code> source(rows, 4 * width, 5);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < 4 * width; ++x) source.at(y, x) = static_cast<Code>(generator());
        std::vector<GuardedPlane<float>> planes;
        for (int k = 0; k < 4; ++k) planes.emplace_back(rows, width, 3);
        float* const planeData[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
        // Channel 2 has no table: its plane stays untouched.
        const float* const channelTables[4] = {tables[0].data(), tables[1].data(), nullptr, tables[2].data()};
        imaging::lookUpChannels(source.data(), source.strideBytes(), planeData, planes[0].strideBytes(), width, rows,
                                channelTables);
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(planes[k].guardsIntact()) << "plane " << k << ", width " << width;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x) {
                    // The test itself writes nothing to plane 2, so the expected pattern is what
                    // the plane holds from its construction. This branch also keeps the null table
                    // from being read in the other one.
                    if (k == 2) ASSERT_EQ(std::bit_cast<std::uint32_t>(planes[k].at(y, x)), 0xA5A5A5A5u);
                    else ASSERT_TRUE(sameBits(planes[k].at(y, x), channelTables[k][source.at(y, 4 * x + k)]));
                }
        }
    }
}

// ---- floats to codes ----

TYPED_TEST(CodeTest, RoundAndInterleaveGivesTheCodesOfRoundAndSaturate) {
    using Code = TypeParam;
    std::mt19937 generator(17);
    // The range passes 0 and 65535 on either side, so both clamps come into play. For 8-bit codes
    // nearly all of the drawn values lie above 255, and about a third of the pixels take a special
    // value instead.
    std::uniform_real_distribution<float> spread(-10.0f, 70000.0f);
    const float specials[] = {2.5f, 3.5f, -0.0f, 255.5f, 65535.7f, 1e10f, std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (int width : testWidths) {
        constexpr int rows = 2;
        std::vector<GuardedPlane<float>> planes;
        for (int k = 0; k < 4; ++k) planes.emplace_back(rows, width, 3);
        for (int k = 0; k < 4; ++k)
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x)
                    planes[k].at(y, x) = generator() % 3 == 0 ? specials[generator() % std::size(specials)] : spread(generator);
        const float* const planeData[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
        GuardedPlane<Code> interleaved(rows, 4 * width, 4);
        imaging::roundAndInterleave(planeData, planes[0].strideBytes(), interleaved.data(), interleaved.strideBytes(),
                                    width, rows);
        ASSERT_TRUE(interleaved.guardsIntact()) << "width " << width;
        for (int k = 0; k < 4; ++k) {
            // The expected codes come from roundAndSaturate, one channel at a time, which the
            // RoundAndSaturate tests below check against a reference of their own. Here the two
            // functions merely have to agree.
            GuardedPlane<Code> codes(rows, width);
            imaging::roundAndSaturate(planeData[k], planes[0].strideBytes(), codes.data(), codes.strideBytes(), width,
                                      rows);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(interleaved.at(y, 4 * x + k), codes.at(y, x)) << planes[k].at(y, x) << " width " << width;
        }
    }
}

// Round half to even in double, after the clamp; not-a-number gives 0.
double referenceRounding(float v, double maxCode) {
    if (std::isnan(v)) return 0.0;
    // Clamping before rounding keeps the result within the codes: 65535.7 becomes 65535 at 16
    // bits, where rounding first would give 65536. The infinities become 0 and the largest code.
    const double clamped = std::fmin(std::fmax(static_cast<double>(v), 0.0), maxCode);
    // nearbyint follows the current rounding mode, by default to nearest with ties to even, so 2.5
    // gives 2 and 3.5 gives 4.
    return std::nearbyint(clamped);
}

template <class Code>
void expectRounding(const std::vector<float>& values, const std::vector<int>& widths) {
    constexpr double maxCode = std::numeric_limits<Code>::max();
    constexpr int rows = 2;
    for (int width : widths) {
        // Each plane takes the next rows * width values and wraps round at the end, so the last
        // plane is full as well. A fatal failure inside returns from this helper, not from the
        // test that called it.
        for (std::size_t start = 0; start < values.size(); start += rows * width) {
            GuardedPlane<float> source(rows, width);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x) source.at(y, x) = values[(start + y * width + x) % values.size()];
            GuardedPlane<Code> codes(rows, width, 4);
            imaging::roundAndSaturate(source.data(), source.strideBytes(), codes.data(), codes.strideBytes(), width,
                                      rows);
            ASSERT_TRUE(codes.guardsIntact()) << "width " << width;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(codes.at(y, x), referenceRounding(source.at(y, x), maxCode))
                        << source.at(y, x) << " at width " << width;
        }
    }
}

struct RoundingCase {
    float value;
    // The codes are written out by hand for both depths. They part where 8 bits saturate: 255.5
    // gives 255 there, while at 16 bits the tie goes to the even 256.
    int code8, code16;
};

const RoundingCase roundingCases[] = {
    {2.5f, 2, 2},         {3.5f, 4, 4},
    {-0.4f, 0, 0},        {0.5f, 0, 0},
    {1.5f, 2, 2},         {254.5f, 254, 254},
    {255.5f, 255, 256},   {256.0f, 255, 256},
    {65534.5f, 255, 65534}, {65535.7f, 255, 65535},
    {65536.0f, 255, 65535}, {1e10f, 255, 65535},
    {std::numeric_limits<float>::infinity(), 255, 65535},
    {-std::numeric_limits<float>::infinity(), 0, 0},
    {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    {-std::numeric_limits<float>::quiet_NaN(), 0, 0},
    {-0.0f, 0, 0},        {std::numeric_limits<float>::denorm_min(), 0, 0},
    {-300.0f, 0, 0},      {127.49999f, 127, 127},
};

// The 20 values repeat to fill the wider planes: width 33 has 66 pixels in its two rows, so a case
// lands both in the vector groups and in the tail.
TEST(RoundAndSaturate, NamedCasesAtEveryPositionOfARow) {
    std::vector<float> values;
    for (const RoundingCase& c : roundingCases) values.push_back(c.value);
    const std::vector<int> widths(std::begin(testWidths), std::end(testWidths));
    expectRounding<std::uint8_t>(values, widths);
    expectRounding<std::uint16_t>(values, widths);
    // The reference itself on the named cases.
    for (const RoundingCase& c : roundingCases) {
        // Checking the reference against the written codes catches a mistake that it might share
        // with the function under test.
        EXPECT_EQ(referenceRounding(c.value, 255.0), c.code8) << c.value;
        EXPECT_EQ(referenceRounding(c.value, 65535.0), c.code16) << c.value;
    }
}

TEST(RoundAndSaturate, EveryQuarterStepAcrossBothRanges) {
    // Quarters hit every tie and both sides of it; the range runs past both maxima.
    std::vector<float> values;
    // The values run from -2 to 65539.75. Quarters of this size are exact in float, so the ties
    // really are ties.
    for (int k = -8; k < 4 * 65540; ++k) values.push_back(static_cast<float>(k) * 0.25f);
    // Width 1021 leaves a tail after groups of 4, 8 or 16. The 16-bit check has to run before the
    // list is cut down below.
    expectRounding<std::uint16_t>(values, {1021});
    // The first 1048 values remain, from -2 to 259.75, which still runs past 255. They do not fill
    // the one plane of 2042 pixels, so part of them is checked twice.
    values.resize(4 * 260 + 8);
    expectRounding<std::uint8_t>(values, {1021});
}

}  // namespace
}  // namespace quobrel
