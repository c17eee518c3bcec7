// The lookup of the Exp and Gamma inverses' codes against today's computation (the active
// math path's log1pRow or power row, the multiply by the curve's factor, the rounding to
// codes): at every
// threshold, the threshold's float and its neighbours either side give the same code,
// and so do the floats no blurred value should be but any may be. Together with the
// row functions never decreasing (checked over every float, outside the suite), that
// is every float.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "imaging/imagingConversions.h"
#include "output/gainCurves.h"
#include "output/inverseCurveCodes.h"
#include "output/inverseCurveThresholds.h"
#include "quobrel/avx2FmaSupport.h"
#include "quobrel/mathPath.h"
#include "support/hostImages.h"
#include "support/lensBlurRunner.h"

namespace quobrel {
namespace {

using imaging::MathPath;

struct Case {
    MathPath path;
    int maxVal;
    float gain;
    GainMode mode = GainMode::Exp;
};

std::vector<int> rounded(std::vector<float> v, int maxVal) {
    const int n = static_cast<int>(v.size());
    std::vector<int> codes(v.size());
    if (maxVal == 255) {
        std::vector<std::uint8_t> bytes(v.size());
        imaging::roundAndSaturate(v.data(), 0, bytes.data(), 0, n, 1);
        for (int i = 0; i < n; ++i) codes[i] = bytes[i];
    } else {
        std::vector<std::uint16_t> words(v.size());
        imaging::roundAndSaturate(v.data(), 0, words.data(), 0, n, 1);
        for (int i = 0; i < n; ++i) codes[i] = words[i];
    }
    return codes;
}

// The floats every table is checked at besides its thresholds' neighbourhoods.
std::vector<float> specialInputs() {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    return {0.0f,     -0.0f,    -1e-30f,  -1e-7f,       -0.5f,         -1.0f,         -1.5f,   -1e30f,
            -FLT_MAX, -inf,     inf,      FLT_MAX,      1e38f,         0x1p-149f,     -0x1p-149f,
            FLT_MIN,  0x1p-130f, 1e-20f,  nan,          -nan,          std::bit_cast<float>(0x7f800001u),
            std::bit_cast<float>(0xffc00001u), 1.0f, 0.5f, 1e10f};
}

class InverseCurveCodesTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (GetParam().path == MathPath::Avx2 && !avx2FmaUsable()) GTEST_SKIP() << "no AVX2+FMA here";
        imaging::selectMathPath(GetParam().path);
    }
    void TearDown() override { imaging::initialise(); }
};

