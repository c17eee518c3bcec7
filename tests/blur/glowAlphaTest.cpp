// Glow in the straight-alpha instances: the sharp layer with the glow added over it, in
// premultiplied form, divided by the output alpha once. Where the sharp layer is fully
// transparent it adds nothing, so Glow shows there exactly what Glow (Shine Only) shows;
// elsewhere it is the composite of the sharp layer and the glow that the double-precision
// reference gives for Glow (Shine Only). Tolerances as in lensBlurReferenceTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/hostImages.h"
#include "support/lensBlurRunner.h"
#include "support/referenceLensBlur.h"

namespace quobrel {
namespace {

using testsupport::allInstances;
using testsupport::BlurCall;
using testsupport::hostMaxValue;
using testsupport::Instance;
using testsupport::ReferenceBlurSettings;

constexpr int kGlow = 3, kShineOnly = 4;
constexpr double kDividedAlpha = 0x1p-18;  // float alpha divisions are skipped at or below

std::vector<Instance> straightInstances() {
    std::vector<Instance> straight;
    for (const Instance& i : allInstances())
        if (!i.opaque) straight.push_back(i);
    return straight;
}

// The output's own tolerance and, for colours, the summation error of the kernels'
// running sums (5e-6 of the plane's largest value, e^gain - 1 here) magnified by the
// division by the output alpha: the model of lensBlurReferenceTest.cpp.
double allowed(int depth, bool colour, float gain, double alphaUnit) {
    const double M = hostMaxValue(depth);
    const double own = depth == CV_8U ? 1 : depth == CV_16U ? 2 : 1e-4;
    if (!colour) return own;
    return alphaUnit > 0 ? own + M * 5e-6 * std::expm1(gain) / alphaUnit : HUGE_VAL;
}

double valueAt(const cv::Mat& image, int y, int x, int ch) {
    switch (image.depth()) {
        case CV_8U: return image.at<cv::Vec4b>(y, x)[ch];
        case CV_16U: return image.at<cv::Vec4w>(y, x)[ch];
        case CV_32F: return image.at<cv::Vec4f>(y, x)[ch];
        default: return image.at<cv::Vec4d>(y, x)[ch];
    }
}

std::string pixelText(const cv::Mat& image, int y, int x) {
    std::ostringstream s;
    s << "(" << valueAt(image, y, x, 0) << ", " << valueAt(image, y, x, 1) << ", " << valueAt(image, y, x, 2) << ", "
      << valueAt(image, y, x, 3) << ")";
    return s.str();
}

// A unit-scale layer (CV_64FC4, alpha in the instance's channel) in the instance's depth.
cv::Mat inDepth(const cv::Mat& unit, int depth) {
    cv::Mat image;
    unit.convertTo(image, CV_MAKETYPE(depth, 4), hostMaxValue(depth));
    return image;
}

// Partly transparent columns on the left (alpha 0.05 ... 1), a transparent rest with
// lights in it whose halo spreads over transparent pixels. Colours are random
// everywhere, under zero alpha too (they must not show); in the partly transparent
// columns they stay below 0.25, so that even with gain 2.5 the 16-bit shine there stays
// below its cap.
cv::Mat layerWithLights(const Instance& instance) {
    constexpr int rows = 30, cols = 44, partlyCols = 14;
    const int a = alphaPlane(instance.order);
    cv::Mat unit(rows, cols, CV_64FC4);
    cv::RNG rng(44);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            cv::Vec4d& p = unit.at<cv::Vec4d>(y, x);
            const bool partly = x < partlyCols;
            for (int ch = 0; ch < 4; ++ch) p[ch] = rng.uniform(0.0, partly ? 0.25 : 1.0);
            p[a] = partly ? rng.uniform(0.05, 1.0) : 0.0;
        }
    const cv::Point lights[] = {{28, 8}, {37, 20}, {21, 14}, {22, 14}, {21, 15}, {22, 15}};
    for (const cv::Point& light : lights) {
        cv::Vec4d& p = unit.at<cv::Vec4d>(light);
        p[a] = 1.0;
        for (int c = 0; c < 3; ++c) p[colourPlane(instance.order, c)] = c < 2 ? 1.0 : 0.5;
    }
    return inDepth(unit, instance.depth);
}

struct Setting {
    int edge;
    bool regular;
    float radius;
};
const Setting settings[] = {{0, false, 5.5f}, {1, true, 4.25f}, {3, false, 3.0f}, {4, true, 5.5f},
                            {99, false, 4.25f}, {99, true, 5.5f}};

std::string caseName(const Instance& i, const Setting& s, float gain) {
    return i.name() + ", edge " + std::to_string(s.edge) + (s.regular ? ", regular" : ", hexagon") + ", radius " +
           std::to_string(s.radius) + ", gain " + std::to_string(gain);
}

cv::Mat render(const Instance& i, const cv::Mat& in, const Setting& s, int mode, float gain) {
    return testsupport::runLensBlur(i, in, BlurCall{s.radius, s.edge, mode, gain, s.regular});
}

ReferenceBlurSettings referenceSettings(const Instance& i, const Setting& s, int mode, float gain) {
    return {s.radius, s.edge, mode, gain, s.regular, false, i.order == PixelOrder::BGRA};
}

// The measurement that showed the fault: a transparent layer with one light (Radius 70,
// Hexagon, Edge None). Its blurred colour and alpha spread alike, so on every
// transparent pixel of the halo both glow modes show the light's curve value,
// e^(gain v) - 1 on the host scale, whatever the halo's alpha.
TEST(GlowAlpha, HaloOfALightOnATransparentLayerKeepsTheLightsCurveValue) {
    constexpr int size = 161, light0 = 73, light1 = 88;  // a 15 x 15 light in the middle
    constexpr float gain = 2.5f;
    const double lightColour[3] = {0.2, 0.1, 0.05};
    for (const Instance& instance : straightInstances()) {
        SCOPED_TRACE(instance.name());
        const double M = hostMaxValue(instance.depth);
        const int a = alphaPlane(instance.order);
        cv::Mat unit = cv::Mat::zeros(size, size, CV_64FC4);
        for (int y = light0; y < light1; ++y)
            for (int x = light0; x < light1; ++x) {
                cv::Vec4d& p = unit.at<cv::Vec4d>(y, x);
                p[a] = 1.0;
                for (int c = 0; c < 3; ++c) p[colourPlane(instance.order, c)] = lightColour[c];
            }
        const cv::Mat in = inDepth(unit, instance.depth);
        double expected[3];
        for (int c = 0; c < 3; ++c) {
            if (instance.depth == CV_32F) {
                const float t = static_cast<float>(lightColour[c]) * gain;  // the float path's product
                expected[c] = std::exp(static_cast<double>(t)) - 1.0;
            } else {
                // The tables' rule: expm1(code x q), q = gain / MAX_VAL in single precision.
                const double code = valueAt(in, light0, light0, colourPlane(instance.order, c));
                expected[c] = M * std::expm1(code * static_cast<double>(gain / static_cast<float>(M)));
            }
        }
        const cv::Mat glow = testsupport::runLensBlur(instance, in, BlurCall{70.0f, 0, kGlow, gain, false});
        int halo = 0, failures = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const bool light = y >= light0 && y < light1 && x >= light0 && x < light1;
                const double alphaUnit = valueAt(glow, y, x, a) / M;
                if (light || !(alphaUnit > (instance.depth == CV_32F ? 2 * kDividedAlpha : 1 / M))) continue;
                ++halo;
                for (int c = 0; c < 3; ++c) {
                    const double actual = valueAt(glow, y, x, colourPlane(instance.order, c));
                    if (!(std::fabs(actual - expected[c]) <= allowed(instance.depth, true, gain, alphaUnit)) &&
                        failures++ < 3)
                        ADD_FAILURE() << "at (" << y << ", " << x << ") alpha " << alphaUnit << ": colour " << c << " "
                                      << actual << ", expected " << expected[c];
                }
            }
        EXPECT_GT(halo, 10000);  // the halo reaches out to the radius
    }
}

