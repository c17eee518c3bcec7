#include "support/exactFma.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "support/hardwareFma.h"

namespace quobrel {
namespace {

using testsupport::hardwareFma;

// The processor's fused multiply-add is the reference: the C library's fmaf is not
// correctly rounded everywhere (MinGW's is not).
#define QUOBREL_NEEDS_FMA()                                                              \
    if (!testsupport::processorHasFma()) GTEST_SKIP() << "this processor has no FMA instructions, the reference"

void expectSameFloat(float a, float b, float c) {
    const float expected = hardwareFma(a, b, c);
    const float actual = exactFma(a, b, c);
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << a << " " << b << " " << c;
    } else {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected))
            << std::hexfloat << a << " * " << b << " + " << c << " = " << expected << ", got " << actual;
    }
}

TEST(ExactFma, MatchesCorrectlyRoundedFmaOnRandomOperandsOfMixedScales) {
    QUOBREL_NEEDS_FMA();
    std::mt19937 generator(12345);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 2000000; ++i) {
        const float a = std::ldexp(mantissa(generator), exponent(generator));
        const float b = std::ldexp(mantissa(generator), exponent(generator));
        const float c = std::ldexp(mantissa(generator), exponent(generator));
        const float expected = hardwareFma(a, b, c);
        const float actual = exactFma(a, b, c);
        if (std::bit_cast<std::uint32_t>(actual) != std::bit_cast<std::uint32_t>(expected)) {
            expectSameFloat(a, b, c);
            break;
        }
    }
}

TEST(ExactFma, RoundsNearHalfwayAndCancellationCasesLikeOneRounding) {
    QUOBREL_NEEDS_FMA();
    // c + a*b where a*b is tiny against c: a double rounding of the sum would tie to even
    // where the exact value lies just above or below the midpoint.
    const float ulpHalf = std::ldexp(1.0f, -24);
    const float cases[][3] = {
        {1.0f, ulpHalf, 1.0f},
        {1.0f + ulpHalf * 2, ulpHalf, 1.0f},
        {1.0f - ulpHalf, ulpHalf, 1.0f},
        {-1.0f - ulpHalf * 2, ulpHalf, -1.0f},
        {1.0f + std::ldexp(1.0f, -23), 1.0f - std::ldexp(1.0f, -23), -1.0f},
        {3.0f, 1.0f / 3.0f, -1.0f},
        {0.1f, 10.0f, -1.0f},
        {std::ldexp(1.0f, -70), std::ldexp(1.0f, -70), 0.0f},         // subnormal result
        {std::ldexp(1.0f, -75), std::ldexp(1.5f, -75), std::ldexp(1.0f, -149)},
        {std::ldexp(1.0f, 100), std::ldexp(1.0f, 100), 1.0f},         // overflow to infinity
        {1e20f, 1e20f, -std::numeric_limits<float>::infinity()},
        {0.0f, 5.0f, -0.0f},
        {-0.0f, 5.0f, -0.0f},
        {std::numeric_limits<float>::infinity(), 2.0f, 1.0f},
        {std::numeric_limits<float>::infinity(), 0.0f, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 2.0f, 1.0f},
        {2.0f, 3.0f, std::numeric_limits<float>::infinity()},
        {std::numeric_limits<float>::max(), 2.0f, -std::numeric_limits<float>::max()},
    };
    for (const auto& c : cases) expectSameFloat(c[0], c[1], c[2]);
}

TEST(ExactFma, MatchesOnEverySumNearAPowerOfTwo) {
    QUOBREL_NEEDS_FMA();
    // Exact sums that straddle a binade boundary exercise the step to the odd neighbour
    // when the mantissa of the double sum is all zeros.
    for (int k = -20; k <= 20; ++k) {
        for (int n = -64; n <= 64; ++n) {
            const float c = std::ldexp(1.0f, k);
            const float a = std::ldexp(static_cast<float>(n) + 0.375f, k - 30);
            expectSameFloat(a, 1.0f + std::ldexp(1.0f, -20), c);
            expectSameFloat(a, -1.0f, c);
        }
    }
}

}  // namespace
}  // namespace quobrel