TEST_P(InverseCurveCodesTest, GivesTodaysCodeAtEveryThresholdAndEveryOddity) {
    const Case c = GetParam();
    InverseCodeTable table;
    ASSERT_TRUE(table.prepare(c.gain, c.maxVal, c.mode));
    const InverseCurve curve = inverseCurve(c.mode, c.gain, static_cast<float>(c.maxVal));
    const std::vector<std::int32_t>& t = table.thresholds();
    ASSERT_EQ(t.size(), c.maxVal == 255 ? 255u : 65535u);

    // Each threshold and three bit patterns either side, within 0 ... infinity.
    std::vector<float> inputs = specialInputs();
    for (std::int32_t threshold : t) {
        for (std::int32_t k = -3; k <= 3; ++k) {
            const std::int64_t u = std::int64_t{threshold} + k;
            if (u >= 0 && u <= 0x7f800000) inputs.push_back(std::bit_cast<float>(static_cast<std::int32_t>(u)));
        }
    }
    // An odd count: the 8-lane form's tail runs too.
    if (inputs.size() % 8 == 0) inputs.push_back(0.25f);

    std::vector<float> today = inputs;
    applyInverseCurve(curve, today.data(), static_cast<int>(today.size()));
    const std::vector<int> expected = rounded(today, c.maxVal);

    // The definition of a threshold: its code is c or more, the pattern below gives less.
    for (std::size_t i = 0; i < t.size(); ++i) {
        const std::int32_t u = t[i];
        const int code = static_cast<int>(i) + 1;
        std::vector<float> pair = {std::bit_cast<float>(u - 1), std::bit_cast<float>(u)};
        applyInverseCurve(curve, pair.data(), 2);
        const std::vector<int> codes = rounded(pair, c.maxVal);
        ASSERT_LT(codes[0], code) << "threshold of code " << code;
        ASSERT_GE(codes[1], code) << "threshold of code " << code;
    }

    const InverseCurveCodes codes = table.codes();
    // Negative floats the lookup leaves to the curve get it, as the output stage gives it.
    std::vector<float> plain = inputs;
    if (inverseCodesRow(codes, plain.data(), static_cast<int>(plain.size())))
        invertKeptNegatives(curve, plain.data(), static_cast<int>(plain.size()));
    const std::vector<int> plainCodes = rounded(plain, c.maxVal);
    std::vector<int> wideCodes = expected;
    if (avx2FmaUsable()) {
        std::vector<float> wide = inputs;
        if (inverseCodesRowAvx2(codes, wide.data(), static_cast<int>(wide.size())))
            invertKeptNegatives(curve, wide.data(), static_cast<int>(wide.size()));
        wideCodes = rounded(wide, c.maxVal);
    }
    int failures = 0;
    for (std::size_t i = 0; i < inputs.size() && failures < 5; ++i) {
        if (plainCodes[i] != expected[i] || wideCodes[i] != expected[i]) {
            ++failures;
            ADD_FAILURE() << "y = " << inputs[i] << " (bits 0x" << std::hex << std::bit_cast<std::uint32_t>(inputs[i])
                          << std::dec << "): today " << expected[i] << ", plain " << plainCodes[i] << ", 8-lane "
                          << wideCodes[i];
        }
    }
}

