// Float frames holding a not-a-number, an infinity or an extreme value: phase 1 cleans
// every value as it splits the rows (pipeline/floatInputBounds.h), so such a render is
// all finite and is, bit for bit, the render of the frame with the cleaned value in
// place: 0 for a not-a-number, the bound for an infinity or a value beyond it. Where
// the cleaned frame is an ordinary one, the render is also checked against the direct
// convolution in double precision.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pipeline/floatInputBounds.h"
#include "quobrel/avx2FmaSupport.h"
#include "quobrel/edgeMode.h"
#include "support/lensBlurRunner.h"
#include "support/referenceLensBlur.h"

namespace quobrel {
namespace {

using testsupport::allFinite;
using testsupport::BlurCall;
using testsupport::Instance;
using testsupport::runLensBlur;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float B = largestFloatColour;

std::vector<CpuPath> families() {
    std::vector<CpuPath> paths{CpuPath::Baseline};
    if (avx2FmaUsable()) paths.push_back(CpuPath::Avx2Fma);
    return paths;
}

// A value a host may hand over, and what phase 1 makes of it in a colour and in alpha.
struct Special {
    float value;
    float colour;
    float alpha;
    const char* name;
};
const Special specials[] = {
    {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, "NaN"},
    {inf, B, 1.0f, "+Inf"},
    {-inf, -B, 0.0f, "-Inf"},
    {-1e38f, -B, 0.0f, "-1e38"},
    {1e38f, B, 1.0f, "1e38"},
    {FLT_MAX, B, 1.0f, "FLT_MAX"},
};

// An ordinary 40 x 40 frame: random colours in 0 ... 1, alpha in 0.25 ... 1 (1 for opaque
// instances, as hosts give them).
cv::Mat ordinaryFrame(const Instance& instance) {
    cv::Mat frame(40, 40, CV_32FC4);
    cv::RNG rng(17);
    rng.fill(frame, cv::RNG::UNIFORM, 0.0, 1.0);
    const int a = alphaPlane(instance.order);
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x)
            frame.at<cv::Vec4f>(y, x)[a] = instance.opaque ? 1.0f : static_cast<float>(rng.uniform(0.25, 1.0));
    return frame;
}

bool sameBits(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
    return true;
}

// The largest difference from the reference at a few output pixels around the special
// one, relative to the value (at least 1) and, in straight-alpha instances, times the
// alpha, which the output stage divides by.
double referenceError(const cv::Mat& render, const cv::Mat& cleaned, const Instance& instance, const BlurCall& call,
                      cv::Point special) {
    const int dx = (render.cols - cleaned.cols + 1) / 2, dy = (render.rows - cleaned.rows) / 2;  // Expand's offset
    std::vector<cv::Point> pixels;
    for (const cv::Point d : {cv::Point(0, 0), cv::Point(1, 0), cv::Point(0, 1), cv::Point(-2, -1), cv::Point(3, 2)}) {
        const cv::Point p(special.x + dx + d.x, special.y + dy + d.y);
        if (p.x >= 0 && p.y >= 0 && p.x < render.cols && p.y < render.rows) pixels.push_back(p);
    }
    pixels.emplace_back(render.cols / 2, render.rows / 2);
    const bool bgra = instance.order == PixelOrder::BGRA;
    const testsupport::ReferenceBlurSettings settings{call.radius, call.edgeMode, call.gainMode, call.gain,
                                                     call.regularHexagon, instance.opaque, bgra};
    const std::vector<cv::Vec4d> expected = testsupport::referenceLensBlurAt(cleaned, settings, pixels);
    const int a = alphaPlane(instance.order);
    double largest = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const cv::Vec4f actual = render.at<cv::Vec4f>(pixels[i]);
        const double alpha = instance.opaque ? 1.0 : std::min(1.0, expected[i][a]);
        for (int c = 0; c < 4; ++c) {
            const double weight = c == a ? 1.0 : alpha / std::max(1.0, std::fabs(expected[i][c]));
            largest = std::max(largest, std::fabs(actual[c] - expected[i][c]) * weight);
        }
    }
    return largest;
}

