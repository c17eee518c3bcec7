// The gain curves: tables against their formulas in double precision for every code,
// the float forward curves, and the inverse transfer.

#include "output/gainCurves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "imaging/imagingArithmetic.h"
#include "imaging/imagingConversions.h"
#include "quobrel/blurAssert.h"
#include "quobrel/mathPath.h"
#include "support/guardedPlane.h"

namespace quobrel {
namespace {

using testsupport::GuardedPlane;
using testsupport::sameBits;
using testsupport::ulpDistance;

// One entry for every 16-bit code. Tests of the 8-bit tables allocate this much too, so that
// entries written beyond the table's own length show up as lost sentinels.
constexpr int tableSize = 65536;
// The curves give 0 or more for every code, so a negative number cannot be mistaken for an entry.
// It is exact in binary, which lets the tests compare it bit by bit.
constexpr float sentinel = -3.25f;  // never a table value

// ---- tables ----

TEST(LinearTable, HoldsCodeOverMaxValUpToMaxValAndNothingAbove) {
    for (int maxVal : {255, 32768}) {
        std::vector<float> table(tableSize, sentinel);
        fillLinearTable(table.data(), maxVal);
        for (int i = 0; i < tableSize; ++i) {
            // The linear table stops at maxVal itself: 256 entries at 8 bits and 32769 at 16. The
            // curve tables differ, as they go on to code 65535 at 16 bits.
            if (i <= maxVal)
                ASSERT_TRUE(sameBits(table[i], static_cast<float>(static_cast<double>(i) / maxVal))) << maxVal << ": " << i;
            else
                ASSERT_TRUE(sameBits(table[i], sentinel)) << maxVal << ": " << i;
        }
    }
}

struct CurveCase {
    int maxVal;
    GainMode mode;
    float gain;
};

// Works in double and leaves the one rounding to float to the caller, so the tables can be
// compared bit for bit. Mode None returns the code itself, not code / maxVal: code 200 stays 200.
double curveReference(const CurveCase& c, int i) {
    switch (c.mode) {
    case GainMode::None: return i;
    case GainMode::Gamma: {
        // Bounded as Exp is, v^gain at most e^80: v at most e^(80 / gain) rounded to float.
        const double bound = static_cast<float>(std::exp(80.0 / c.gain));
        // With gain 150 the bound is e^(80/150), about 1.70, so code 65535 of a 16-bit image (v
        // just under 2) is cut to it. With gain 2.2 the bound is about e^36 and the minimum
        // changes nothing.
        const double v = std::min(static_cast<double>(i) / c.maxVal, bound);
        return std::pow(v, static_cast<double>(c.gain));
    }
    // Exp and both glow modes share this formula in the tables, although the inverse for the glow
    // modes is the identity.
    default: {
        const float q = c.gain / static_cast<float>(c.maxVal);  // single precision, as defined
        // With gain 150 and maxVal 32768, code 65535 gives a product of about 300, which is cut to
        // 80. expm1 keeps the digits of tiny products, such as 2^-25 for code 1 at gain 2^-10,
        // that exp(t) - 1 would lose against the 1.
        return std::expm1(std::min(static_cast<double>(i) * static_cast<double>(q), 80.0));
    }
    }
}

TEST(CurveTable, EveryCodeMatchesTheFormulaInDoublePrecision) {
    const CurveCase cases[] = {
        {255, GainMode::None, 1.0f},          {32768, GainMode::None, 1.0f},
        {255, GainMode::Gamma, 2.2f},         {32768, GainMode::Gamma, 2.2f},
        {255, GainMode::Gamma, 0.125f},       {32768, GainMode::Gamma, 2.0f},
        {255, GainMode::Exp, 2.0f},           {32768, GainMode::Exp, 5.0f},
        {255, GainMode::Glow, 1.0f},          {32768, GainMode::GlowShineOnly, 0.0009765625f},
        {255, GainMode::GlowShineOnly, 3.3f}, {32768, GainMode::Glow, 1.0f},
        {32768, GainMode::Gamma, 150.0f},     {32768, GainMode::Exp, 150.0f},  // beyond e^80 at 16 bits
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "maxVal " << c.maxVal << ", mode " << static_cast<int>(c.mode)
                                          << ", gain " << c.gain);
        std::vector<float> table(tableSize, sentinel);
        fillCurveTable(table.data(), c.maxVal, c.mode, c.gain);
        const int entries = c.maxVal == 255 ? 256 : 65536;  // 16-bit: codes above 32768 too
        for (int i = 0; i < tableSize; ++i) {
            if (i < entries)
                ASSERT_TRUE(sameBits(table[i], static_cast<float>(curveReference(c, i)))) << "code " << i;
            else
                ASSERT_TRUE(sameBits(table[i], sentinel)) << "code " << i;
        }
    }
}

// These expected values are literals, so an error shared by the table code and curveReference
// would still be caught here.
TEST(CurveTable, KnownValues) {
    std::vector<float> table(tableSize);
    fillCurveTable(table.data(), 255, GainMode::Exp, 5.0f);
    EXPECT_NEAR(table[255], 147.4131591, 1e-4);  // e^5 - 1
    fillCurveTable(table.data(), 255, GainMode::Exp, 2.0f);
    EXPECT_NEAR(table[200], 3.80006, 1e-5);  // e^(400/255) - 1
    fillCurveTable(table.data(), 255, GainMode::Gamma, 2.2f);
    EXPECT_NEAR(table[128], 0.21952, 1e-5);  // (128/255)^2.2
    fillCurveTable(table.data(), 32768, GainMode::Exp, 1.0f);
    EXPECT_NEAR(table[65535], std::expm1(65535.0 / 32768.0), 1e-6);  // a code above 32768: v > 1
}

TEST(CurveTable, AnUnknownModeAssertsFalseAndLeavesTheTable) {
    std::vector<float> table(tableSize, sentinel);
    // If the call throws another type of exception, it passes the handler below and fails the
    // test. The handler also checks the message, which is the text of the failed condition.
    for (int mode : {-1, 5, 99}) {
        try {
            fillCurveTable(table.data(), 255, static_cast<GainMode>(mode), 2.0f);
            ADD_FAILURE() << "mode " << mode << " was accepted";
        } catch (const AssertionFailure& failure) {
            EXPECT_EQ(std::string(failure.what()), "false");
        }
    }
    // The mode has to be rejected before the first entry is written: after three refused calls the
    // whole table still holds the sentinel.
    for (float v : table) ASSERT_TRUE(sameBits(v, sentinel));
    // maxVal is the code of white, not a count of entries or the largest code of the type, so 256
    // and 65535 are both refused.
    EXPECT_THROW(fillLinearTable(table.data(), 256), AssertionFailure);
    EXPECT_THROW(fillCurveTable(table.data(), 65535, GainMode::Exp, 2.0f), AssertionFailure);
}

// ---- forward curves of float images ----

// Three colour planes of `rows` rows whose band [bandBegin, bandEnd) is transformed.
struct ColourPlanes {
    // The band is half open: rows 2 to 4 are transformed, with two rows on either side that must
    // stay as they were. A width of 19 is no multiple of 4, 8 or 16, so a vector loop over a row
    // also meets a partial block.
    static constexpr int rows = 7, width = 19, bandBegin = 2, bandEnd = 5;
    std::vector<GuardedPlane<float>> planes;
    // The contents depend only on the position, so two objects built separately are equal. The
    // tests rely on this: they transform one and keep the other as the state before.
    ColourPlanes() {
        for (int p = 0; p < 3; ++p) {
            planes.emplace_back(rows, width);
            // The remainder is taken after the multiplication by p + 1. At row 1, column 0 the
            // planes hold 0.19, 0.38 and 0.57, so a mix-up of planes changes the result.
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x)
                    // 0 ... about 1.3, zero included, different in every plane.
                    planes[p].at(y, x) = static_cast<float>((y * width + x) * (p + 1) % 131) / 100.0f;
        }
    }
};

