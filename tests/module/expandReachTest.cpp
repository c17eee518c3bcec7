// Expand through the module: the expanded output holds the whole blur of lights at the
// layer's corners, where frame setup and pre-render said it would lie, and a radius that
// blurs nothing moves nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "emulator.h"
#include "support/moduleHarness.h"
#include "support/referenceLensBlur.h"

namespace {

using namespace quobrel::emulator;
using quobrel::moduletest::shippedEmulator;

constexpr int hexagon = 1, regular = 2;          // Shape
constexpr int exp_ = 1, shineOnly = 3, glow = 4;  // Gain Type
constexpr int expand = 2;                        // Edge
constexpr double kSqueeze = 0.8660254037844386;  // sqrt(3)/2

double hostMax(int depth) { return depth == CV_8U ? 255.0 : depth == CV_16U ? 32768.0 : 1.0; }
int bits(int depth) { return depth == CV_8U ? 8 : depth == CV_16U ? 16 : 32; }
int alphaChannel(Host host) { return host == Host::PremierePro ? 3 : 0; }

double channelAt(const cv::Mat& image, int y, int x, int channel) {
    switch (image.depth()) {
    case CV_8U: return image.at<cv::Vec4b>(y, x)[channel];
    case CV_16U: return image.at<cv::Vec<unsigned short, 4>>(y, x)[channel];
    default: return image.at<cv::Vec4f>(y, x)[channel];
    }
}

void setPixel(cv::Mat& image, int y, int x, double value) {
    for (int ch = 0; ch < 4; ++ch) {
        switch (image.depth()) {
        case CV_8U: image.at<cv::Vec4b>(y, x)[ch] = static_cast<unsigned char>(value); break;
        case CV_16U: image.at<cv::Vec<unsigned short, 4>>(y, x)[ch] = static_cast<unsigned short>(value); break;
        default: image.at<cv::Vec4f>(y, x)[ch] = static_cast<float>(value); break;
        }
    }
}

// The blurred alpha of `alpha` (CV_64FC1, the layer) on an unbounded plane, in double
// precision from the reference's stages: columns padded with zeros before the aperture
// (they are never resampled), and, for the regular hexagon, the aperture's result
// framed by zero rows before the stretch back, so that nothing the blur reaches is cut.
// `top` and `left` say where the layer's pixel (0, 0) lies in the result.
struct Unbounded {
    cv::Mat alpha;
    int top, left;
};

Unbounded unboundedAlpha(const cv::Mat& alpha, float radius, bool regularHexagon) {
    using namespace quobrel::testsupport;
    const int H = static_cast<int>(std::ceil(radius) + 0.125f);
    const int pad = H + 2, frame = 2 * H + 4;
    cv::Mat work;
    cv::copyMakeBorder(alpha, work, 0, 0, pad, pad, cv::BORDER_CONSTANT, cv::Scalar(0));
    if (regularHexagon) work = referenceSqueezeRows(work);
    // Expanded: source pixel (j, k) centred on (j + H, k + H + 1), nothing cut but the
    // columns beyond the padding, which the aperture does not reach.
    work = referenceApertureBlur(work, radius, true);
    Unbounded u{work, H, pad + H + 1};
    if (regularHexagon) {
        cv::Mat framed;
        cv::copyMakeBorder(work, framed, frame, frame, 0, 0, cv::BORDER_CONSTANT, cv::Scalar(0));
        u.alpha = referenceStretchRows(framed, H + frame);
        u.top = H + frame;
    }
    return u;
}

struct CornerCase {
    Host host;
    int depth;
    cv::Size layer;
    double radius;  // Radius, full-resolution pixels
    int shape;
};

std::string describe(const CornerCase& c) {
    return std::string(hostName(c.host)) + " " + std::to_string(bits(c.depth)) + "-bit, layer " +
           std::to_string(c.layer.width) + "x" + std::to_string(c.layer.height) + " Radius " + std::to_string(c.radius) +
           (c.shape == regular ? " regular" : " hexagon");
}

// A light at each corner and one in the middle: the output must hold every pixel their
// discs reach, each as the unbounded double-precision blur has it, and be zero elsewhere.
TEST(ExpandReach, CornerLightsLieWholeInsideTheOutputThatFrameSetupAndPreRenderAnnounce) {
    std::vector<CornerCase> cases;
    for (int shape : {hexagon, regular}) {
        for (double radius : {1.0, 3.6, 20.0}) {
            cases.push_back({Host::AfterEffects, CV_32F, {23, 17}, radius, shape});
            cases.push_back({Host::AfterEffectsLegacy, CV_16U, {23, 17}, radius, shape});
            cases.push_back({Host::PremierePro, CV_32F, {23, 17}, radius, shape});
        }
        // Far larger than the layer.
        cases.push_back({Host::AfterEffects, CV_32F, {6, 5}, 41.3, shape});
        cases.push_back({Host::PremierePro, CV_16U, {6, 5}, 41.3, shape});
    }
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(describe(c));
        const double M = hostMax(c.depth);
        const int a = alphaChannel(c.host);
        cv::Mat input(c.layer, CV_MAKETYPE(c.depth, 4), cv::Scalar::all(0));
        cv::Mat lights(c.layer, CV_64FC1, cv::Scalar(0));
        const int w = c.layer.width, h = c.layer.height;
        for (const cv::Point p : {cv::Point(0, 0), cv::Point(w - 1, 0), cv::Point(0, h - 1), cv::Point(w - 1, h - 1),
                                  cv::Point(w / 2, h / 2)}) {
            setPixel(input, p.y, p.x, M);
            lights.at<double>(p) = 1.0;
        }
        RenderRequest request;
        request.host = c.host;
        request.params = {c.radius, exp_, 0.0, expand, c.shape};  // Exp with gain 0: no curve
        const RenderResult result = shippedEmulator().render(input, request);
        ASSERT_EQ(result.error, PF_Err_NONE) << result.message;
        EXPECT_TRUE(result.guardsIntact);

        // The output is what the host was told: frame setup's size and origin, or the
        // rectangle pre-render answered (layer coordinates).
        if (c.host == Host::AfterEffects) {
            const PreRenderResult pre = shippedEmulator().preRender(c.layer, false, request);
            ASSERT_EQ(pre.error, PF_Err_NONE) << pre.message;
            EXPECT_EQ(result.image.cols, pre.resultRect.right - pre.resultRect.left);
            EXPECT_EQ(result.image.rows, pre.resultRect.bottom - pre.resultRect.top);
            EXPECT_EQ(result.origin, cv::Point(-pre.resultRect.left, -pre.resultRect.top));
        } else {
            const FrameSetupResult setup = shippedEmulator().frameSetup(c.layer, request);
            ASSERT_EQ(setup.error, PF_Err_NONE) << setup.message;
            EXPECT_EQ(result.image.cols, setup.width);
            EXPECT_EQ(result.image.rows, setup.height);
            EXPECT_EQ(result.origin, cv::Point(setup.origin.h, setup.origin.v));
        }

        // The blur's radius as the module quantises it: the slider's 16.16 value scaled by
        // the shape, in single precision, rounded to 1/256 pixel.
        const float scaled = static_cast<float>(toFixed(c.radius)) * static_cast<float>(c.shape == regular ? kSqueeze : 1.0);
        const float radius = std::trunc(std::fma(scaled, 0x1p-16f * 256.0f, 0.5f)) / 256.0f;
        const Unbounded disc = unboundedAlpha(lights, radius, c.shape == regular);
        const int dy = disc.top - result.origin.y, dx = disc.left - result.origin.x;
        // Every pixel the discs reach lies inside the output, on all four sides.
        int firstRow = disc.alpha.rows, lastRow = -1, firstColumn = disc.alpha.cols, lastColumn = -1;
        for (int y = 0; y < disc.alpha.rows; ++y) {
            for (int x = 0; x < disc.alpha.cols; ++x) {
                if (disc.alpha.at<double>(y, x) == 0) continue;
                firstRow = std::min(firstRow, y - dy);
                lastRow = std::max(lastRow, y - dy);
                firstColumn = std::min(firstColumn, x - dx);
                lastColumn = std::max(lastColumn, x - dx);
            }
        }
        EXPECT_GE(firstRow, 0);
        EXPECT_LT(lastRow, result.image.rows);
        EXPECT_GE(firstColumn, 0);
        EXPECT_LT(lastColumn, result.image.cols);
        // And the output is that blur: the alpha within rounding of the host's depth,
        // nothing where the discs do not reach.
        const double tolerance = c.depth == CV_32F ? 1e-5 : 0.5 + 1e-3;
        double worst = 0;
        cv::Point worstAt;
        for (int y = 0; y < result.image.rows; ++y) {
            for (int x = 0; x < result.image.cols; ++x) {
                const int uy = y + dy, ux = x + dx;
                const bool inside = uy >= 0 && uy < disc.alpha.rows && ux >= 0 && ux < disc.alpha.cols;
                const double expected = inside ? M * disc.alpha.at<double>(uy, ux) : 0.0;
                const double error = std::abs(channelAt(result.image, y, x, a) - expected);
                if (error > worst) worst = error, worstAt = {x, y};
            }
        }
        EXPECT_LE(worst, tolerance) << "at " << worstAt;
    }
}

