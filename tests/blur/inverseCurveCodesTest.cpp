// The lookup of the Exp inverse's codes against today's computation (the active math
// path's log1pRow, the multiply by the curve's factor, the rounding to codes): at every
// threshold, the threshold's float and its neighbours either side give the same code,
// and so do the floats no blurred value should be but any may be. Together with the
// row functions never decreasing (checked over every float, outside the suite), that
// is every float.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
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
    ASSERT_TRUE(table.prepare(c.gain, c.maxVal));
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
    applyInverseCurve(inverseExpCurve(c.gain, static_cast<float>(c.maxVal)), today.data(),
                      static_cast<int>(today.size()));
    const std::vector<int> expected = rounded(today, c.maxVal);

    // The definition of a threshold: its code is c or more, the pattern below gives less.
    for (std::size_t i = 0; i < t.size(); ++i) {
        const std::int32_t u = t[i];
        const int code = static_cast<int>(i) + 1;
        std::vector<float> pair = {std::bit_cast<float>(u - 1), std::bit_cast<float>(u)};
        applyInverseCurve(inverseExpCurve(c.gain, static_cast<float>(c.maxVal)), pair.data(), 2);
        const std::vector<int> codes = rounded(pair, c.maxVal);
        ASSERT_LT(codes[0], code) << "threshold of code " << code;
        ASSERT_GE(codes[1], code) << "threshold of code " << code;
    }

    const InverseCurveCodes codes = table.codes();
    std::vector<float> plain = inputs;
    inverseCodesRow(codes, plain.data(), static_cast<int>(plain.size()));
    const std::vector<int> plainCodes = rounded(plain, c.maxVal);
    std::vector<int> wideCodes = expected;
    if (avx2FmaUsable()) {
        std::vector<float> wide = inputs;
        inverseCodesRowAvx2(codes, wide.data(), static_cast<int>(wide.size()));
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
// beyond what log1p(FLT_MAX) gives are reached by infinity alone.
std::vector<Case> cases() {
    std::vector<Case> all;
    for (MathPath path : {MathPath::Sse2, MathPath::Avx2})
        for (int maxVal : {255, 32768})
            for (float gain : {1e-3f, 1.0f, 2.5f, 10.0f, 50.0f, 1000.0f}) all.push_back({path, maxVal, gain});
    return all;
}

INSTANTIATE_TEST_SUITE_P(PathsDepthsGains, InverseCurveCodesTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string gain = std::to_string(info.param.gain);
                             for (char& ch : gain) ch = ch == '.' ? '_' : ch;
                             return std::string(imaging::mathPathName(info.param.path)) +
                                    (info.param.maxVal == 255 ? "_8bit_" : "_16bit_") + gain;
                         });

// Whole 8-bit Exp renders through the lookup are those through the logarithm, byte for
// byte, in every 8-bit instance (both families, both orders, straight and opaque), on a
// frame of random codes and on ramps that the blur turns into nearly every code.
TEST(InverseCurveCodesRender, EightBitExpRendersAreTheLogarithmsBytes) {
    cv::Mat ramps(61, 300, CV_8UC4);
    for (int y = 0; y < ramps.rows; ++y) {
        for (int x = 0; x < ramps.cols; ++x) {
            ramps.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<std::uint8_t>(255 - 4 * y), static_cast<std::uint8_t>(x),
                                                 static_cast<std::uint8_t>(255 - x * 255 / 299),
                                                 static_cast<std::uint8_t>((x * 7 + y * 3) % 256));
        }
    }
    const cv::Mat frames[] = {testsupport::randomHostImage(37, 53, CV_8U, 11), ramps};
    const RenderKnobs logarithm{.inverseCodeLookup = false};
    for (const testsupport::Instance& instance : testsupport::allInstances()) {
        if (instance.depth != CV_8U) continue;
        if (instance.path == CpuPath::Avx2Fma && !avx2FmaUsable()) continue;
        for (const cv::Mat& frame : frames) {
            for (const float gain : {0.01f, 2.5f, 50.0f}) {
                for (const bool regular : {false, true}) {
                    // The call's default gain type is Exp.
                    const testsupport::BlurCall call{.radius = 3.5f, .edgeMode = instance.opaque ? 1 : 0,
                                                     .gain = gain, .regularHexagon = regular};
                    const cv::Mat lookedUp = testsupport::runLensBlur(instance, frame, call);
                    const cv::Mat logged = testsupport::runLensBlurWithKnobs(logarithm, instance, frame, call);
                    ASSERT_EQ(lookedUp.size(), logged.size());
                    EXPECT_EQ(cv::norm(lookedUp, logged, cv::NORM_INF), 0.0)
                        << instance.name() << " gain " << gain << " regular " << regular << " " << frame.cols;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quobrel
