// The float arithmetic of the imaging primitives, on both code paths of the
// transcendental kernels, against double-precision references.

#include "imaging/imagingArithmetic.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "quobrel/avx2FmaSupport.h"
#include "quobrel/mathPath.h"
#include "support/guardedPlane.h"

namespace quobrel {
namespace {

using imaging::MathPath;
using testsupport::GuardedPlane;
using testsupport::sameBits;
using testsupport::ulpDistance;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
// This is 2^-149, bit pattern 1. A kernel that flushed denormals to zero would lose it, which the
// bit comparison in ReplaceNanKeepsTheBitsOfEveryNumber would show.
constexpr float denormMin = std::numeric_limits<float>::denorm_min();

// Row widths around the 4- and 8-lane groups, so that every tail length is met.
const int rowWidths[] = {1, 7, 8, 9, 15, 16, 17, 257};

// Values at the edges of every domain: zeros, denormals, infinities, not-a-number
// (quiet and signalling), overflow and underflow limits of exp, and large values.
std::vector<float> boundaryValues() {
    // The logarithm of the largest float is about 88.723, so exp(88.72) is still finite and
    // exp(88.73) rounds to infinity. At the other end exp(-87.3) lies just above the smallest
    // normal float, exp(-103.5) rounds to the smallest denormal and exp(-150) to zero.
    return {0.0f, -0.0f, denormMin, -denormMin, 1e-40f, -1e-40f, std::numeric_limits<float>::min(),
            1e-10f, 0.5f, 1.0f, 2.0f, 3.0f, 1e10f, 1e30f, 1e38f, 2e38f, std::numeric_limits<float>::max(),
            inf, -inf, qnan, -qnan, std::bit_cast<float>(0x7f800001u), -0.5f, -1.0f, -2.0f, -1e30f,
            88.72f, 88.73f, -87.3f, -103.5f, -150.0f};
}

// Boundary values followed by seeded random values spread over many binades:
// +-2^u, u uniform in [lowExponent, highExponent], plus uniform values in [low, high].
std::vector<float> testValues(float lowExponent, float highExponent, float low, float high, bool negatives) {
    // The boundary values go in whatever the ranges are, so a function also meets arguments
    // outside its domain, such as -1 for the square root; checkRows then asks for a not-a-number.
    std::vector<float> values = boundaryValues();
    // The fixed seed gives two calls with the same arguments the same values, so both code paths
    // are fed alike and a failure can be repeated.
    std::mt19937 generator(1234);
    std::uniform_real_distribution<float> exponent(lowExponent, highExponent), plain(low, high);
    std::bernoulli_distribution negative(0.5);
    for (int i = 0; i < 200; ++i) {
        // Drawing the exponent rather than the value gives small magnitudes their share: a uniform
        // draw up to 2^127.9 would hardly yield anything below 1. Exponent -149 gives the smallest
        // denormal and 127.9 about 3.2e38, still finite.
        const float v = std::exp2(exponent(generator));
        // With `negatives` false no sign is drawn, so the generator stands elsewhere afterwards
        // and the later values differ from those of a call with `negatives` true.
        values.push_back(negatives && negative(generator) ? -v : v);
    }
    // `negatives` has no say here: log1p passes false and still gets arguments between -1 and 0,
    // from its plain range of -1 to 1.
    for (int i = 0; i < 100; ++i) values.push_back(plain(generator));
    return values;
}

// Runs `apply` over `values` in rows of every test width (each value at every width),
// each row between guard floats, and checks every result against `reference` to within
// `maxUlps`; a not-a-number reference demands a not-a-number result.
void checkRows(const std::vector<float>& values, const std::function<void(float*, int)>& apply,
               const std::function<double(double)>& reference, std::int64_t maxUlps) {
    // Eight floats are one group of the wider kernels, so a full group stored at the row's tail
    // lands on a guard and not outside the buffer.
    constexpr int guard = 8;
    for (int width : rowWidths) {
        // The last row wraps round to the first values instead of being short. The 331 values of
        // testValues make 42 rows at width 8, the last holding values 328 to 330 and then 0 to 4.
        for (std::size_t start = 0; start < values.size(); start += width) {
            std::vector<float> buffer(guard + width + guard, 0.0f);
            // The pattern is a not-a-number, which compares unequal even to itself, so the guards
            // are checked by their bits.
            const float guardValue = std::bit_cast<float>(0x7fa5a5a5u);
            for (int i = 0; i < guard; ++i) buffer[i] = buffer[guard + width + i] = guardValue;
            for (int i = 0; i < width; ++i) buffer[guard + i] = values[(start + i) % values.size()];
            // `apply` works in place, so the arguments are kept for the reference and the
            // messages.
            const std::vector<float> input(buffer.begin() + guard, buffer.begin() + guard + width);
            apply(buffer.data() + guard, width);
            // A fatal failure returns from this function alone: the remaining rows and widths are
            // dropped, but a caller looping over cases goes on to its next one.
            for (int i = 0; i < guard; ++i) {
                ASSERT_TRUE(sameBits(buffer[i], guardValue)) << "width " << width;
                ASSERT_TRUE(sameBits(buffer[guard + width + i], guardValue)) << "width " << width;
            }
            for (int i = 0; i < width; ++i) {
                const float x = input[i], got = buffer[guard + i];
                // The float argument converts to double exactly, so the expected value carries
                // just the double function's own tiny error and one rounding to float.
                const float expected = static_cast<float>(reference(x));
                // The square root of -1 and log1p(-2) end here. The sign and payload of the result
                // are left free.
                if (std::isnan(expected)) {
                    EXPECT_TRUE(std::isnan(got)) << "x = " << x << ", width " << width << ": " << got;
                } else {
                    EXPECT_LE(ulpDistance(got, expected), maxUlps)
                        << "x = " << x << ", width " << width << ", position " << i << ": " << got << " vs "
                        << expected;
                }
            }
        }
    }
}

// ---- the code paths ----

class MathPathTest : public ::testing::TestWithParam<MathPath> {
protected:
    // The check has to come before the selection, or the AVX2 kernels would be chosen on a
    // processor that cannot run them. A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (GetParam() == MathPath::Avx2 && !avx2FmaUsable()) GTEST_SKIP() << "no AVX2+FMA here";
        imaging::selectMathPath(GetParam());
    }
    // The selected path outlives the fixture object, so it is put back for whatever test comes
    // next. GoogleTest calls this after a skipped SetUp too.
    void TearDown() override { imaging::initialise(); }
};

INSTANTIATE_TEST_SUITE_P(Paths, MathPathTest, ::testing::Values(MathPath::Sse2, MathPath::Avx2),
                         [](const ::testing::TestParamInfo<MathPath>& info) {
                             // GoogleTest takes letters, digits and underscores here and needs the
                             // names to differ, so mathPathName has to give both paths such names.
                             return std::string(imaging::mathPathName(info.param));
                         });

TEST_P(MathPathTest, TheSelectedKernelsRun) {
    EXPECT_EQ(imaging::activeMathPath(), GetParam());
    // Reported by the kernel family's own translation unit, through the same record the
    // operations call.
    EXPECT_EQ(imaging::activeMathLanes(), GetParam() == MathPath::Avx2 ? 8 : 4);
}

// This test needs no fixture, because initialise() chooses anew whatever was selected before and
// leaves the same state that TearDown restores.
TEST(MathPath, InitialiseTakesAvx2ExactlyWhenTheProcessorHasIt) {
    const MathPath expected = avx2FmaUsable() ? MathPath::Avx2 : MathPath::Sse2;
    EXPECT_EQ(imaging::initialise(), expected);
    EXPECT_EQ(imaging::activeMathPath(), expected);
}

// ---- transcendental rows ----

struct TranscendentalCase {
    const char* name;
    std::function<void(float*, int)> apply;
    std::function<double(double)> reference;
    // Zero is possible for the square root because IEEE 754 requires it to be correctly rounded,
    // and a double root rounded to float gives that same value.
    std::int64_t maxUlps;
    std::vector<float> values;
};

std::vector<TranscendentalCase> transcendentalCases() {
    // The random values are positive here, but the negative boundary values remain, so the square
    // root and the fractional powers still have to answer them with a not-a-number.
    const auto positive = testValues(-149.0f, 127.9f, 0.0f, 4.0f, false);
    const auto signedValues = testValues(-149.0f, 127.9f, -4.0f, 4.0f, true);
    // The random magnitudes for exp stop at 2^6.47, about 88.65, just short of overflow, while its
    // plain range of -104 to 89 runs from results that vanish to results that overflow.
    std::vector<TranscendentalCase> cases = {
        {"exp", imaging::expRow, [](double x) { return std::exp(x); }, 1,
         testValues(-30.0f, 6.47f, -104.0f, 89.0f, true)},
        {"log1p", imaging::log1pRow, [](double x) { return std::log1p(x); }, 1,
         testValues(-149.0f, 127.9f, -1.0f, 1.0f, false)},
        {"cbrt", imaging::cbrtRow, [](double x) { return std::cbrt(x); }, 1, signedValues},
        // Even in x, by definition: the cube root of the square (exact in double).
        {"twoThirdsPower", imaging::twoThirdsPowerRow, [](double x) { return std::cbrt(x * x); }, 1, signedValues},
        {"sqrt", imaging::sqrtRow, [](double x) { return std::sqrt(x); }, 0, positive},
    };
    // The gains of the curves and their inverses, and an integer power of negative bases.
    for (float p : {2.2f, 1.0f / 2.2f, 0.125f, 8.0f, 0.5f, 1.0f / 3.0f, 3.0f}) {
        // Both lambdas copy `p`, since they run after the loop variable is gone. The reference
        // widens the float exponent instead of computing 1/2.2 in double: for a large x the tiny
        // difference between the two exponents could move the result by several units in the last
        // place.
        cases.push_back({"pow", [p](float* row, int width) { imaging::powRow(row, width, p); },
                         [p](double x) { return std::pow(x, static_cast<double>(p)); }, 1,
                         p == 3.0f ? signedValues : positive});
    }
    return cases;
}

TEST_P(MathPathTest, TranscendentalRowsAgreeWithDoublePrecision) {
    // The cases are built again for each path, from the same seeds, so the two paths answer the
    // same arguments.
    for (const TranscendentalCase& c : transcendentalCases()) {
        SCOPED_TRACE(c.name);
        checkRows(c.values, c.apply, c.reference, c.maxUlps);
    }
}

TEST_P(MathPathTest, Log1pStaysFiniteUpToTheLargestFloat) {
    // SLEEF's own log1pf turns infinite above 1e38; the row must not.
    float row[9] = {1e38f, 1.5e38f, 2e38f, 3e38f, std::numeric_limits<float>::max(), 1e37f, 1.0f, 0.0f, inf};
    // Nine values make one 8-lane group or two 4-lane groups, plus a tail of one. The infinity
    // sits in that tail, and its expected HUGE_VAL becomes the float infinity.
    imaging::log1pRow(row, 9);
    const double expected[9] = {std::log1p(1e38), std::log1p(1.5e38), std::log1p(2e38), std::log1p(3e38),
                                std::log1p(static_cast<double>(std::numeric_limits<float>::max())),
                                std::log1p(1e37), std::log1p(1.0), 0.0, HUGE_VAL};
    for (int i = 0; i < 9; ++i) EXPECT_LE(ulpDistance(row[i], static_cast<float>(expected[i])), 1) << i;
}

// ---- rectangles ----

struct RectCase {
    const char* name;
    // The arguments are the first pixel, the stride in bytes, the width and the number of rows.
    std::function<void(float*, int, int, int)> rect;
    std::function<void(float*, int)> row;
};

// The row form serves as the reference, its own accuracy being checked in the other tests. Results
// are compared by bits, not-a-numbers included, so a rectangle form may not compute a pixel in
// another way than the row form does.
TEST_P(MathPathTest, RectanglesApplyTheRowFormToEachRowOnly) {
    const std::vector<RectCase> cases = {
        {"exp", imaging::expRect, imaging::expRow},
        {"log1p", imaging::log1pRect, imaging::log1pRow},
        {"pow", [](float* d, int s, int w, int r) { imaging::powRect(d, s, w, r, 2.2f); },
         [](float* d, int w) { imaging::powRow(d, w, 2.2f); }},
        {"twoThirdsPower", imaging::twoThirdsPowerRect, imaging::twoThirdsPowerRow},
        {"cbrt", imaging::cbrtRect, imaging::cbrtRow},
        {"sqrt", imaging::sqrtRect, imaging::sqrtRow},
        {"square", imaging::squareRect, imaging::squareRow},
        {"multiply", [](float* d, int s, int w, int r) { imaging::multiplyRect(d, s, w, r, -1.75f); },
         [](float* d, int w) { imaging::multiplyRow(d, w, -1.75f); }},
        {"subtract", [](float* d, int s, int w, int r) { imaging::subtractRect(d, s, w, r, 1.0f); },
         [](float* d, int w) { imaging::subtractRow(d, w, 1.0f); }},
        {"replaceNan", [](float* d, int s, int w, int r) { imaging::replaceNanRect(d, s, w, r, 7.0f); },
         [](float* d, int w) { imaging::replaceNanRow(d, w, 7.0f); }},
        {"limit", [](float* d, int s, int w, int r) { imaging::limitRect(d, s, w, r, 2.5f); },
         [](float* d, int w) { imaging::limitRow(d, w, 2.5f); }},
        {"raise", [](float* d, int s, int w, int r) { imaging::raiseRect(d, s, w, r, -2.5f); },
         [](float* d, int w) { imaging::raiseRow(d, w, -2.5f); }},
    };
    const std::vector<float> values = testValues(-20.0f, 20.0f, -3.0f, 3.0f, true);
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Width 19 leaves a tail of three after either 4- or 8-lane groups. The 5 x 19 = 95 pixels
        // take in all 31 boundary values and 64 random ones.
        constexpr int rows = 5, width = 19;
        GuardedPlane<float> plane(rows, width);
        std::vector<float> expected;
        for (int y = 0; y < rows; ++y) {
            std::vector<float> row(width);
            for (int x = 0; x < width; ++x) row[x] = plane.at(y, x) = values[(y * width + x) % values.size()];
            c.row(row.data(), width);
            expected.insert(expected.end(), row.begin(), row.end());
        }
        c.rect(plane.data(), plane.strideBytes(), width, rows);
        EXPECT_TRUE(plane.guardsIntact());
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_TRUE(sameBits(plane.at(y, x), expected[y * width + x])) << y << ", " << x;
    }
}