// Checks the band against `expect(before, after)` and every other float unchanged.
template <class Expect>
void expectBand(const ColourPlanes& before, const ColourPlanes& after, Expect expect) {
    for (int p = 0; p < 3; ++p) {
        // The loops below compare only the floats inside the plane, so a write beyond them has to
        // be caught by this check.
        EXPECT_TRUE(after.planes[p].guardsIntact());
        for (int y = 0; y < ColourPlanes::rows; ++y)
            for (int x = 0; x < ColourPlanes::width; ++x) {
                const float v = before.planes[p].at(y, x), r = after.planes[p].at(y, x);
                if (y >= ColourPlanes::bandBegin && y < ColourPlanes::bandEnd)
                    expect(v, r);
                else
                    ASSERT_TRUE(sameBits(r, v)) << "outside the band: plane " << p << ", row " << y;
            }
    }
}

// The stride of plane 0 serves all three planes, which works because they are built with the same
// rows and width. Both curve functions must keep the same signature for the conditional to choose
// between them.
void applyForward(ColourPlanes& c, bool gamma, float gain) {
    float* const colour[3] = {c.planes[0].data(), c.planes[1].data(), c.planes[2].data()};
    (gamma ? applyGammaCurve : applyExpCurve)(colour, c.planes[0].strideBytes(), ColourPlanes::bandBegin,
                                              ColourPlanes::bandEnd, ColourPlanes::width, gain);
}

