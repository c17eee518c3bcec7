// Self-test of the lensBlur reference: each stage against known numbers, and the whole
// blur on images whose results are known in closed form.

#include "support/referenceLensBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/randomPlane.h"
#include "support/referenceBlur.h"

namespace quobrel::testsupport {
namespace {

constexpr int kNone = 0, kRepeat = 1, kTile = 3, kMirror = 4, kExpand = 99;
constexpr int kGamma = 1, kExp = 2, kGlow = 3, kShineOnly = 4;

// A 4-channel image of the given depth whose channel ch at (y, x) is value(y, x, ch).
cv::Mat makeImage(int depth, int rows, int cols, const std::function<double(int, int, int)>& value) {
    cv::Mat image(rows, cols, CV_MAKETYPE(depth, 4));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                const double v = value(y, x, ch);
                switch (depth) {
                case CV_8U: image.ptr<uchar>(y)[4 * x + ch] = static_cast<uchar>(v); break;
                case CV_16U: image.ptr<unsigned short>(y)[4 * x + ch] = static_cast<unsigned short>(v); break;
                default: image.ptr<float>(y)[4 * x + ch] = static_cast<float>(v); break;
                }
            }
    return image;
}

double channel(const cv::Mat& result, int y, int x, int ch) { return result.at<cv::Vec4d>(y, x)[ch]; }

cv::Mat plane(int rows, int cols, const std::function<double(int, int)>& value) {
    cv::Mat p(rows, cols, CV_64FC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) p.at<double>(y, x) = value(y, x);
    return p;
}

std::string depthName(int depth) { return depth == CV_8U ? "8-bit" : depth == CV_16U ? "16-bit" : "float"; }

// ---------------------------------------------------------------------------------------
// Stages.

TEST(ReferenceStages, IdentityRule) {
    EXPECT_EQ(referenceEffectiveGainMode(kExp, 0.000005f), 0);
    EXPECT_EQ(referenceEffectiveGainMode(kExp, 0.0000077f), kExp);
    EXPECT_EQ(referenceEffectiveGainMode(kGamma, 1.000005f), 0);
    EXPECT_EQ(referenceEffectiveGainMode(kGamma, 1.00001f), kGamma);
    EXPECT_EQ(referenceEffectiveGainMode(kGlow, 0.0f), kGlow);
    EXPECT_EQ(referenceEffectiveGainMode(kShineOnly, 0.0f), kShineOnly);
}

TEST(ReferenceStages, BorderFill) {
    const cv::Mat row = plane(1, 4, [](int, int x) { return x + 1.0; });
    const std::vector<std::pair<int, std::vector<double>>> cases = {
        {kMirror, {3, 2, 1, 2, 3, 4, 3, 2}},
        {kRepeat, {1, 1, 1, 2, 3, 4, 4, 4}},
        {kTile, {3, 4, 1, 2, 3, 4, 1, 2}},
    };
    for (const auto& [mode, expected] : cases) {
        const cv::Mat padded = referencePadPlane(row, 0, 2, mode);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(padded.at<double>(0, x), expected[x]) << mode << " column " << x;
    }
    // Beyond one reflection the mirror continues with period 2n - 2; a one-pixel dimension
    // repeats; the tile repeats even when the frame is wider than the source.
    const cv::Mat mirrored = referencePadPlane(row, 0, 7, kMirror);
    const double mirrorRow[] = {2, 1, 2, 3, 4, 3, 2, 1, 2, 3, 4, 3, 2, 1, 2, 3, 4, 3};
    for (int x = 0; x < 18; ++x) EXPECT_EQ(mirrored.at<double>(0, x), mirrorRow[x]) << x;
    const cv::Mat column = referencePadPlane(plane(3, 1, [](int y, int) { return y + 1.0; }), 1, 3, kMirror);
    for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(column.at<double>(0, x), 2.0);
        EXPECT_EQ(column.at<double>(4, x), 2.0);
    }
    const cv::Mat tiled = referencePadPlane(row, 0, 5, kTile);
    for (int x = 0; x < 14; ++x) EXPECT_EQ(tiled.at<double>(0, x), ((x - 5) % 4 + 4) % 4 + 1.0) << x;
    // Repeat corners take the corner pixel.
    const cv::Mat square = referencePadPlane(plane(2, 2, [](int y, int x) { return 10.0 * y + x; }), 2, 2, kRepeat);
    EXPECT_EQ(square.at<double>(0, 0), 0.0);
    EXPECT_EQ(square.at<double>(5, 5), 11.0);
    EXPECT_EQ(square.at<double>(0, 5), 1.0);
}