// The largest gain is the effect's (50); 1000 only through the library, where codes
// beyond what log1p(FLT_MAX) gives are reached by infinity alone. Gamma's gains include
// those of its exact forms (y^(2/3), sqrt and cbrt at 1.5, 2 and 3) and exponents from
// 20 down to 1/10; at 50 the tables are refused (below).
std::vector<Case> cases() {
    std::vector<Case> all;
    for (MathPath path : {MathPath::Sse2, MathPath::Avx2}) {
        for (int maxVal : {255, 32768}) {
            for (float gain : {1e-3f, 1.0f, 2.5f, 10.0f, 50.0f, 1000.0f}) all.push_back({path, maxVal, gain});
            for (float gain : {0.05f, 0.3f, 1.5f, 2.0f, 2.5f, 3.0f, 10.0f})
                all.push_back({path, maxVal, gain, GainMode::Gamma});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(PathsDepthsGains, InverseCurveCodesTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string gain = std::to_string(info.param.gain);
                             for (char& ch : gain) ch = ch == '.' ? '_' : ch;
                             return std::string(imaging::mathPathName(info.param.path)) +
                                    (info.param.maxVal == 255 ? "_8bit_" : "_16bit_") +
                                    (info.param.mode == GainMode::Gamma ? "gamma_" : "exp_") + gain;
                         });

// Gamma tables that cannot give today's codes for every float are refused, and the render
// keeps the power. SSE2's power at gain 50 is not monotone near some 16-bit thresholds
// (built anyway, that table gives 48013 where today gives 48014, at y = 197547200); and
// at 8 bits the thresholds of gain 50 crowd towards 0 past what the buckets may hold.
TEST(InverseCurveCodesGamma, TablesThatCannotBeExactAreRefused) {
    imaging::selectMathPath(MathPath::Sse2);
    InverseCodeTable table;
    EXPECT_FALSE(table.prepare(50.0f, 32768, GainMode::Gamma));
    EXPECT_FALSE(table.prepare(50.0f, 255, GainMode::Gamma));
    // The table is usable again after a refusal.
    EXPECT_TRUE(table.prepare(2.5f, 255, GainMode::Gamma));
    imaging::initialise();
}

// The 8-lane form's 8-bit estimate against the table it stands in for: the plain form
// (the table alone, checked against today above) and the 8-lane one agree on every 512th
// bit pattern up to the top threshold and on patterns within two of the estimate's
// margins (2^-11 codes) of each threshold, where an estimate that erred by more than the
// margin would show. From the smallest gain an Exp render keeps (2^-17) to the
// library's 1000, in the tables of both math paths.
TEST(InverseCurveCodesEstimate, GivesTheTablesCodeWhereverItCouldErr) {
    if (!avx2FmaUsable()) GTEST_SKIP() << "no AVX2+FMA here";
    for (MathPath path : {MathPath::Sse2, MathPath::Avx2}) {
        imaging::selectMathPath(path);
        for (float gain : {0x1p-17f, 1e-3f, 1.0f, 2.5f, 10.0f, 50.0f, 1000.0f}) {
            InverseCodeTable table;
            ASSERT_TRUE(table.prepare(gain, 255)) << gain;
            const std::vector<std::int32_t>& t = table.thresholds();
            std::vector<float> inputs;
            const std::int64_t top = std::min<std::int64_t>(t.back(), 0x7f800000);
            auto add = [&](std::int64_t u) {
                if (u >= 0 && u <= 0x7f800000) inputs.push_back(std::bit_cast<float>(static_cast<std::int32_t>(u)));
            };
            for (std::int64_t u = 0; u <= top; u += 1 << 9) add(u);
            for (std::size_t c = 0; c < t.size(); ++c) {
                // Bit patterns per code about here, from the neighbouring thresholds.
                const std::int64_t lower = c == 0 ? 0 : t[c - 1], upper = c + 1 < t.size() ? t[c + 1] : t[c];
                const std::int64_t reach = (upper - lower) / 2048 + 2;  // two margins: 2 x 2^-11 of a code
                const std::int64_t step = std::max<std::int64_t>(1, reach / 1024);
                for (std::int64_t u = t[c] - reach; u <= t[c] + reach; u += step) add(u);
            }
            std::vector<float> plain = inputs, wide = inputs;
            inverseCodesRow(table.codes(), plain.data(), static_cast<int>(plain.size()));
            inverseCodesRowAvx2(table.codes(), wide.data(), static_cast<int>(wide.size()));
            int failures = 0;
            for (std::size_t i = 0; i < inputs.size() && failures < 5; ++i) {
                if (plain[i] != wide[i]) {
                    ++failures;
                    ADD_FAILURE() << imaging::mathPathName(path) << " gain " << gain << ": y = " << inputs[i]
                                  << " (bits 0x" << std::hex << std::bit_cast<std::uint32_t>(inputs[i]) << std::dec
                                  << "): table " << plain[i] << ", 8-lane " << wide[i];
                }
            }
        }
    }
    imaging::initialise();
}

// The 8-lane form takes runs of 32 neighbouring values from the thresholds between their
// least and greatest (codes a few apart, as in blurred rows) and sends wider runs to the
// estimate (Exp) or the table's gathers (Gamma). Runs spanning every number of thresholds up to past that limit, from the
// bottom to the top code, with negative values, zeros, not-a-numbers and infinities
// among them where the run's codes allow it (and where they do not), at every offset of
// a row whose length is no multiple of 32: the table's codes, every one.
TEST(InverseCurveCodesRuns, GiveTheTablesCodesWhateverTheirWidth) {
    if (!avx2FmaUsable()) GTEST_SKIP() << "no AVX2+FMA here";
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float oddities[] = {-1.0f, -0.0f, 0.0f, nan, inf, FLT_MAX};
    const std::pair<GainMode, float> curves[] = {{GainMode::Exp, 1e-3f},   {GainMode::Exp, 2.5f},
                                                 {GainMode::Exp, 50.0f},   {GainMode::Gamma, 0.3f},
                                                 {GainMode::Gamma, 2.5f}};
    for (const auto& [mode, gain] : curves) {
        InverseCodeTable table;
        ASSERT_TRUE(table.prepare(gain, 255, mode)) << gain;
        const std::vector<std::int32_t>& t = table.thresholds();
        const int top = static_cast<int>(t.size());
        // Bit pattern `part`/31 of the way from t_c (0 below code 1) to t_(c + span).
        auto between = [&](int c, int span, int part) {
            const std::int64_t from = c == 0 ? 0 : t[c - 1], to = t[std::min(c + span, top) - 1];
            return std::bit_cast<float>(static_cast<std::int32_t>(from + (to - from) * part / 31));
        };
        std::vector<float> row;
        for (int span = 0; span <= 10; ++span) {
            for (int c : {0, 1, 17, 128, 254 - span, top - span, top}) {
                if (c < 0 || c > top) continue;
                for (int oddity = -1; oddity < static_cast<int>(std::size(oddities)); ++oddity) {
                    for (int k = 0; k < 32; ++k)
                        row.push_back(c == top ? inf : between(c, std::max(span, 1), span == 0 ? 0 : k));
                    // One value of the 32 an oddity. The offsets below make the runs the
                    // 8-lane form sees straddle these blocks too.
                    if (oddity >= 0) row[row.size() - 1 - (span * 5 + oddity) % 32] = oddities[oddity];
                }
            }
        }
        row.push_back(0.5f);
        for (int offset = 0; offset < 32; ++offset) {
            std::vector<float> plain(row.begin() + offset, row.end()), wide = plain;
            inverseCodesRow(table.codes(), plain.data(), static_cast<int>(plain.size()));
            inverseCodesRowAvx2(table.codes(), wide.data(), static_cast<int>(wide.size()));
            int failures = 0;
            for (std::size_t i = 0; i < plain.size() && failures < 5; ++i) {
                if (std::bit_cast<std::uint32_t>(plain[i]) != std::bit_cast<std::uint32_t>(wide[i])) {
                    ++failures;
                    ADD_FAILURE() << (mode == GainMode::Gamma ? "Gamma " : "Exp ") << gain << ", offset "
                                  << offset << ": y = " << row[offset + i]
                                  << " (bits 0x" << std::hex << std::bit_cast<std::uint32_t>(row[offset + i])
                                  << std::dec << "): table " << plain[i] << ", 8-lane " << wide[i];
                }
            }
        }
    }
}

// Whole 8-bit Exp and Gamma renders through the lookup are those through the logarithm or
// the power, byte for byte, in every 8-bit instance (both families, both orders, straight
// and opaque), on a frame of random codes and on ramps that the blur turns into nearly every code.
TEST(InverseCurveCodesRender, EightBitRendersAreThoseOfTheCurvesOwnInverse) {
    cv::Mat ramps(61, 300, CV_8UC4);
    for (int y = 0; y < ramps.rows; ++y) {
        for (int x = 0; x < ramps.cols; ++x) {
            ramps.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<std::uint8_t>(255 - 4 * y), static_cast<std::uint8_t>(x),
                                                 static_cast<std::uint8_t>(255 - x * 255 / 299),
                                                 static_cast<std::uint8_t>((x * 7 + y * 3) % 256));
        }
    }
    const cv::Mat frames[] = {testsupport::randomHostImage(37, 53, CV_8U, 11), ramps};
    const RenderKnobs perValue{.inverseCodeLookup = false};
    for (const testsupport::Instance& instance : testsupport::allInstances()) {
        if (instance.depth != CV_8U) continue;
        if (instance.path == CpuPath::Avx2Fma && !avx2FmaUsable()) continue;
        for (const cv::Mat& frame : frames) {
            for (const GainMode mode : {GainMode::Exp, GainMode::Gamma}) {
                for (const float gain : {0.01f, 2.5f, 50.0f}) {
                    for (const bool regular : {false, true}) {
                        const testsupport::BlurCall call{.radius = 3.5f, .edgeMode = instance.opaque ? 1 : 0,
                                                         .gainMode = static_cast<int>(mode), .gain = gain,
                                                         .regularHexagon = regular};
                        const cv::Mat lookedUp = testsupport::runLensBlur(instance, frame, call);
                        const cv::Mat inverted = testsupport::runLensBlurWithKnobs(perValue, instance, frame, call);
                        ASSERT_EQ(lookedUp.size(), inverted.size());
                        EXPECT_EQ(cv::norm(lookedUp, inverted, cv::NORM_INF), 0.0)
                            << instance.name() << (mode == GainMode::Gamma ? " Gamma " : " Exp ") << gain
                            << " regular " << regular << " " << frame.cols;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace quobrel