TEST(ForwardFloatCurve, GammaUsesExactFormsForTwoAndOneHalf) {
    struct Case {
        float gain;
        bool exact;  // a single correctly rounded operation: bit-exact
    };
    // The gains 2^-18 away from 2 or one half must still take the exact form, and the one 2^-16
    // away from 2 must not. The test below for the square uses 2^-17, which lies between the two.
    const Case cases[] = {{2.0f, true}, {2.0f - 0x1p-18f, true}, {0.5f, true}, {0.5f + 0x1p-18f, true},
                          {2.0f + 0x1p-16f, false}, {2.2f, false}, {0.125f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gain " << c.gain);
        const ColourPlanes before;
        ColourPlanes after;
        applyForward(after, true, c.gain);
        const bool square = std::fabs(c.gain - 2.0f) < 0x1p-17f;
        expectBand(before, after, [&](float v, float r) {
            if (c.exact) {
                // The product of two floats is exact in double, so the cast is its only rounding.
                // A square root taken in double and then rounded to float also equals the
                // correctly rounded float root.
                const float expected = static_cast<float>(square ? static_cast<double>(v) * v : std::sqrt(double{v}));
                ASSERT_TRUE(sameBits(r, expected)) << v;
            } else {
                ASSERT_LE(ulpDistance(r, static_cast<float>(std::pow(double{v}, double{c.gain}))), 1) << v;
            }
        });
    }
}

TEST(ForwardFloatCurve, ExpIsProductThenExponentialThenMinusOne) {
    for (float gain : {2.0f, 1.0f, 5.0f, 0.0009765625f}) {
        SCOPED_TRACE(::testing::Message() << "gain " << gain);
        const ColourPlanes before;
        ColourPlanes after;
        applyForward(after, false, gain);
        expectBand(before, after, [&](float v, float r) {
            // The product is rounded to float; e^t carries SLEEF's 1 ULP, the final
            // subtraction at most half an ULP of e^t.
            const float t = v * gain;
            const double e = std::exp(double{t});
            const float eFloat = static_cast<float>(e);
            const double ulp = std::nextafter(eFloat, std::numeric_limits<float>::infinity()) - eFloat;
            // The tolerance is absolute, in units of e^t, because subtracting 1 keeps the error of
            // e^t while the result shrinks. At gain 2^-10 and v = 0.01 the result is about 1e-5,
            // and one ULP of e^t is already 1% of it.
            ASSERT_NEAR(r, e - 1.0, 1.5 * ulp) << v;
        });
    }
}

// Values beyond +/- e^(80 / gain) weigh like one at that bound, so that v^gain stays
// within e^80, as Exp's curve does; values within it get the curve as before, but for a
// negative value without a real power, which weighs 0.
TEST(ForwardFloatCurve, GammaTakesValuesAtMostTheBound) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(sameBits(largestGammaValue(50.0f), static_cast<float>(std::exp(1.6))));
    // At gain 0.5 the bound would be e^160, beyond the largest float, so there is none. Zero and
    // negative gains have no bound either.
    for (float gain : {0.5f, 0.0f, -2.0f}) EXPECT_EQ(largestGammaValue(gain), inf) << "gain " << gain;
    for (float gain : {50.0f, 10.0f, 2.2f, 2.0f}) {
        SCOPED_TRACE(::testing::Message() << "gain " << gain);
        const float bound = static_cast<float>(std::exp(80.0 / gain));
        // The neighbouring floats on both sides of the bound pin down where the limit starts. At
        // gain 50 the bound is about 4.95, at gain 2 it is e^40.
        const std::vector<float> v = {0.5f, 1.0f, bound / 2, std::nextafter(bound, 0.0f), bound,
                                      std::nextafter(bound, inf), 2 * bound, 1e30f, inf, -0.5f, -2 * bound, -inf};
        std::vector<float> rows[3] = {v, v, v};
        float* const colour[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
        // The band is the single row 0, so a stride of 0 does no harm.
        applyGammaCurve(colour, 0, 0, 1, static_cast<int>(v.size()), gain);
        for (const std::vector<float>& row : rows) {
            for (std::size_t i = 0; i < v.size(); ++i) {
                // A negative value has a real power at the whole gains: -0.5 gives 0.25 at gain 2.
                // At gain 2.2 std::pow returns a not-a-number, for which the curve must give 0.
                const double power = std::pow(std::clamp(double{v[i]}, -double{bound}, double{bound}), double{gain});
                const double expected = std::isnan(power) ? 0.0 : power;
                ASSERT_LE(ulpDistance(row[i], static_cast<float>(expected)), 1) << v[i];
                // The slack covers the rounding of the bound to float: its relative error, up to
                // 6e-8, is multiplied by the gain in the power, about 3e-6 at gain 50.
                ASSERT_LE(std::fabs(row[i]), std::exp(80.0) * (1 + 1e-5)) << v[i];
            }
        }
    }
}

// ---- inverse transfer ----

using Form = InverseCurve::Form;

TEST(InverseCurve, GammaPicksItsExactFormsWithinTheTolerance) {
    struct Case {
        float gain, maxVal;
        Form form;
    };
    const Case cases[] = {
        {1.5f, 255.0f, Form::TwoThirdsPower},       {1.5f + 0x1p-18f, 255.0f, Form::TwoThirdsPower},
        {1.5f + 0x1p-16f, 255.0f, Form::Power},     {2.0f, 32768.0f, Form::SquareRoot},
        {2.0f - 0x1p-18f, 1.0f, Form::SquareRoot},  {2.0f + 0x1p-16f, 255.0f, Form::Power},
        {3.0f, 1.0f, Form::CubeRoot},               {3.0f - 0x1p-16f, 32768.0f, Form::Power},
        {2.2f, 32768.0f, Form::Power},              {0.125f, 255.0f, Form::Power},
    };
    for (const Case& c : cases) {
        const InverseCurve curve = inverseGammaCurve(c.gain, c.maxVal);
        EXPECT_EQ(curve.form, c.form) << "gain " << c.gain;
        EXPECT_EQ(curve.factor, c.maxVal) << "gain " << c.gain;
        // The exponent is checked only for the general power, since the other forms stand for
        // fixed powers.
        if (c.form == Form::Power) {
            EXPECT_TRUE(sameBits(curve.exponent, 1.0f / c.gain)) << "gain " << c.gain;
        }
        EXPECT_EQ(inverseCurve(GainMode::Gamma, c.gain, c.maxVal).form, c.form);
    }
}

TEST(InverseCurve, ExpFactorIsFormedInSinglePrecision) {
    for (float maxVal : {255.0f, 32768.0f, 1.0f})
        for (float gain : {2.0f, 3.0f, 0.0009765625f, 7.3f}) {
            const InverseCurve curve = inverseExpCurve(gain, maxVal);
            EXPECT_EQ(curve.form, Form::Log1p);
            // The order of operations matters for the last bit: the reciprocal is rounded to float
            // first, then the product. gain 2 and maxVal 255 give exactly 0.5 * 255 = 127.5.
            const float reciprocal = 1.0f / gain;
            EXPECT_TRUE(sameBits(curve.factor, reciprocal * maxVal)) << gain << ", " << maxVal;
        }
    EXPECT_EQ(inverseExpCurve(2.0f, 255.0f).factor, 127.5f);
}

TEST(InverseCurve, GlowModesAndNoCurveAreTheIdentity) {
    for (GainMode mode : {GainMode::None, GainMode::Glow, GainMode::GlowShineOnly}) {
        const InverseCurve curve = inverseCurve(mode, 2.0f, 255.0f);
        EXPECT_EQ(curve.form, Form::Identity);
        // The factor is 1 and not maxVal: a None table already holds codes, so scaling by 255 here
        // would be wrong.
        EXPECT_EQ(curve.factor, 1.0f);
    }
    // The identity touches nothing, not even a signalling not-a-number.
    float row[3] = {std::bit_cast<float>(0x7f800001u), -0.0f, 200.0f};
    applyInverseCurve(inverseCurve(GainMode::None, 2.0f, 255.0f), row, 3);
    // A not-a-number equals nothing, so its bits are compared. Even a multiplication by 1 would
    // turn it into a quiet one and change them.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(row[0]), 0x7f800001u);
    EXPECT_TRUE(sameBits(row[1], -0.0f));
    EXPECT_EQ(row[2], 200.0f);
    try {
        inverseCurve(static_cast<GainMode>(7), 2.0f, 255.0f);
        ADD_FAILURE() << "mode 7 was accepted";
    } catch (const AssertionFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), "false");
    }
}