TEST(ReferenceStages, ApertureOfOneRow) {
    const cv::Mat row = plane(1, 5, [](int, int x) { return x + 1.0; });
    const cv::Mat blurred = referenceApertureBlur(row, 1.0f, false);
    const double expected[] = {6, 12, 18, 24, 18};
    for (int x = 0; x < 5; ++x) EXPECT_NEAR(blurred.at<double>(0, x), expected[x] / 14, 1e-15);

    // Expanded, the last column's aperture lies whole inside too.
    const cv::Mat expanded = referenceApertureBlur(row, 1.0f, true);
    ASSERT_EQ(expanded.rows, 3);
    ASSERT_EQ(expanded.cols, 8);
    const double middle[] = {0, 2, 6, 12, 18, 24, 18, 10}, edge[] = {0, 1, 4, 8, 12, 16, 14, 5};
    for (int x = 0; x < 8; ++x) {
        EXPECT_NEAR(expanded.at<double>(1, x), middle[x] / 14, 1e-15) << x;
        EXPECT_NEAR(expanded.at<double>(0, x), edge[x] / 14, 1e-15) << x;
        EXPECT_NEAR(expanded.at<double>(2, x), edge[x] / 14, 1e-15) << x;
    }

    // Radius 0: the plane itself; expanded, moved one column to the right.
    const cv::Mat same = referenceApertureBlur(row, 0.0f, false);
    const cv::Mat moved = referenceApertureBlur(row, 0.0f, true);
    ASSERT_EQ(moved.size(), cv::Size(6, 1));
    for (int x = 0; x < 5; ++x) EXPECT_EQ(same.at<double>(0, x), x + 1.0);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(moved.at<double>(0, x), x == 0 ? 0.0 : static_cast<double>(x));
}

TEST(ReferenceStages, FractionalApertureIsABlendAndSumsToOne) {
    // A unit impulse spreads into 0.75 x hexagon(2) + 0.25 x hexagon(3), normalised.
    const cv::Mat impulse = plane(15, 15, [](int y, int x) { return y == 7 && x == 7 ? 1.0 : 0.0; });
    const cv::Mat blurred = referenceApertureBlur(impulse, 2.25f, false);
    EXPECT_NEAR(cv::sum(blurred)[0], 1.0, 1e-14);
    const double total = 2 * (0.75 * 19 + 0.25 * 37);
    EXPECT_NEAR(blurred.at<double>(7, 7), 2 / total, 1e-15);
    EXPECT_NEAR(blurred.at<double>(7, 10), (0.25 * 2) / total, 1e-15);  // only hexagon(3) reaches it
    EXPECT_NEAR(blurred.at<double>(4, 7), (0.25 * 2) / total, 1e-15);   // its top vertex
    EXPECT_NEAR(blurred.at<double>(4, 8), (0.25 * 1) / total, 1e-15);   // half-row beside it
    EXPECT_EQ(blurred.at<double>(4, 9), 0.0);
}

TEST(ReferenceStages, ApertureAgreesWithTheSinglePlaneReference) {
    const cv::Mat source = randomPlane(11, 13, 7);
    cv::Mat wide;
    source.convertTo(wide, CV_64F);
    for (float radius : {0.5f, 2.25f, 3.75f, 7.0f})
        for (bool expand : {false, true})
            EXPECT_LT(maxAbsDifference(referenceApertureBlur(wide, radius, expand),
                                       referenceHexagonBlur(source, radius, expand)),
                      1e-14)
                << radius << (expand ? " expanded" : "");
}

