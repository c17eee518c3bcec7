// Every lensBlur instance end to end against the independent double-precision reference:
// curve, premultiplication, border, aperture, squeeze and stretch, output stage and
// rounding. At most 1 code off at 8 bits, 2 codes at 16 bits, 1e-4 of the maximum in
// float.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "pipeline/renderKnobs.h"
#include "support/hostImages.h"
#include "support/lensBlurRunner.h"
#include "support/referenceLensBlur.h"

namespace quobrel {
namespace {

using testsupport::allInstances;
using testsupport::hostMaxValue;
using testsupport::randomHostImage;
using testsupport::BlurCall;
using testsupport::Instance;
using testsupport::ReferenceBlurSettings;
using testsupport::referenceLensBlur;
using testsupport::referenceToCodes;
using testsupport::runLensBlur;

double tolerance(int depth) { return depth == CV_8U ? 1 : depth == CV_16U ? 2 : 1e-4; }

// The float32 running sums of the kernel leave an absolute error of a few 1e-6 of the
// plane's largest value in every blurred value (more down taller planes). The output
// stage passes it on magnified by the slope of the inverse curve and by 1 / alpha in
// straight-alpha instances, which is unbounded for dark values under Gamma and under
// thin alpha (the rim of an expanded layer). So each value is allowed the output's own
// tolerance plus that propagated error, worked out from the reference value itself.
constexpr double summationError = 5e-6;  // of the plane's largest value

struct ErrorModel {
    int mode;  // effective gain mode
    float gain;
    double maxVal;
    bool opaque;

    // Largest forward curve value a plane holds: the scale of the summation error.
    double planeScale() const {
        switch (mode) {
            case 0: return opaque ? maxVal : 1.0;
            case 1: return 1.0;
            default: return std::expm1(gain);
        }
    }

    // d(output colour) / d(blurred value) at the output colour c (host scale).
    double slope(double c) const {
        const double u = std::max(c / maxVal, 0.0);
        switch (mode) {
            case 0: return opaque ? 1.0 : maxVal;
            case 1: {
                const double y = std::pow(u, gain);
                return y > 0 ? maxVal / gain * std::pow(y, 1.0 / gain - 1.0) : HUGE_VAL;
            }
            case 2: return maxVal / (gain * std::exp(gain * u));
            default: return maxVal;
        }
    }