// ---- plain operations (path-independent, exact) ----

TEST(PlainArithmetic, RowsAreSingleIeeeOperations) {
    struct Case {
        const char* name;
        std::function<void(float*, int)> apply;
        // A product of two 24-bit significands needs at most 48 bits and fits a double's 53. The
        // subtraction may round in double, as 1e-40 - 1 gives -1, but 53 bits are enough that
        // rounding again to float gives the same result as rounding once.
        std::function<double(double)> reference;  // one rounding to float is exact here
    };
    const std::vector<Case> cases = {
        {"multiply", [](float* r, int w) { imaging::multiplyRow(r, w, 3.7f); },
         [](double x) { return x * static_cast<double>(3.7f); }},
        {"multiply by a negative", [](float* r, int w) { imaging::multiplyRow(r, w, -0.5f); },
         [](double x) { return x * -0.5; }},
        {"subtract", [](float* r, int w) { imaging::subtractRow(r, w, 1.0f); }, [](double x) { return x - 1.0; }},
        {"square", imaging::squareRow, [](double x) { return x * x; }},
        {"replaceNan", [](float* r, int w) { imaging::replaceNanRow(r, w, -2.5f); },
         [](double x) { return std::isnan(x) ? -2.5 : x; }},
        // A not-a-number stays one in both.
        {"limit", [](float* r, int w) { imaging::limitRow(r, w, 0.75f); },
         [](double x) { return x > 0.75 ? 0.75 : x; }},
        {"raise", [](float* r, int w) { imaging::raiseRow(r, w, -0.75f); },
         [](double x) { return x < -0.75 ? -0.75 : x; }},
    };
    // The range reaches both ends of float, so the products overflow to infinity and the squares
    // also underflow to zero.
    const std::vector<float> values = testValues(-149.0f, 127.9f, -3.0f, 3.0f, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checkRows(values, c.apply, c.reference, 0);
    }
}