// Wherever the sharp layer is fully transparent, Glow is Glow (Shine Only) to the bit: the
// same blurred planes, the same division.
TEST(GlowAlpha, OnTransparentPixelsGlowIsShineOnlyExactly) {
    constexpr float gain = 2.5f;
    for (const Instance& instance : straightInstances()) {
        const cv::Mat in = layerWithLights(instance);
        const double M = hostMaxValue(instance.depth);
        const int a = alphaPlane(instance.order);
        for (const Setting& s : settings) {
            SCOPED_TRACE(caseName(instance, s, gain));
            const cv::Mat glow = render(instance, in, s, kGlow, gain);
            const cv::Mat shine = render(instance, in, s, kShineOnly, gain);
            const cv::Mat sharp = testsupport::referenceGlowCopy(in, referenceSettings(instance, s, kGlow, gain));
            ASSERT_EQ(glow.size(), sharp.size());
            ASSERT_EQ(shine.size(), sharp.size());
            int halo = 0, failures = 0;
            for (int y = 0; y < sharp.rows; ++y)
                for (int x = 0; x < sharp.cols; ++x) {
                    if (sharp.at<cv::Vec4d>(y, x)[a] != 0) continue;
                    const std::size_t bytes = glow.elemSize();
                    if (std::memcmp(glow.ptr(y) + x * bytes, shine.ptr(y) + x * bytes, bytes) != 0 && failures++ < 3)
                        ADD_FAILURE() << "at (" << y << ", " << x << "): Glow " << pixelText(glow, y, x)
                                      << ", Glow (Shine Only) " << pixelText(shine, y, x);
                    // A thin halo of a light, bright: what Glow lost to the doubled alpha.
                    const double alpha = valueAt(shine, y, x, a);
                    if (alpha > 0 && alpha < 0.1 * M && valueAt(shine, y, x, colourPlane(instance.order, 0)) > 0.5 * M)
                        ++halo;
                }
            EXPECT_GT(halo, 0) << "no bright halo over transparent pixels";
        }
    }
}