TEST(InverseCurve, RowValuesAgreeWithTheFormula) {
    struct Case {
        GainMode mode;
        float gain, maxVal;
        std::int64_t maxUlps;  // the kernel's ULP and the rounding of the final multiply
    };
    const Case cases[] = {
        {GainMode::Gamma, 1.5f, 255.0f, 2},  {GainMode::Gamma, 2.0f, 32768.0f, 1},
        {GainMode::Gamma, 3.0f, 1.0f, 1},    {GainMode::Gamma, 2.2f, 255.0f, 2},
        {GainMode::Gamma, 0.125f, 1.0f, 1},  {GainMode::Exp, 2.0f, 255.0f, 2},
        {GainMode::Exp, 5.0f, 32768.0f, 2},  {GainMode::Exp, 0.0009765625f, 1.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << ", gain " << c.gain << ", maxVal "
                                          << c.maxVal);
        std::vector<float> row;
        // Squares put more of the samples near 0, where the roots are steepest; the last one is
        // 90000 / 9000 = 10.
        for (int i = 0; i <= 300; ++i) row.push_back(static_cast<float>(i * i) / 9000.0f);  // 0 ... 10
        // The inverse overwrites its row, so the inputs are kept for the formula.
        const std::vector<float> y = row;
        applyInverseCurve(inverseCurve(c.mode, c.gain, c.maxVal), row.data(), static_cast<int>(row.size()));
        for (std::size_t i = 0; i < y.size(); ++i) {
            const double v = y[i];
            double expected;
            if (c.mode == GainMode::Exp) {
                expected = std::log1p(v) * static_cast<double>((1.0f / c.gain) * c.maxVal);
            } else {
                // The exact forms are the exact powers 2/3, 1/2, 1/3; the general power
                // uses the exponent 1 / gain rounded to float.
                const bool exactForm = c.gain == 1.5f || c.gain == 2.0f || c.gain == 3.0f;
                const double p = exactForm ? 1.0 / c.gain : static_cast<double>(1.0f / c.gain);
                expected = std::pow(v, p) * c.maxVal;
            }
            ASSERT_LE(ulpDistance(row[i], static_cast<float>(expected)), c.maxUlps) << "y = " << v;
        }
    }
}