    double allowance(double c, double alphaUnit) const {
        const double divisor = opaque ? 1.0 : alphaUnit;
        if (!(divisor > 0)) return HUGE_VAL;
        return slope(c) * summationError * planeScale() / divisor;
    }
};

// True when every value of `actual` is within `tolerance` plus its allowance of the
// reference; otherwise says where it is not.
::testing::AssertionResult agrees(const cv::Mat& actual, const cv::Mat& expected, int alphaChannel, double tolerance,
                                  const ErrorModel& model) {
    for (int y = 0; y < expected.rows; ++y) {
        for (int x = 0; x < expected.cols; ++x) {
            const cv::Vec4d e = expected.at<cv::Vec4d>(y, x);
            for (int c = 0; c < 4; ++c) {
                double a;
                switch (actual.depth()) {
                    case CV_8U: a = actual.at<cv::Vec4b>(y, x)[c]; break;
                    case CV_16U: a = actual.at<cv::Vec4w>(y, x)[c]; break;
                    default: a = actual.at<cv::Vec4f>(y, x)[c]; break;
                }
                if (std::isnan(e[c]) && std::isnan(a)) continue;
                const double allowed =
                    tolerance + (c == alphaChannel ? 0.0 : model.allowance(e[c], e[alphaChannel] / model.maxVal));
                if (!(std::fabs(a - e[c]) <= allowed))
                    return ::testing::AssertionFailure() << "at (" << y << ", " << x << ") channel " << c << ": " << a
                                                         << " against " << e[c] << ", allowed " << allowed;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

struct Curve {
    int mode;
    float gain;
};

std::string caseName(const Instance& instance, cv::Size size, const BlurCall& call) {
    std::ostringstream name;
    name << instance.name() << " " << size << " radius " << call.radius << " mode " << call.gainMode << " gain "
         << call.gain << " edge " << call.edgeMode << " regular " << call.regularHexagon;
    return name.str();
}

// A render against the reference's codes, within the bounds the error model allows.
void expectAgreesWithReference(const cv::Mat& actual, const cv::Mat& expected, const Instance& instance,
                               const Curve& curve, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    const ErrorModel model{testsupport::referenceEffectiveGainMode(curve.mode, curve.gain), curve.gain,
                           hostMaxValue(instance.depth), instance.opaque};
    EXPECT_TRUE(agrees(actual, expected, alphaPlane(instance.order), tolerance(instance.depth), model)) << what;
}

TEST(LensBlurReference, EveryInstanceGainModeEdgeModeAndShape) {
    const cv::Size sizes[] = {{37, 23}, {5, 3}, {1, 1}, {29, 1}};
    const Curve curves[] = {{2, 0.0f}, {1, 2.2f}, {1, 2.0f}, {2, 2.5f}, {3, 1.5f}, {4, 0.8f}};
    const float radii[] = {2.5f, 4.25f, 0.30078125f, 6.0f};
    std::uint32_t seed = 1;
    int caseIndex = 0;
    for (const Instance& instance : allInstances()) {
        for (const cv::Size& size : sizes) {
            const cv::Mat in = randomHostImage(size.height, size.width, instance.depth, seed++);
            for (const Curve& curve : curves) {
                for (int edge : {0, 1, 3, 4, 99}) {
                    if (instance.opaque && (edge == 0 || edge == 99)) continue;
                    for (bool regular : {false, true}) {
                        const float radius = radii[caseIndex++ % 4];
                        const BlurCall call{radius, edge, curve.mode, curve.gain, regular};
                        const cv::Mat actual = runLensBlur(instance, in, call);
                        const ReferenceBlurSettings settings{radius, edge, curve.mode, curve.gain, regular,
                                                             instance.opaque, instance.order == PixelOrder::BGRA};
                        const cv::Mat expected = referenceToCodes(referenceLensBlur(in, settings), instance.depth);
                        expectAgreesWithReference(actual, expected, instance, curve,
                                                  caseName(instance, size, call));
                    }
                }
            }
        }
    }
}

// The folded aperture (pipeline/foldedAperture.h), which shipped renders take for small
// layers at radii far larger than they are, taken here wherever it can blur (filling
// edges and None) on layers and radii the whole-frame reference can still afford: every
// instance, curve, edge mode and shape, within the same bounds as the running sums.
TEST(LensBlurReference, TheFoldedApertureForEveryInstanceEdgeModeAndShape) {
    const cv::Size sizes[] = {{1, 1}, {5, 3}, {7, 12}, {16, 16}};
    const Curve curves[] = {{2, 0.0f}, {1, 2.2f}, {2, 2.5f}, {3, 1.5f}, {4, 0.8f}};
    const float radii[] = {40.0f, 23.5f, 61.25f, 1.0f};
    RenderKnobs knobs;
    knobs.fold = FoldPolicy::Always;
    std::uint32_t seed = 7;
    int caseIndex = 0;
    for (const Instance& instance : allInstances()) {
        for (const cv::Size& size : sizes) {
            const cv::Mat in = randomHostImage(size.height, size.width, instance.depth, seed++);
            for (int edge : {0, 1, 3, 4}) {
                if (instance.opaque && edge == 0) continue;
                for (bool regular : {false, true}) {
                    const Curve curve = curves[caseIndex % 5];
                    const float radius = radii[caseIndex++ % 4];
                    const BlurCall call{radius, edge, curve.mode, curve.gain, regular};
                    const cv::Mat actual = testsupport::runLensBlurWithKnobs(knobs, instance, in, call);
                    const ReferenceBlurSettings settings{radius, edge, curve.mode, curve.gain, regular,
                                                         instance.opaque, instance.order == PixelOrder::BGRA};
                    // The output is the layer's size: the reference at each of its pixels.
                    std::vector<cv::Point> pixels;
                    for (int y = 0; y < in.rows; ++y)
                        for (int x = 0; x < in.cols; ++x) pixels.push_back({x, y});
                    const std::vector<cv::Vec4d> values = testsupport::referenceLensBlurAt(in, settings, pixels);
                    cv::Mat reference(in.size(), CV_64FC4);
                    for (std::size_t i = 0; i < pixels.size(); ++i) reference.at<cv::Vec4d>(pixels[i]) = values[i];
                    const cv::Mat expected = referenceToCodes(reference, instance.depth);
                    expectAgreesWithReference(actual, expected, instance, curve, caseName(instance, size, call));
                }
            }
        }
    }
}

// On a frame as large as users render, where the error of unbanded running sums would be
// hundreds of 16-bit codes at the bottom rows.
TEST(LensBlurReference, HdFrameIn16BitsIsWithinOneCodeEverywhere) {
    const cv::Mat in = randomHostImage(1080, 1920, CV_16U, 1080);
    for (bool regular : {false, true}) {
        const Instance instance{CpuPath::Baseline, PixelOrder::ARGB, CV_16U, true};
        const BlurCall call{2.5f, 1, 2, 2.5f, regular};
        const cv::Mat actual = runLensBlur(instance, in, call);
        const cv::Mat expected =
            referenceToCodes(referenceLensBlur(in, {2.5f, 1, 2, 2.5f, regular, true, false}), CV_16U);
        cv::Mat actual64;
        actual.convertTo(actual64, CV_64F);
        EXPECT_LE(cv::norm(actual64.reshape(1), expected.reshape(1), cv::NORM_INF), 1.0) << "regular " << regular;
    }
}

// Single-precision sums drift where the rounding errors of neighbouring rows and columns
// do not cancel: on smooth frames (a sky's gradient) and over runs of equal rows (a Repeat
// frame's above and below a layer). On 4K float frames they were 2.4e-5 of white off at
// radius 3 and 2.2e-4 at 150, and 16-bit ones over a code at radius 100, so those renders
// sum in double (above radius 1 in float, 24 at 16 bits). Checked at pixels spread over
// every band (the error grows towards a band's last rows), against the direct convolution.
enum class Content { Random, VerticalGradient, DiagonalGradient };

cv::Mat contentFrame(Content content, int depth) {
    const int rows = 2160, cols = 3840;
    if (content == Content::Random) return randomHostImage(rows, cols, depth, 2160);
    cv::Mat frame(rows, cols, CV_32FC4);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const float v = content == Content::VerticalGradient ? static_cast<float>(y) / rows
                                                                 : static_cast<float>(x + y) / (rows + cols);
            frame.at<cv::Vec4f>(y, x) = {1.0f, v, 0.5f * v, 1.0f - v};  // ARGB, opaque
        }
    }
    if (depth == CV_32F) return frame;
    cv::Mat codes;
    frame.convertTo(codes, depth, hostMaxValue(depth));
    return codes;
}

TEST(LensBlurReference, SmoothAndRepeatedRowsOn4KFramesStayWithinTheBound) {
    struct Case {
        Content content;
        int depth, edge;
        float radius;
        bool regular;
    };
    const Case cases[] = {
        {Content::Random, CV_32F, 1, 24.0f, false},          {Content::Random, CV_32F, 1, 150.0f, true},
        {Content::VerticalGradient, CV_32F, 4, 3.0f, false},  {Content::VerticalGradient, CV_32F, 4, 150.0f, true},
        {Content::DiagonalGradient, CV_32F, 1, 50.0f, false}, {Content::VerticalGradient, CV_16U, 4, 100.0f, false},
    };
    for (const Case& c : cases) {
        const cv::Mat in = contentFrame(c.content, c.depth);
        const Instance instance{CpuPath::Baseline, PixelOrder::ARGB, c.depth, true};
        const cv::Mat actual = runLensBlur(instance, in, BlurCall{c.radius, c.edge, 0, 2.5f, c.regular});
        std::vector<cv::Point> pixels;
        for (int k = 0; k < 80; ++k) {
            for (int j = 0; j < 4; ++j) pixels.push_back({(j * 977 + k * 31) % in.cols, k * (in.rows - 1) / 79});
        }
        const std::vector<cv::Vec4d> expected = testsupport::referenceLensBlurAt(
            in, ReferenceBlurSettings{c.radius, c.edge, 0, 2.5f, c.regular, true, false}, pixels);
        double worst = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            for (int ch = 1; ch < 4; ++ch) {
                const double value = c.depth == CV_32F ? actual.at<cv::Vec4f>(pixels[i])[ch]
                                                       : actual.at<cv::Vec4w>(pixels[i])[ch];
                worst = std::max(worst, std::fabs(value - expected[i][ch]));
            }
        }
        // The bound, half a 16-bit code of white, and at 16 bits the rounding to a code.
        const double bound = c.depth == CV_32F ? 1.5e-5 : 1.0;
        EXPECT_LE(worst, bound) << "content " << static_cast<int>(c.content) << " depth " << c.depth << " edge "
                                << c.edge << " radius " << c.radius << " regular " << c.regular;
    }
}

// Shows that a thread limit set for this run (see the CTest entries) is in force, so that
// those runs really blur with fewer than four threads.
TEST(LensBlurReference, ThreadLimitOfThisRunIsInForce) {
    if (const char* limit = std::getenv("OMP_THREAD_LIMIT")) {
        EXPECT_EQ(omp_get_thread_limit(), std::atoi(limit));
        int granted = 0;
#pragma omp parallel num_threads(4)
        {
#pragma omp single
            granted = omp_get_num_threads();
        }
        EXPECT_EQ(granted, std::atoi(limit));
    }
}

}  // namespace
}  // namespace quobrel