TEST(ReferenceStages, SqueezeWeightsAndRowCounts) {
    // Row y holds 1 in column y, so column p of output row e is the weight of input row p.
    const cv::Mat squeezed = referenceSqueezeRows(plane(20, 20, [](int y, int x) { return x == y ? 1.0 : 0.0; }));
    const auto weight = [&](int e, int p) { return squeezed.at<double>(e, p) * 256; };
    EXPECT_EQ(weight(0, 0), 222);
    EXPECT_EQ(weight(0, 1), 34);
    EXPECT_EQ(weight(6, 6), 16);
    EXPECT_EQ(weight(6, 7), 222);
    EXPECT_EQ(weight(6, 8), 18);
    EXPECT_EQ(weight(17, 19), 82 + 174);
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(squeezed.at<double>(18, x), 0.0);
        EXPECT_EQ(squeezed.at<double>(19, x), 0.0);
    }
    for (int e = 0; e < 18; ++e) EXPECT_EQ(cv::sum(squeezed.row(e))[0], 1.0) << e;

    const auto squeezedCount = [](int rows) {
        const cv::Mat out = referenceSqueezeRows(cv::Mat(rows, 1, CV_64FC1, cv::Scalar(1.0)));
        return cv::countNonZero(out);
    };
    EXPECT_EQ(squeezedCount(1), 1);
    EXPECT_EQ(squeezedCount(20), 18);
    EXPECT_EQ(squeezedCount(209), 182);
    EXPECT_EQ(squeezedCount(1080), 936);
}

TEST(ReferenceStages, StretchTableAndRows) {
    const std::vector<ReferenceStretchEntry> table = referenceStretchTable(10);
    const double weights[] = {1.154700538379252, 0.1547005383792517, 0.3094010767585034, 0.4641016151377551,
                              0.6188021535170067, 0.7735026918962584, 0.9282032302755101, 1.082903768654762,
                              0.08290376865476201, 0.2376043070340137};
    const int rows[] = {0, 0, 1, 2, 3, 4, 5, 6, 6, 7};
    for (int t = 0; t < 10; ++t) {
        EXPECT_NEAR(table[t].weight, weights[t], 1e-15) << t;
        EXPECT_EQ(table[t].row, rows[t]) << t;
    }

    // Each row holds its index times a distinct column factor, so blends are easy to read.
    const cv::Mat source = plane(12, 3, [](int y, int x) { return (y + 1) * (x + 1.0); });
    const cv::Mat down = referenceStretchRows(source, 0);
    EXPECT_EQ(down.at<double>(0, 1), source.at<double>(0, 1));
    EXPECT_NEAR(down.at<double>(1, 2), 0.1547005383792517 * 3 + 0.8452994616207483 * 6, 1e-6);
    EXPECT_EQ(down.at<double>(7, 0), source.at<double>(6, 0));

    const int o = 5;
    const cv::Mat around = referenceStretchRows(source, o);
    EXPECT_EQ(around.at<double>(o - 1, 0), source.at<double>(o - 1, 0));
    EXPECT_NEAR(around.at<double>(o - 2, 0), 0.1547005383792517 * o + 0.8452994616207483 * (o - 1), 1e-6);
    EXPECT_EQ(around.at<double>(o, 2), source.at<double>(o, 2));
}

TEST(ReferenceStages, SqueezeThenStretchOfARamp) {
    const cv::Mat ramp = plane(40, 1, [](int y, int) { return y; });
    const cv::Mat back = referenceStretchRows(referenceSqueezeRows(ramp), 0);
    const double expected[] = {0.133, 1.094, 2.052, 3.009};
    for (int y = 0; y < 4; ++y) EXPECT_NEAR(back.at<double>(y, 0), expected[y], 5e-4) << y;
}

// ---------------------------------------------------------------------------------------
// The whole blur.