TEST(InverseCurve, UndoesTheTableCurveForEveryCode) {
    struct Case {
        GainMode mode;
        float gain;
    };
    const Case cases[] = {{GainMode::Gamma, 2.2f}, {GainMode::Gamma, 2.0f}, {GainMode::Gamma, 1.5f},
                          {GainMode::Gamma, 3.0f}, {GainMode::Gamma, 0.125f}, {GainMode::Gamma, 2.0f + 0x1p-16f},
                          {GainMode::Exp, 2.0f},   {GainMode::Exp, 5.0f},     {GainMode::Exp, 0.0009765625f}};
    imaging::initialise();
    for (int maxVal : {255, 32768}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "maxVal " << maxVal << ", mode " << static_cast<int>(c.mode)
                                              << ", gain " << c.gain);
            std::vector<float> row(tableSize);
            fillCurveTable(row.data(), maxVal, c.mode, c.gain);
            // The table is filled at full size because 16-bit curves write all 65536 entries. Only
            // codes up to white are then kept, which at 8 bits also drops the entries that were
            // not filled.
            row.resize(maxVal + 1);
            applyInverseCurve(inverseCurve(c.mode, c.gain, static_cast<float>(maxVal)), row.data(), maxVal + 1);
            std::vector<std::uint16_t> codes(row.size());
            imaging::roundAndSaturate(row.data(), 0, codes.data(), 0, maxVal + 1, 1);
            for (int i = 0; i <= maxVal; ++i) {
                // The float has to land within 0.01 of its code, far from the halfway point where
                // rounding would choose the neighbour.
                ASSERT_NEAR(row[i], i, 0.01) << "code " << i;
                ASSERT_EQ(codes[i], i) << "code " << i;
            }
        }
    }
}