TEST(PlainArithmetic, ReplaceNanKeepsTheBitsOfEveryNumber) {
    float row[9] = {std::bit_cast<float>(0x7fc00000u), std::bit_cast<float>(0xffc00000u),
                    std::bit_cast<float>(0x7f800001u), std::bit_cast<float>(0x7fffffffu),
                    -0.0f, inf, -inf, denormMin, 1.0f};
    // The first four entries are placeholders that are not read: the loop over the originals
    // starts at 4.
    const float original[9] = {0, 0, 0, 0, -0.0f, inf, -inf, denormMin, 1.0f};
    imaging::replaceNanRow(row, 9, 0.0f);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(sameBits(row[i], 0.0f)) << i;
    for (int i = 4; i < 9; ++i) EXPECT_TRUE(sameBits(row[i], original[i])) << i;
}

TEST(PlainArithmetic, MultiplyingByOneLeavesTheRowUnchanged) {
    // A signalling not-a-number would come out quiet from a real multiply.
    const std::uint32_t bits[6] = {0x7f800001u, 0xffc00123u, 0x80000000u, 0x00000001u, 0x3f800001u, 0x7f800000u};
    float row[6], rect[2][6];
    for (int i = 0; i < 6; ++i) row[i] = rect[0][i] = rect[1][i] = std::bit_cast<float>(bits[i]);
    imaging::multiplyRow(row, 6, 1.0f);
    imaging::multiplyRect(&rect[0][0], static_cast<int>(sizeof(rect[0])), 6, 2, 1.0f);
    // The comparison is between integers because as floats a not-a-number would differ from itself
    // and -0 would equal +0.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(row[i]), bits[i]) << i;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(rect[1][i]), bits[i]) << i;
    }
}