TEST(NonFiniteValues, AreCleanedBeforeTheBlurInEveryModeEdgeShapeAndFamily) {
    const cv::Point positions[] = {{21, 20}, {13, 0}, {39, 39}};  // interior, top border, corner
    const float radii[] = {3.25f, 20.0f, 200.0f};
    int n = 0;
    for (CpuPath path : families()) {
        for (bool opaque : {false, true}) {
            const Instance instance{path, opaque ? PixelOrder::ARGB : PixelOrder::BGRA, CV_32F, opaque};
            const cv::Mat ordinary = ordinaryFrame(instance);
            for (int edge : {0, 1, 3, 4, 99}) {
                if (opaque && !fillsBorder(static_cast<EdgeMode>(edge))) continue;
                for (int mode = 0; mode <= 4; ++mode) {
                    for (const Special& special : specials) {
                        for (bool inAlpha : {false, true}) {
                            // Position, shape, radius and gain in turn, so that every
                            // combination of them comes round.
                            const cv::Point at = positions[n % 3];
                            const BlurCall call{radii[n / 6 % 3], edge, mode, n / 18 % 2 ? 50.0f : 2.5f, n % 2 == 1};
                            ++n;
                            const int channel = inAlpha ? alphaPlane(instance.order) : colourPlane(instance.order, 1);
                            cv::Mat frame = ordinary.clone(), cleaned = ordinary.clone();
                            frame.at<cv::Vec4f>(at)[channel] = special.value;
                            cleaned.at<cv::Vec4f>(at)[channel] = inAlpha ? special.alpha : special.colour;
                            const cv::Mat render = runLensBlur(instance, frame, call);
                            const std::string what = instance.name() + ", edge " + std::to_string(edge) + ", mode " +
                                                     std::to_string(mode) + ", gain " + std::to_string(call.gain) +
                                                     ", radius " + std::to_string(call.radius) +
                                                     (call.regularHexagon ? ", regular" : "") + ", " + special.name +
                                                     (inAlpha ? " in alpha" : " in a colour") + " at " +
                                                     std::to_string(at.x) + ", " + std::to_string(at.y);
                            ASSERT_TRUE(allFinite(render)) << what;
                            ASSERT_TRUE(sameBits(render, runLensBlur(instance, cleaned, call)))
                                << what << ": not the render of the cleaned frame";
                            // The cleaned frame is an ordinary one where the value became
                            // 0 or an alpha of 0 or 1.
                            const bool ordinaryValues = inAlpha || special.colour == 0.0f;
                            if (ordinaryValues && call.gain < 3.0f) {
                                EXPECT_LE(referenceError(render, cleaned, instance, call, at), 1e-4) << what;
                            }
                        }
                    }
                }
            }
        }
    }
}

// The bound is the largest value the sums and the output stage keep finite at the
// largest radius: one pixel of each kind in a small frame, every mode.
TEST(NonFiniteValues, RendersStayFiniteAtTheLargestRadius) {
    cv::Mat frame(3, 3, CV_32FC4, cv::Scalar(1.0, 0.5, 0.5, 0.5));  // ARGB
    const float values[] = {inf, -inf, std::numeric_limits<float>::quiet_NaN(), FLT_MAX, -FLT_MAX, B, -B, 1.0f, 0.0f};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) frame.at<cv::Vec4f>(y, x)[1 + (y + x) % 3] = values[3 * y + x];
    const Instance instance{families().back(), PixelOrder::ARGB, CV_32F, false};
    for (int mode = 0; mode <= 4; ++mode) {
        const cv::Mat render = runLensBlur(instance, frame, BlurCall{10000.0f, 0, mode, 50.0f, false});
        EXPECT_TRUE(allFinite(render)) << "mode " << mode;
    }
}

}  // namespace
}  // namespace quobrel