// A radius that rounds to 0 blurs nothing; the glows still run, and with Expand every
// pixel stays where it was: the output is the layer's size and a single light stays on
// its own pixel, on every host path and depth.
TEST(ExpandReach, RadiusZeroGlowsLeaveEveryPixelInPlace) {
    const struct {
        Host host;
        int depth;
    } paths[] = {{Host::AfterEffects, CV_8U},       {Host::AfterEffects, CV_16U}, {Host::AfterEffects, CV_32F},
                 {Host::AfterEffectsLegacy, CV_8U}, {Host::AfterEffectsLegacy, CV_16U}, {Host::PremierePro, CV_8U},
                 {Host::PremierePro, CV_16U},       {Host::PremierePro, CV_32F}};
    const cv::Size layer{21, 14};
    const cv::Point light{10, 10};
    for (const auto& path : paths) {
        for (int gainType : {glow, shineOnly}) {
            for (double radius : {0.0, 0.001}) {
                SCOPED_TRACE(std::string(hostName(path.host)) + " " + std::to_string(bits(path.depth)) + "-bit, Gain Type " +
                             std::to_string(gainType) + " Radius " + std::to_string(radius));
                const double M = hostMax(path.depth);
                cv::Mat input(layer, CV_MAKETYPE(path.depth, 4), cv::Scalar::all(0));
                setPixel(input, light.y, light.x, M);
                RenderRequest request;
                request.host = path.host;
                request.params = {radius, gainType, 2.5, expand, hexagon};
                const RenderResult result = shippedEmulator().render(input, request);
                ASSERT_EQ(result.error, PF_Err_NONE) << result.message;
                EXPECT_EQ(result.hostCopies, 0);
                ASSERT_EQ(result.image.size(), layer);
                EXPECT_EQ(result.origin, cv::Point(0, 0));
                for (int y = 0; y < layer.height; ++y) {
                    for (int x = 0; x < layer.width; ++x) {
                        const double alpha = channelAt(result.image, y, x, alphaChannel(path.host));
                        if (cv::Point(x, y) == light) {
                            EXPECT_EQ(alpha, M);
                        } else {
                            for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(channelAt(result.image, y, x, ch), 0.0) << x << ", " << y;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