// A uniform image must come back unchanged through every curve that is undone, with every
// filling edge and both shapes: the border covers every aperture (for the regular hexagon
// also after the squeeze). In opaque instances the output alpha is MAX_VAL whatever the
// source alpha.
TEST(ReferenceLensBlur, UniformImagesComeBackUnchanged) {
    struct Depth {
        int depth;
        double maxVal;
        double colour[3];
        double alpha;
        double tolerance;
    };
    const Depth depths[] = {
        {CV_8U, 255, {200, 77, 13}, 128, 0},
        {CV_16U, 32768, {20000, 32768, 7}, 16385, 0},
        {CV_32F, 1.0, {0.6, 1.0, 0.02}, 0.5, 1e-6},  // the stretch blends with float weights
    };
    struct Curve {
        int mode;
        float gain;
    };
    const Curve curves[] = {{kExp, 2.0f}, {kExp, 5.0f}, {kGamma, 2.2f}, {kGamma, 2.0f}, {kGamma, 1.5f},
                            {kGamma, 3.0f}, {kExp, 0.000005f}};
    for (const Depth& d : depths)
        for (int edge : {kRepeat, kTile, kMirror})
            for (bool regular : {false, true})
                for (const Curve& curve : curves)
                    for (bool opaque : {true, false})
                        for (float radius : {2.5f, 6.25f}) {
                            SCOPED_TRACE(depthName(d.depth) + " edge " + std::to_string(edge) +
                                         (regular ? " regular" : " hexagon") + " mode " + std::to_string(curve.mode) +
                                         " gain " + std::to_string(curve.gain) + (opaque ? " opaque" : " straight") +
                                         " radius " + std::to_string(radius));
                            const bool bgra = edge == kTile;  // both channel orders along the way
                            const int alphaCh = bgra ? 3 : 0;
                            const cv::Mat in = makeImage(d.depth, 6, 5, [&](int, int, int ch) {
                                return ch == alphaCh ? d.alpha : d.colour[bgra ? ch : ch - 1];
                            });
                            const ReferenceBlurSettings s{radius, edge, curve.mode, curve.gain, regular, opaque, bgra};
                            const cv::Mat codes = referenceToCodes(referenceLensBlur(in, s), d.depth);
                            ASSERT_EQ(codes.size(), in.size());
                            for (int y = 0; y < 6; ++y)
                                for (int x = 0; x < 5; ++x)
                                    for (int ch = 0; ch < 4; ++ch) {
                                        const double expected = ch == alphaCh
                                                                    ? (opaque ? d.maxVal : d.alpha)
                                                                    : d.colour[bgra ? ch : ch - 1];
                                        ASSERT_NEAR(channel(codes, y, x, ch), expected, d.tolerance)
                                            << "at " << y << ", " << x << " channel " << ch;
                                    }
                        }
}

// Uniform opaque images with the glow curves and with curves whose round trip is known.
TEST(ReferenceLensBlur, KnownUniformResults) {
    struct Case {
        int depth;
        int mode;
        float gain;
        double code;
        double value;  // before rounding
        double result;
    };
    const Case cases[] = {
        {CV_8U, kGlow, 1.0f, 100, 255 * (std::expm1(100.0 / 255) + 100.0 / 255), 222},    // 222.44
        {CV_8U, kShineOnly, 1.0f, 50, 255 * std::expm1(50.0 / 255), 55},                  // 55.24
        {CV_16U, kGlow, 1.0f, 32768, 32768, 32768},                                        // capped
        {CV_16U, kShineOnly, 2.0f, 32768, 32768, 32768},                                   // capped
        {CV_8U, kExp, 2.0f, 200, 200, 200},
        {CV_8U, kGamma, 2.2f, 128, 128, 128},
        {CV_8U, kGamma, 2.0f, 77, 77, 77},
        {CV_16U, kExp, 3.0f, 32768, 32768, 32768},
    };
    for (const Case& c : cases) {
        for (bool regular : {false, true}) {
            SCOPED_TRACE(depthName(c.depth) + " mode " + std::to_string(c.mode) + " code " + std::to_string(c.code) +
                         (regular ? " regular" : " hexagon"));
            const cv::Mat in = makeImage(c.depth, 5, 4, [&](int, int, int) { return c.code; });
            const ReferenceBlurSettings s{1.5f, kRepeat, c.mode, c.gain, regular, true, false};
            const cv::Mat values = referenceLensBlur(in, s);
            const cv::Mat codes = referenceToCodes(values, c.depth);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 4; ++x)
                    for (int ch = 1; ch < 4; ++ch) {
                        ASSERT_NEAR(channel(values, y, x, ch), c.value, 1e-6 * c.value);  // q = gain / MAX_VAL is a float
                        ASSERT_EQ(channel(codes, y, x, ch), c.result);
                    }
        }
    }
}

