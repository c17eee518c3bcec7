// Frames of a high dynamic range: dark backgrounds under lights many orders of magnitude
// brighter once the gain curve has weighted them. The renders are checked at sampled
// pixels against the direct convolution of the aperture in double precision, on HD
// frames (the residue of the lights' cancellation grows with the rows a band sweeps, so
// small frames would hide it), and float renders must stay finite whatever the
// highlights.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pipeline/renderKnobs.h"
#include "quobrel/avx2FmaSupport.h"
#include "support/brightLights.h"
#include "support/lensBlurRunner.h"

namespace quobrel {
namespace {

using testsupport::allFinite;
using testsupport::BlurCall;
using testsupport::BrightLightsFrame;
using testsupport::Instance;

constexpr int gamma = 1, exp = 2, glow = 3, shineOnly = 4;
constexpr int repeat = 1, mirror = 4;

bool processorHasAvx2Fma() { return avx2FmaUsable(); }

// The families to check: the baseline always, the 8-lane one where it runs.
std::vector<CpuPath> families() {
    std::vector<CpuPath> paths{CpuPath::Baseline};
    if (processorHasAvx2Fma()) paths.push_back(CpuPath::Avx2Fma);
    return paths;
}

// The frame of the measurements: 1920 x 1080, background codes 20 to 29, 40 lights.
BrightLightsFrame hdFrame(int depth, double light) {
    BrightLightsFrame f;
    f.depth = depth;
    f.size = {1920, 1080};
    f.light = light;
    f.lights = 40;
    return f;
}

// The largest colour error of each family's render of the frame, against one reference.
std::vector<double> renderErrors(const std::vector<Instance>& instances, const BrightLightsFrame& f,
                                 const BlurCall& call) {
    const cv::Mat frame = testsupport::brightLightsFrame(f);
    const std::vector<cv::Point> pixels = testsupport::samplePixels(frame, 14);
    const bool bgra = instances.front().order == PixelOrder::BGRA;
    const std::vector<cv::Vec4d> expected = testsupport::referenceAt(frame, call, bgra, instances.front().opaque, pixels);
    std::vector<double> errors;
    for (const Instance& instance : instances)
        errors.push_back(testsupport::largestColourError(testsupport::runLensBlur(instance, frame, call), expected, bgra, pixels));
    return errors;
}

// The instance in both families.
std::vector<Instance> inEveryFamily(PixelOrder order, int depth, bool opaque) {
    std::vector<Instance> instances;
    for (CpuPath path : families()) instances.push_back({path, order, depth, opaque});
    return instances;
}

TEST(HighDynamicRange, LargeGainsAtEightAndSixteenBitsStayWithinACode) {
    for (int depth : {CV_8U, CV_16U}) {
        for (int mode : {exp, glow}) {
            for (float gain : {10.0f, 15.0f, 20.0f, 30.0f}) {
                const std::vector<Instance> instances = inEveryFamily(PixelOrder::ARGB, depth, false);
                const std::vector<double> errors =
                    renderErrors(instances, hdFrame(depth, 1.0), BlurCall{20.3f, repeat, mode, gain, false});
                for (std::size_t k = 0; k < instances.size(); ++k)
                    EXPECT_LE(errors[k], depth == CV_8U ? 1.0 : 2.0)
                        << instances[k].name() << (mode == exp ? ", Exp" : ", Glow") << " gain " << gain;
            }
        }
    }
}

// On the background above, the glow of such gains is white everywhere but at the
// residue's garbage. Over codes 0 to 2 it is not, up to gain 20 at 8 bits.
TEST(HighDynamicRange, GlowOverANearlyBlackBackground) {
    for (int mode : {glow, shineOnly}) {
        for (float gain : {10.0f, 15.0f, 20.0f}) {
            BrightLightsFrame f = hdFrame(CV_8U, 1.0);
            f.darkLow = 0.0;
            f.darkHigh = 2 / 255.0;
            f.bgra = true;
            const Instance instance{families().back(), PixelOrder::BGRA, CV_8U, true};
            EXPECT_LE(renderErrors({instance}, f, BlurCall{20.3f, repeat, mode, gain, true}).front(), 1.0)
                << "mode " << mode << " gain " << gain;
        }
    }
}

TEST(HighDynamicRange, FloatHighlightsAtTheDefaultGain) {
    for (double light : {4.0, 8.0, 11.0}) {
        const std::vector<Instance> instances = inEveryFamily(PixelOrder::ARGB, CV_32F, false);
        const std::vector<double> errors =
            renderErrors(instances, hdFrame(CV_32F, light), BlurCall{20.3f, repeat, exp, 2.5f, false});
        for (std::size_t k = 0; k < instances.size(); ++k)
            EXPECT_LE(errors[k], 1e-4) << instances[k].name() << ", highlights " << light;
    }
}

// The common case keeps single-precision sums (its results are those of the forced
// single precision, bit for bit); bright frames and radii beyond the depth's limit (1 in
// float, 24 at 16 bits; 8 bits' 512, where its codes hide the difference on frames this
// small, in sumPrecisionChoice's own test) take double ones.
TEST(HighDynamicRange, EachRenderTakesTheSumsItsRangeAndRadiusNeed) {
    struct Case {
        int depth;
        float gain;
        double light;
        float radius;
        bool doubleSums;
        int edge = repeat;
    };
    const Case cases[] = {
        {CV_8U, 2.5f, 1.0, 6.5f, false},   {CV_8U, 8.0f, 1.0, 6.5f, false},  {CV_8U, 10.0f, 1.0, 6.5f, true},
        {CV_16U, 2.5f, 1.0, 6.5f, false},  {CV_16U, 6.0f, 1.0, 6.5f, true},
        {CV_16U, 2.5f, 1.0, 24.0f, false}, {CV_16U, 2.5f, 1.0, 24.5f, true, mirror},
        {CV_32F, 2.5f, 1.0, 1.0f, false},  {CV_32F, 2.5f, 2.0, 1.0f, false},  {CV_32F, 2.5f, 4.0, 1.0f, true},
        {CV_32F, 0.0f, 1e4, 1.0f, true},   {CV_32F, 2.5f, 1.0, 1.5f, true},   {CV_32F, 2.5f, 1.0, 600.0f, true},
    };
    for (const Case& c : cases) {
        BrightLightsFrame f = hdFrame(c.depth, c.light);
        f.size = c.radius > 100 ? cv::Size{40, 30} : cv::Size{300, 200};
        const cv::Mat frame = testsupport::brightLightsFrame(f);
        const Instance instance{families().back(), PixelOrder::ARGB, c.depth, false};
        const BlurCall call{c.radius, c.edge, exp, c.gain, false};
        const auto forced = [&](SumPolicy policy) {
            return testsupport::runLensBlurWithKnobs(RenderKnobs{.sums = policy}, instance, frame, call);
        };
        // The shipped render's own choice, against each precision forced.
        const cv::Mat chosen = testsupport::runLensBlur(instance, frame, call);
        const cv::Mat expected = forced(c.doubleSums ? SumPolicy::AlwaysDouble : SumPolicy::AlwaysSingle);
        const cv::Mat other = forced(c.doubleSums ? SumPolicy::AlwaysSingle : SumPolicy::AlwaysDouble);
        const std::string what = instance.name() + ", gain " + std::to_string(c.gain) + ", light " +
                                 std::to_string(c.light) + ", radius " + std::to_string(c.radius);
        EXPECT_EQ(cv::norm(chosen, expected, cv::NORM_INF), 0.0) << what;
        EXPECT_GT(cv::norm(chosen, other, cv::NORM_INF), 0.0) << what << ": the case does not tell the sums apart";
    }
}

TEST(HighDynamicRange, FloatRendersStayFiniteWhateverTheHighlights) {
    for (double light : {100.0, 1e4, 1e6}) {
        for (int mode : {exp, glow, shineOnly}) {
            for (bool opaque : {false, true}) {
                BrightLightsFrame f = hdFrame(CV_32F, light);
                f.size = {400, 300};
                f.bgra = true;
                const cv::Mat frame = testsupport::brightLightsFrame(f);
                const Instance instance{families().back(), PixelOrder::BGRA, CV_32F, opaque};
                const cv::Mat render = testsupport::runLensBlur(instance, frame, BlurCall{9.5f, repeat, mode, 50.0f, true});
                EXPECT_TRUE(allFinite(render)) << instance.name() << ", mode " << mode << ", highlights " << light;
            }
        }
    }
}

// A value brighter than the curve's bound weighs like one at it, so a uniform frame of
// such values comes back as the bound's inverse: 80 / gain in Exp, e^(80 / gain) in Gamma
// (whose curve would overflow float beyond about 5.9 at gain 50 without its bound).
TEST(HighDynamicRange, ValuesBeyondTheCurveBoundComeBackAtTheBound) {
    struct Case {
        int mode;
        float gain;
        float value;
        double expected;
    };
    const Case cases[] = {
        {exp, 50.0f, 1e6f, 80.0 / 50},           {exp, 2.5f, 1e6f, 80.0 / 2.5},
        {gamma, 50.0f, 1e6f, std::exp(80.0 / 50)}, {gamma, 50.0f, 6.0f, std::exp(80.0 / 50)},
        {gamma, 10.0f, 1e6f, std::exp(8.0)},       {gamma, 2.0f, 1e30f, std::exp(40.0)},
    };
    for (const Case& c : cases) {
        const cv::Mat frame(64, 48, CV_32FC4, cv::Scalar(1.0, c.value, c.value, c.value));  // ARGB, opaque
        for (CpuPath path : families()) {
            const cv::Mat render = testsupport::runLensBlur(Instance{path, PixelOrder::ARGB, CV_32F, false}, frame,
                                                            BlurCall{5.0f, repeat, c.mode, c.gain, false});
            for (int y = 0; y < render.rows; ++y)
                for (int x = 0; x < render.cols; ++x)
                    for (int ch = 1; ch < 4; ++ch)
                        ASSERT_NEAR(render.at<cv::Vec4f>(y, x)[ch], c.expected, 1e-5 * c.expected)
                            << "mode " << c.mode << ", gain " << c.gain << ", value " << c.value << " at " << y
                            << ", " << x;
        }
    }
}

}  // namespace
}  // namespace quobrel