// Where the sharp layer has coverage (partly transparent or opaque), Glow is that layer
// composited with the glow in premultiplied form: colour b x sharp + a x shine, alpha
// a + b - a b, the colour divided by the alpha once; shine and a are the reference's
// Glow (Shine Only) output, b the sharp layer's alpha.
TEST(GlowAlpha, WhereTheSharpLayerIsCoveredGlowIsItsCompositeWithTheShine) {
    for (float gain : {0.6f, 2.5f}) {
        for (const Instance& instance : straightInstances()) {
            const cv::Mat in = layerWithLights(instance);
            const double M = hostMaxValue(instance.depth);
            const int a = alphaPlane(instance.order);
            for (const Setting& s : settings) {
                SCOPED_TRACE(caseName(instance, s, gain));
                const cv::Mat actual = render(instance, in, s, kGlow, gain);
                const cv::Mat shine = testsupport::referenceLensBlur(in, referenceSettings(instance, s, kShineOnly, gain));
                const cv::Mat sharp = testsupport::referenceGlowCopy(in, referenceSettings(instance, s, kGlow, gain));
                ASSERT_EQ(actual.size(), sharp.size());
                ASSERT_EQ(shine.size(), sharp.size());
                cv::Mat composite(sharp.size(), CV_64FC4, cv::Scalar::all(0));
                cv::Mat compared(sharp.size(), CV_8U, cv::Scalar(0));
                int partly = 0;
                for (int y = 0; y < sharp.rows; ++y)
                    for (int x = 0; x < sharp.cols; ++x) {
                        const cv::Vec4d& u = sharp.at<cv::Vec4d>(y, x);
                        const cv::Vec4d& g = shine.at<cv::Vec4d>(y, x);
                        const double b = u[a];
                        if (!(b > 0)) continue;
                        const double glowAlpha = g[a] / M;
                        const double A = glowAlpha + b - glowAlpha * b;
                        cv::Vec4d& out = composite.at<cv::Vec4d>(y, x);
                        out[a] = M * A;
                        bool capped = false;
                        for (int c = 0; c < 3; ++c) {
                            const int ch = colourPlane(instance.order, c);
                            // The shine's colour premultiplied again (float leaves it so at tiny alphas).
                            double glowPremultiplied = g[ch] * glowAlpha;
                            if (glowAlpha == 0) glowPremultiplied = 0;
                            else if (instance.depth == CV_32F && glowAlpha <= kDividedAlpha) glowPremultiplied = g[ch];
                            // A 16-bit shine capped at MAX_VAL no longer tells the glow.
                            capped = capped || (instance.depth == CV_16U && g[ch] >= M);
                            out[ch] = (b * u[ch] * M + glowPremultiplied) / A;
                            if (instance.depth == CV_16U) out[ch] = std::min(out[ch], M);
                        }
                        if (capped) continue;
                        compared.at<std::uint8_t>(y, x) = 1;
                        partly += b < 1;
                    }
                const cv::Mat expected = testsupport::referenceToCodes(composite, instance.depth);
                int failures = 0;
                for (int y = 0; y < sharp.rows; ++y)
                    for (int x = 0; x < sharp.cols; ++x) {
                        if (!compared.at<std::uint8_t>(y, x)) continue;
                        const double alphaUnit = composite.at<cv::Vec4d>(y, x)[a] / M;
                        for (int ch = 0; ch < 4; ++ch) {
                            const double e = expected.at<cv::Vec4d>(y, x)[ch], v = valueAt(actual, y, x, ch);
                            if (!(std::fabs(v - e) <= allowed(instance.depth, ch != a, gain, alphaUnit)) &&
                                failures++ < 3)
                                ADD_FAILURE() << "at (" << y << ", " << x << ") channel " << ch << ": " << v
                                              << ", expected " << e << " (sharp " << pixelText(sharp, y, x)
                                              << ", shine " << pixelText(shine, y, x) << ")";
                        }
                    }
                EXPECT_GT(partly, 0) << "no partly transparent pixel compared";
            }
        }
    }
}

}  // namespace
}  // namespace quobrel