TEST(PlainArithmetic, SetRectFillsExactlyTheRectangle) {
    for (int width : rowWidths) {
        GuardedPlane<float> plane(4, width);
        // The fill is -0 because its bits are not all zero: a fill that merely cleared the memory
        // would pass a comparison of values but fails this one of bits.
        imaging::setRect(plane.data(), plane.strideBytes(), width, 4, -0.0f);
        EXPECT_TRUE(plane.guardsIntact()) << width;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < width; ++x) EXPECT_TRUE(sameBits(plane.at(y, x), -0.0f));
    }
}

TEST(PlainArithmetic, MultiplyByPlaneIsThePixelwiseProduct) {
    const std::vector<float> values = testValues(-60.0f, 60.0f, -2.0f, 2.0f, true);
    for (int width : rowWidths) {
        constexpr int rows = 3;
        GuardedPlane<float> data(rows, width), factors(rows, width, 5);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x) {
                data.at(y, x) = values[(y * width + x) % values.size()];
                // The shift by 17 pairs unlike boundary values: the first pixel multiplies 0 by
                // infinity, which gives a not-a-number, and the second -0 by minus infinity.
                factors.at(y, x) = values[(y * width + x + 17) % values.size()];
            }
        // The multiplication overwrites its first plane, so the expected products are computed
        // from these copies.
        const GuardedPlane<float> dataBefore = data, factorsBefore = factors;
        auto expectProducts = [&](const GuardedPlane<float>& result, const GuardedPlane<float>& a,
                                  const GuardedPlane<float>& b) {
            EXPECT_TRUE(result.guardsIntact());
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x) {
                    // The product is exact in double and rounded once, as a float multiply would
                    // do it.
                    const float expected = static_cast<float>(static_cast<double>(a.at(y, x)) * b.at(y, x));
                    if (std::isnan(expected))
                        EXPECT_TRUE(std::isnan(result.at(y, x)));
                    else
                        EXPECT_TRUE(sameBits(result.at(y, x), expected)) << width << ": " << y << ", " << x;
                }
        };
        imaging::multiplyByPlane(data.data(), data.strideBytes(), factors.data(), factors.strideBytes(), width, rows);
        expectProducts(data, dataBefore, factorsBefore);
        // The factors may be the plane itself: it is squared.
        imaging::multiplyByPlane(factors.data(), factors.strideBytes(), factors.data(), factors.strideBytes(), width,
                                 rows);
        // The squares are expected from the copy made before the first call, so this also shows
        // that the first call did not alter its factors.
        expectProducts(factors, factorsBefore, factorsBefore);
    }
}

}  // namespace
}  // namespace quobrel