// The Exp curve is above -1 for every value, but a region of very dark values blurs to
// exactly -1 (e^t underflows next to 1), and rounding may take it below: the inverse
// takes them as the float next above -1, ln(2^-24) / gain, not -infinity or a
// not-a-number. Values above keep today's inverse.
TEST(InverseCurve, ExpInverseStaysFiniteAtAndBelowMinusOne) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const float maxVal : {1.0f, 255.0f, 32768.0f}) {
        const InverseCurve curve = inverseExpCurve(50.0f, maxVal);
        // All five inputs must give the same result, the one for the smallest accepted value: for
        // maxVal 255 the factor is 5.1 and the result about -16.64 * 5.1 = -84.8.
        std::vector<float> row = {-1.0f, -1.5f, -1e30f, -inf, smallestExpInverseValue};
        applyInverseCurve(curve, row.data(), static_cast<int>(row.size()));
        const double floor = std::log(0x1p-24) * static_cast<double>((1.0f / 50.0f) * maxVal);
        for (float y : row) EXPECT_NEAR(y, floor, 1e-5 * std::fabs(floor)) << "maxVal " << maxVal;
        // Starts at the very next float above the limit. The bare logarithm and multiplication
        // below must give the same bits, so the limit may not disturb any value above it.
        std::vector<float> kept = {std::nextafter(smallestExpInverseValue, 0.0f), -0.5f, 0.0f, 3.0f};
        std::vector<float> logarithm = kept;
        applyInverseCurve(curve, kept.data(), static_cast<int>(kept.size()));
        imaging::log1pRow(logarithm.data(), static_cast<int>(logarithm.size()));
        imaging::multiplyRow(logarithm.data(), static_cast<int>(logarithm.size()), curve.factor);
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_TRUE(sameBits(kept[i], logarithm[i])) << "maxVal " << maxVal << ": " << kept[i];
    }
    // The lower limit must let a not-a-number through: a comparison written the other way round
    // could replace it by the limit.
    float nan = std::numeric_limits<float>::quiet_NaN();
    applyInverseCurve(inverseExpCurve(2.5f, 1.0f), &nan, 1);
    EXPECT_TRUE(std::isnan(nan));  // the output stage writes it as 0
}

TEST(InverseCurve, KnownRoundTrips) {
    // 8-bit: Exp 2 at code 200, Gamma 2.2 at 128, Gamma 2 (square root) at 77.
    struct Case {
        GainMode mode;
        float gain;
        int code;
    };
    for (const Case& c : {Case{GainMode::Exp, 2.0f, 200}, Case{GainMode::Gamma, 2.2f, 128},
                          Case{GainMode::Gamma, 2.0f, 77}}) {
        std::vector<float> table(256);
        fillCurveTable(table.data(), 255, c.mode, c.gain);
        // Worked through for Exp 2 at code 200: the table holds 3.80006, ln(4.80006) is 1.56863,
        // and times 127.5 that is 200 again.
        float y = table[c.code];
        applyInverseCurve(inverseCurve(c.mode, c.gain, 255.0f), &y, 1);
        EXPECT_NEAR(y, c.code, 1e-4) << c.code;
    }
}

}  // namespace
}  // namespace quobrel