// Straight alpha: where the whole aperture is transparent the blurred alpha is 0 and the
// colour has nothing to be divided by. Columns 0 ... 3 of a source that is transparent in
// columns 0 ... 5 see no coverage with radius 2. The 16-bit glow results are capped with a
// plain "less than" test, which turns the NaN colour into MAX_VAL.
TEST(ReferenceLensBlur, TransparentApertureGivesZeroAlphaAndColour) {
    struct Curve {
        int mode;
        float gain;
    };
    const Curve curves[] = {{0, 0.0f}, {kExp, 2.0f}, {kGamma, 2.2f}, {kGlow, 1.0f}, {kShineOnly, 1.0f}};
    for (int depth : {CV_8U, CV_16U, CV_32F})
        for (const Curve& curve : curves)
            for (bool regular : {false, true}) {
                SCOPED_TRACE(depthName(depth) + " mode " + std::to_string(curve.mode) +
                             (regular ? " regular" : " hexagon"));
                const double maxVal = depth == CV_8U ? 255 : depth == CV_16U ? 32768 : 1;
                const cv::Mat in = makeImage(depth, 7, 14, [&](int y, int x, int ch) {
                    if (ch == 0) return x < 6 ? 0.0 : maxVal;
                    // Colours under zero alpha vary, to show that they do not matter.
                    return maxVal * (0.2 + 0.1 * ch + (x < 6 ? 0.05 * y : 0.0));
                });
                const ReferenceBlurSettings s{2.0f, kRepeat, curve.mode, curve.gain, regular, false, false};
                const cv::Mat codes = referenceToCodes(referenceLensBlur(in, s), depth);
                const bool cappedNaN = depth == CV_16U && (curve.mode == kGlow || curve.mode == kShineOnly);
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < 4; ++x) {
                        ASSERT_EQ(channel(codes, y, x, 0), 0.0) << y << ", " << x;
                        for (int ch = 1; ch < 4; ++ch)
                            ASSERT_EQ(channel(codes, y, x, ch), cappedNaN ? 32768.0 : 0.0) << y << ", " << x;
                    }
                // Far inside the opaque part the source comes back.
                const int y = 3, x = 11;
                const double tolerance = depth == CV_32F ? 1e-6 : 0.0;
                EXPECT_NEAR(channel(codes, y, x, 0), maxVal, tolerance);
                if (curve.mode != kGlow && curve.mode != kShineOnly)
                    for (int ch = 1; ch < 4; ++ch) {
                        const double source = maxVal * (0.2 + 0.1 * ch);
                        EXPECT_NEAR(channel(codes, y, x, ch),
                                    depth == CV_32F ? static_cast<float>(source) : std::floor(source), tolerance);
                    }
            }
}

// Glow with Expand: with a tiny gain the blurred shine rounds away, and what remains is the
// sharp image, whose pixel (y, x) lies at (y + R, x + R + 1) in register with its aperture;
// the output alpha is opaque exactly where the copy lies.
TEST(ReferenceLensBlur, GlowCopyWithExpandSitsUnderTheShiftedAperture) {
    const int rows = 7, cols = 6, by = 2, bx = 3;
    const cv::Mat in = makeImage(CV_8U, rows, cols, [&](int y, int x, int ch) {
        return ch == 0 || (y == by && x == bx) ? 255.0 : 0.0;
    });
    for (bool regular : {false, true}) {
        SCOPED_TRACE(regular ? "regular" : "hexagon");
        const int R = 2;
        const int E = regular ? 4 : R;  // rows above and below: ceil((R + 1) / (sqrt(3)/2)) for the regular hexagon
        const ReferenceBlurSettings s{2.0f, kExpand, kGlow, 0.0009765625f, regular, false, false};
        const cv::Mat codes = referenceToCodes(referenceLensBlur(in, s), CV_8U);
        ASSERT_EQ(codes.rows, rows + 2 * E);
        ASSERT_EQ(codes.cols, cols + 2 * R + 1);
        for (int y = 0; y < codes.rows; ++y)
            for (int x = 0; x < codes.cols; ++x) {
                const bool bright = y == by + E && x == bx + R + 1;
                for (int ch = 1; ch < 4; ++ch) ASSERT_EQ(channel(codes, y, x, ch), bright ? 255.0 : 0.0) << y << ", " << x;
                const bool underCopy = y >= E && y < E + rows && x >= R + 1 && x < R + 1 + cols;
                if (underCopy) ASSERT_EQ(channel(codes, y, x, 0), 255.0) << y << ", " << x;
                else ASSERT_LT(channel(codes, y, x, 0), 255.0) << y << ", " << x;
            }
        for (int y = 0; y < codes.rows; ++y) EXPECT_EQ(channel(codes, y, 0, 0), 0.0) << "column 0 has no coverage";
    }
}

// The channel order only decides which channel is alpha: the same pixels in BGRA give the
// ARGB result with its channels in BGRA order.
TEST(ReferenceLensBlur, ChannelOrdersAgree) {
    const auto value = [](int y, int x, int ch) { return static_cast<double>((37 * y + 11 * x + 71 * ch) % 256); };
    const cv::Mat argb = makeImage(CV_8U, 9, 8, value);
    const int fromBgra[4] = {3, 2, 1, 0};  // BGRA channel k holds ARGB channel fromBgra[k]
    const cv::Mat bgra = makeImage(CV_8U, 9, 8, [&](int y, int x, int ch) { return value(y, x, fromBgra[ch]); });
    for (int edge : {kNone, kMirror, kExpand})
        for (int mode : {kExp, kGlow}) {
            const ReferenceBlurSettings s{3.25f, edge, mode, 1.5f, edge == kMirror, false, false};
            ReferenceBlurSettings t = s;
            t.bgra = true;
            const cv::Mat a = referenceLensBlur(argb, s), b = referenceLensBlur(bgra, t);
            ASSERT_EQ(a.size(), b.size());
            for (int y = 0; y < a.rows; ++y)
                for (int x = 0; x < a.cols; ++x)
                    for (int ch = 0; ch < 4; ++ch) {
                        const double va = channel(a, y, x, fromBgra[ch]), vb = channel(b, y, x, ch);
                        if (std::isnan(va)) ASSERT_TRUE(std::isnan(vb));
                        else ASSERT_EQ(va, vb) << edge << " " << mode << " at " << y << ", " << x << " " << ch;
                    }
        }
}

// Edge None treats the outside as 0, so a uniform opaque-alpha image darkens only within R
// of its border; the filling edges keep it.
TEST(ReferenceLensBlur, EdgeNoneDarkensTheBorderOnly) {
    const cv::Mat in = makeImage(CV_8U, 12, 12, [](int, int, int ch) { return ch == 0 ? 255.0 : 100.0; });
    const ReferenceBlurSettings s{2.0f, kNone, 0, 0.0f, false, false, false};
    const cv::Mat values = referenceLensBlur(in, s);
    // Colours are divided by the blurred alpha, which darkens alike: they stay 100.
    EXPECT_NEAR(channel(values, 0, 0, 1), 100.0, 1e-9);
    EXPECT_LT(channel(values, 0, 0, 0), 255.0 * 0.6);
    EXPECT_NEAR(channel(values, 6, 6, 0), 255.0, 1e-9);
    EXPECT_LT(channel(values, 6, 1, 0), 255.0);
}

// The sampled form gives the whole-plane reference's values at its pixels, for every
// placement it has to get right: borders, the regular hexagon's stretch (above and below
// the expansion's origin), the glow copy's offsets and both alpha rules.
TEST(ReferenceLensBlur, SampledPixelsMatchTheWholeFrame) {
    struct Case {
        int depth, edgeMode, gainMode;
        float radius, gain;
        bool regular, opaque;
    };
    const Case cases[] = {
        {CV_8U, kRepeat, kExp, 3.5f, 2.5f, true, true},     {CV_16U, kExpand, kGlow, 4.25f, 1.5f, true, false},
        {CV_32F, kMirror, kShineOnly, 2.0f, 3.0f, false, false}, {CV_8U, kNone, kGamma, 5.3f, 0.5f, false, false},
        {CV_32F, kExpand, kExp, 6.0f, 20.0f, true, false},  {CV_16U, kTile, 0, 1.5f, 0.0f, true, true},
    };
    for (const Case& c : cases) {
        const cv::Mat in = makeImage(c.depth, 23, 31, [&](int y, int x, int ch) {
            const double unit = ((y * 31 + x) * 7 + ch * 13) % 17 / 16.0;
            return c.depth == CV_8U ? std::round(unit * 255) : c.depth == CV_16U ? std::round(unit * 32768) : unit;
        });
        const ReferenceBlurSettings s{c.radius, c.edgeMode, c.gainMode, c.gain, c.regular, c.opaque, c.depth == CV_16U};
        const cv::Mat whole = referenceLensBlur(in, s);
        std::vector<cv::Point> pixels;
        for (int y = 0; y < whole.rows; y += 3)
            for (int x = y % 4; x < whole.cols; x += 4) pixels.push_back({x, y});
        const std::vector<cv::Vec4d> sampled = referenceLensBlurAt(in, s, pixels);
        ASSERT_EQ(sampled.size(), pixels.size());
        double largest = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            for (int ch = 0; ch < 4; ++ch) {
                const double w = whole.at<cv::Vec4d>(pixels[i])[ch], v = sampled[i][ch];
                if (!(std::isnan(w) && std::isnan(v))) largest = std::max(largest, std::abs(w - v) / (1 + std::abs(w)));
            }
        EXPECT_LE(largest, 1e-12) << "depth " << c.depth << ", edge " << c.edgeMode << ", gain mode " << c.gainMode;
    }
}

}  // namespace
}  // namespace quobrel::testsupport
