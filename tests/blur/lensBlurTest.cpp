// Behaviour of the blur driver that the reference comparison does not show on its own:
// invariants, the documented values, geometry, buffers, threads and preconditions.
#include "quobrel/blurMain.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "pipeline/parallelFailure.h"
#include "quobrel/avx2FmaSupport.h"
#include "quobrel/blurAssert.h"
#include "support/hostImages.h"
#include "support/lensBlurRunner.h"

namespace quobrel {
namespace {

using testsupport::allInstances;
using testsupport::hostMaxValue;
using testsupport::randomHostImage;
using testsupport::runLensBlurWithKnobs;
using testsupport::BlurCall;
using testsupport::Instance;
using testsupport::runLensBlur;


// A 4-channel image of one colour, in host values; alpha in channel 0 (ARGB) or 3 (BGRA).
cv::Mat uniformImage(int rows, int cols, int depth, PixelOrder order, double colour, double alpha) {
    // Callers give colour and alpha in the depth's own scale, for instance 255 for full 8-bit
    // alpha, not as fractions of white.
    cv::Scalar value = order == PixelOrder::ARGB ? cv::Scalar(alpha, colour, colour, colour)
                                                 : cv::Scalar(colour, colour, colour, alpha);
    // cv::Mat converts the scalar to its depth with rounding and saturation, so a fractional
    // colour given for an integer depth becomes the nearest code.
    return cv::Mat(rows, cols, CV_MAKETYPE(depth, 4), value);
}

// Largest absolute difference over all pixels and channels, alpha included. Both images must have
// the same size and channel count, or cv::norm throws. The values of all three depths are exact in
// double, so a result of 0.0 means equal values, not merely close ones.
double maxDifference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat a64, b64;
    a.convertTo(a64, CV_64F);
    b.convertTo(b64, CV_64F);
    return cv::norm(a64.reshape(1), b64.reshape(1), cv::NORM_INF);
}

// In the units maxDifference returns: codes for the integer depths, and an absolute difference in
// the pixel value for float.
double tolerance(int depth) { return depth == CV_8U ? 1 : depth == CV_16U ? 2 : 1e-4; }

// Filling edges leave no uncovered samples, so an aperture over one colour averages to that
// colour, and the inverse curve then has to undo the forward one. Alpha is full and is compared as
// well.
TEST(LensBlur, UniformImagesComeBackUnchangedWithFillingEdges) {
    struct Curve {
        int mode;
        float gain;
    };
    // Only modes 1 and 2 belong here. Modes 3 and 4 do not give the source colour back: the next
    // test has 100 become 222 and 50 become 55.
    const Curve curves[] = {{2, 2.0f}, {2, 5.0f}, {1, 2.2f}, {1, 2.0f}, {1, 1.5f}, {1, 3.0f}, {1, 1.0f}, {2, 0.0f}};
    for (const Instance& instance : allInstances()) {
        const double M = hostMaxValue(instance.depth);
        // The colour is 0.6 of the maximum, rounded to a multiple of 1/256 so that float holds it
        // exactly. At 8 bits 255 x 0.6 is 153 already; at 16 bits 19660.8 becomes 19660.80078 and
        // is stored as 19661.
        const cv::Mat in = uniformImage(9, 13, instance.depth, instance.order, std::round(M * 0.6 * 256) / 256, M);
        for (const Curve& curve : curves)
            for (int edge : {1, 3, 4})
                for (bool regular : {false, true}) {
                    BlurCall call{6.5f, edge, curve.mode, curve.gain, regular};
                    const cv::Mat out = runLensBlur(instance, in, call);
                    EXPECT_LE(maxDifference(out, in), tolerance(instance.depth))
                        << instance.name() << " mode " << curve.mode << " gain " << curve.gain << " edge " << edge
                        << " regular " << regular;
                }
    }
}

// With gain 1 the blurred highlights of a uniform colour are 255 x (exp(c / 255) - 1). Mode 3 adds
// them to the source: for 100 that is 122.4 + 100 = 222.4, stored as 222. Mode 4 writes the
// highlights alone: for 50 that is 55.2, stored as 55. Alpha stays at full.
TEST(LensBlur, GlowAndShineOnlyValuesOfAUniformImage) {
    const Instance opaque8{CpuPath::Baseline, PixelOrder::ARGB, CV_8U, true};
    const cv::Mat glow = runLensBlur(opaque8, uniformImage(5, 7, CV_8U, PixelOrder::ARGB, 100, 255), {3, 1, 3, 1.0f});
    EXPECT_EQ(glow.at<cv::Vec4b>(2, 3), cv::Vec4b(255, 222, 222, 222));
    const cv::Mat shine = runLensBlur(opaque8, uniformImage(5, 7, CV_8U, PixelOrder::ARGB, 50, 255), {3, 1, 4, 1.0f});
    EXPECT_EQ(shine.at<cv::Vec4b>(2, 3), cv::Vec4b(255, 55, 55, 55));

    // 16 bits: 32768 x (e - 1 + 1) is clamped to the hosts' maximum.
    const Instance opaque16{CpuPath::Baseline, PixelOrder::BGRA, CV_16U, true};
    const cv::Mat clamped =
        runLensBlur(opaque16, uniformImage(4, 4, CV_16U, PixelOrder::BGRA, 32768, 32768), {2, 4, 3, 1.0f});
    EXPECT_EQ(clamped.at<cv::Vec4w>(1, 1), cv::Vec4w(32768, 32768, 32768, 32768));
}

// Colour stored under zero alpha must not leak into the blur. The layer is white everywhere but
// has coverage in a single pixel, so any white far from that pixel would have come from colour
// that was not weighted by its alpha.
TEST(LensBlur, TransparentSurroundingsStayTransparent) {
    for (int depth : {CV_8U, CV_16U, CV_32F}) {
        for (PixelOrder order : {PixelOrder::ARGB, PixelOrder::BGRA}) {
            const Instance straight{CpuPath::Baseline, order, depth, false};
            const int a = alphaPlane(order);
            // Colour is at the maximum and alpha is 0, the hardest case for the weighting: a black
            // layer would hide a leak.
            cv::Mat in = uniformImage(30, 30, depth, order, hostMaxValue(depth), 0);
            // One opaque white pixel in a corner; far from it the aperture sees no coverage.
            in(cv::Rect(0, 0, 1, 1)) = cv::Scalar::all(hostMaxValue(depth));
            for (int mode : {0, 1, 2, 3, 4}) {
                const cv::Mat out = runLensBlur(straight, in, {3.0f, 0, mode, 2.0f});
                // The baseline 16-bit glow clamp turns the colour of an uncovered pixel
                // (a not-a-number) into the maximum; elsewhere it is written as 0.
                const bool whiteUnderZeroAlpha = depth == CV_16U && mode >= 3;
                // The region starts at row and column 20. A radius of 3 reaches back to about 17,
                // far from the covered pixel at 0, so the aperture sums no alpha at all here.
                std::vector<cv::Mat> channels;
                cv::split(out(cv::Rect(20, 20, 10, 10)), channels);
                // Smallest and largest value both have to equal the expected one, which pins all
                // 100 pixels of the channel. Alpha is expected to be 0 in every mode; only colour
                // has the 16-bit exception.
                for (int c = 0; c < 4; ++c) {
                    const double expected = (c != a && whiteUnderZeroAlpha) ? 32768 : 0;
                    double low, high;
                    cv::minMaxLoc(channels[c], &low, &high);
                    EXPECT_EQ(low, expected) << straight.name() << " mode " << mode << " channel " << c;
                    EXPECT_EQ(high, expected) << straight.name() << " mode " << mode << " channel " << c;
                }
                // The counterpart of the check above: next to the covered pixel something must be
                // non-zero, so an output that is blank throughout does not pass.
                cv::Mat near;
                out(cv::Rect(0, 0, 2, 2)).convertTo(near, CV_64F);
                EXPECT_GT(cv::norm(near.reshape(1), cv::NORM_INF), 0.0) << straight.name() << " mode " << mode;
            }
        }
    }
}

// The highlights add at most 255 x (exp(1/1024) - 1), about 0.25 of a code, which is less than
// half a code and so is lost in rounding.
TEST(LensBlur, ExpandedGlowCopyIsInRegisterWithTheApertureCentre) {
    // With a vanishing glow gain the blurred highlights add nothing that survives
    // rounding, so the output is the unblurred copy where it was placed. Expand is the
    // straight-alpha instances' (the opaque ones fill a border); an opaque layer.
    const Instance straight8{CpuPath::Baseline, PixelOrder::ARGB, CV_8U, false};
    cv::Mat in = randomHostImage(6, 8, CV_8U, 11);
    // Channel 0 is alpha in ARGB. Random alpha would bring weighting and division by alpha into
    // the comparison, and low alpha would lose colour precision.
    in.forEach<cv::Vec4b>([](cv::Vec4b& pixel, const int*) { pixel[0] = 255; });
    for (float radius : {1.0f, 3.5f}) {
        // The border is the radius rounded up: 1 for radius 1.0 and 4 for radius 3.5.
        const int R = static_cast<int>(std::ceil(radius));
        const cv::Mat out = runLensBlur(straight8, in, {radius, 99, 3, 1.0f / 1024});
        // These two are ASSERTs because the loop below indexes the output at shifted positions,
        // which would be out of bounds if the size were wrong.
        ASSERT_EQ(out.rows, in.rows + 2 * R);
        // The width grows by one column more than the height. For radius 3.5 the 8 x 6 layer
        // becomes 17 x 14.
        ASSERT_EQ(out.cols, in.cols + 2 * R + 1);
        // The extra column lies on the left, hence the shift of R + 1 in x but R in y. At radius
        // 3.5 source pixel (0, 0) is found at row 4, column 5, leaving 5 columns to the left of
        // the copy and 4 to the right. Alpha, channel 0, is not compared.
        for (int y = 0; y < in.rows; ++y)
            for (int x = 0; x < in.cols; ++x)
                for (int c = 1; c < 4; ++c)
                    EXPECT_NEAR(out.at<cv::Vec4b>(y + R, x + R + 1)[c], in.at<cv::Vec4b>(y, x)[c], 1)
                        << radius << " at " << y << "," << x;
    }
}

// Only edge mode 99 enlarges the result; the other modes keep the size of the input whatever the
// radius.
TEST(LensBlur, ResultSizeAndRadiusRounding) {
    const Instance straight8{CpuPath::Baseline, PixelOrder::ARGB, CV_8U, false};
    const cv::Mat in = randomHostImage(5, 17, CV_8U, 3);
    struct Case {
        float radius;
        int R;
    };
    // The radii sit around the rounding step: a fraction below 1 still needs a border of 1,
    // exactly 2 stays 2, and 2 + 1/256 already needs 3.
    for (const Case c : {Case{0.3f, 1}, Case{2.0f, 2}, Case{2.00390625f, 3}}) {
        const cv::Mat expanded = runLensBlur(straight8, in, {c.radius, 99, 2, 2.5f});
        // cv::Size takes the width first. At R = 3 the 17 x 5 input becomes 24 x 11.
        EXPECT_EQ(expanded.size(), cv::Size(17 + 2 * c.R + 1, 5 + 2 * c.R)) << c.radius;
        for (int edge : {0, 1, 3, 4}) EXPECT_EQ(runLensBlur(straight8, in, {c.radius, edge, 2, 2.5f}).size(), in.size());
    }
    // The own result of 17 8-bit pixels is padded to a 64-byte multiple.
    const cv::Mat own = lensBlur<CpuPath::Baseline, PixelOrder::ARGB, std::uint8_t, false>(
        in, 1, EdgeMode::Repeat, GainMode::Exp, 2.5f, false, nullptr, 0);
    // 17 pixels of 4 bytes are 68 bytes, and the next multiple of 64 is 128. Code that walks such
    // a result has to go by its step, not by its width.
    EXPECT_EQ(own.step, 128u);
}

TEST(LensBlur, WritesTheCallersBufferInPlaceAndNothingBesideIt) {
    for (const Instance& instance : allInstances()) {
        const cv::Mat in = randomHostImage(7, 11, instance.depth, 5);
        const BlurCall call{2.5f, instance.opaque ? 1 : 99, 2, 2.5f};
        const cv::Mat expected = runLensBlur(instance, in, call);
        // A destination with 3 spare pixels per row and a guard row above and below.
        const int guard = 3;
        cv::Mat canvas(expected.rows + 2, expected.cols + guard, expected.type(), cv::Scalar::all(7));
        // This is a view into the canvas, not a copy, so its stride is the canvas's. An 8-bit
        // Expand result is 11 + 2 x 3 + 1 = 18 pixels or 72 bytes wide, while its rows lie 84
        // bytes apart.
        cv::Mat destination = canvas(cv::Rect(0, 1, expected.cols, expected.rows));
        const cv::Mat written = runLensBlur(instance, in, call, &destination);
        // The same data pointer shows that the result was not put into newly allocated memory.
        EXPECT_EQ(written.data, destination.data);
        EXPECT_EQ(maxDifference(destination, expected), 0.0) << instance.name();
        cv::Mat untouched = canvas.clone();
        expected.copyTo(untouched(cv::Rect(0, 1, expected.cols, expected.rows)));
        EXPECT_EQ(maxDifference(canvas, untouched), 0.0) << instance.name() << ": bytes beside the result changed";
    }
}

// Equality is exact, with no tolerance, in float too: how rows are divided among threads must not
// change the order in which values are summed.
TEST(LensBlur, ResultsDoNotDependOnTheThreadCount) {
    // Bands of one row and empty bands included: fewer rows than threads.
    const int savedThreads = omp_get_max_threads();
    for (const Instance& instance : allInstances()) {
        if (instance.path != CpuPath::Baseline) continue;
        for (int rows : {1, 3, 20}) {
            const cv::Mat in = randomHostImage(rows, 9, instance.depth, 17);
            // Radius 4.25 gives a border of 5, so under Expand 1 and 3 rows become 11 and 13,
            // still fewer than the 15 threads tried below. The opaque instances keep their 1 or 3
            // rows.
            const BlurCall call{4.25f, instance.opaque ? 4 : 99, 3, 0.75f, true};
            omp_set_num_threads(1);
            const cv::Mat reference = runLensBlur(instance, in, call);
            for (int threads : {2, 8, 15}) {
                omp_set_num_threads(threads);
                EXPECT_EQ(maxDifference(runLensBlur(instance, in, call), reference), 0.0)
                    << instance.name() << " rows " << rows << " threads " << threads;
            }
            // Teams below the render's own least, as the benchmarks ask for them.
            for (int threads : {1, 2}) {
                // Here the team size comes from the knobs and not from OpenMP's setting, which is
                // still 15 from the loop above.
                EXPECT_EQ(maxDifference(runLensBlurWithKnobs(RenderKnobs{.threads = threads}, instance, in, call),
                                        reference),
                          0.0)
                    << instance.name() << " rows " << rows << " a team of " << threads;
            }
        }
    }
    // The setting outlives the test, so without this line later tests on this thread would run
    // with 15 threads.
    omp_set_num_threads(savedThreads);
}

// Renders small, then large, then the same small one again. Values the large render left in reused
// buffers would show as a difference between the two small results.
TEST(LensBlur, StaleBuffersOfALargerRenderNeverReachASmallerOne) {
    for (const Instance& instance : allInstances()) {
        if (instance.path != CpuPath::Baseline) continue;
        const cv::Mat small = randomHostImage(6, 10, instance.depth, 21);
        for (int edge : {instance.opaque ? 3 : 0, instance.opaque ? 1 : 99}) {
            const BlurCall call{2.25f, edge, 3, 1.5f, edge != 1};
            const cv::Mat before = runLensBlur(instance, small, call);
            // The large render differs in radius, mode, gain and aperture shape as well as in
            // size, so a leftover table or border from it would not happen to fit the small one.
            runLensBlur(instance, randomHostImage(40, 50, instance.depth, 22), {9.0f, edge, 1, 0.5f, edge == 1});
            EXPECT_EQ(maxDifference(runLensBlur(instance, small, call), before), 0.0) << instance.name();
        }
    }
}

// The two calls differ in size, edge mode, curve and shape, so shared working memory would mix
// visibly different data. The expected results are rendered one after the other before the threads
// start.
TEST(LensBlur, OverlappingCallsOfOneInstanceDoNotCorruptEachOther) {
    const Instance instance{CpuPath::Baseline, PixelOrder::BGRA, CV_16U, false};
    const cv::Mat a = randomHostImage(31, 40, CV_16U, 31);
    const cv::Mat b = randomHostImage(12, 70, CV_16U, 32);
    const BlurCall callA{5.0f, 99, 2, 2.5f, true};
    const BlurCall callB{2.0f, 0, 1, 2.2f, false};
    const cv::Mat expectedA = runLensBlur(instance, a, callA);
    const cv::Mat expectedB = runLensBlur(instance, b, callB);
    // Both threads count here, hence the atomic. Mismatches are tallied and checked once, on the
    // test's own thread.
    std::atomic<int> failures = 0;
    // Into buffers of the caller's, as the hosts render: an own result would be the
    // instance's to overwrite on its next call.
    auto render = [&](const cv::Mat& in, const BlurCall& call, const cv::Mat& expected) {
        // Each thread has a destination of its own, so the only state the two can share is the
        // instance's. Ten rounds give the calls repeated chances to overlap.
        cv::Mat destination(expected.size(), expected.type());
        for (int i = 0; i < 10; ++i) {
            runLensBlur(instance, in, call, &destination);
            if (maxDifference(destination, expected) != 0.0) ++failures;
        }
    };
    // std::thread copies its arguments unless they are wrapped in std::cref. The referenced images
    // and calls live until after both joins.
    std::thread first(render, std::cref(a), std::cref(callA), std::cref(expectedA));
    std::thread second(render, std::cref(b), std::cref(callB), std::cref(expectedB));
    // Both joins come before the count is read and before the locals the threads refer to go out
    // of scope.
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
}

// What an AssertionFailure of `call` says, or "no assertion".
template <class Call>
std::string assertionOf(Call&& call) {
    // Only AssertionFailure is turned into text. Any other exception passes through and fails the
    // test that called.
    try {
        call();
    } catch (const AssertionFailure& failure) {
        return failure.what();
    }
    return "no assertion";
}

// Each bad argument is refused with the expression that failed, before the render
// starts: an exception inside the parallel region would end the process. The instance
// renders as before right after.
TEST(LensBlur, BadArgumentsNameTheFailedExpressionAndLeaveTheInstanceUsable) {
    const Instance straight8{CpuPath::Baseline, PixelOrder::ARGB, CV_8U, false};
    const Instance opaque16{CpuPath::Baseline, PixelOrder::BGRA, CV_16U, true};
    const Instance straightFloat{CpuPath::Baseline, PixelOrder::BGRA, CV_32F, false};
    const Instance opaque8Avx2{CpuPath::Avx2Fma, PixelOrder::ARGB, CV_8U, true};
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The comparison is with the text of the failed condition, spaces included, so rewording a
    // precondition in the driver means changing it here too. NaN fails this rule because every
    // comparison with NaN is false.
    const char* radiusRule = "radius >= 0 && radius <= lensBlurRadiusMax";
    struct Case {
        const char* what;
        Instance instance;
        int inputType;  // of a 9 x 13 input, or
        int inputRows;  // 0 for an empty one
        BlurCall call;
        const char* expression;
    };
    // Some rows break two rules and so fix the order of the checks. An opaque instance with edge 2
    // must report fillsBorder, although 2 is no edge mode either, and three channels must be
    // reported before the type mismatch they also cause. Radius 10000 + 1/256 is exact in float,
    // where values near 10000 are 1/1024 apart.
    const Case cases[] = {
        {"gain mode 7", straight8, CV_8UC4, 9, {3.5f, 1, 7, 2.5f}, "isGainMode(gainMode)"},
        {"gain mode -1", opaque16, CV_16UC4, 9, {3.5f, 1, -1, 2.5f}, "isGainMode(gainMode)"},
        {"gain mode 5", opaque8Avx2, CV_8UC4, 9, {3.5f, 4, 5, 2.5f}, "isGainMode(gainMode)"},
        {"edge 2", straight8, CV_8UC4, 9, {3.5f, 2, 2, 2.5f}, "isEdgeMode(edgeMode)"},
        {"edge -1", straightFloat, CV_32FC4, 9, {3.5f, -1, 2, 2.5f}, "isEdgeMode(edgeMode)"},
        {"edge 100", straight8, CV_8UC4, 9, {3.5f, 100, 2, 2.5f}, "isEdgeMode(edgeMode)"},
        {"opaque, edge 99", opaque16, CV_16UC4, 9, {3.5f, 99, 2, 2.5f}, "fillsBorder(edgeMode)"},
        {"opaque, edge 0", opaque8Avx2, CV_8UC4, 9, {3.5f, 0, 2, 2.5f}, "fillsBorder(edgeMode)"},
        {"opaque, edge 2", opaque16, CV_16UC4, 9, {3.5f, 2, 2, 2.5f}, "fillsBorder(edgeMode)"},
        {"radius -1/256", straight8, CV_8UC4, 9, {-0.00390625f, 1, 2, 2.5f}, radiusRule},
        {"radius NaN", straightFloat, CV_32FC4, 9, {nan, 1, 2, 2.5f}, radiusRule},
        {"radius infinite", opaque16, CV_16UC4, 9, {inf, 1, 2, 2.5f}, radiusRule},
        {"radius 10000 + 1/256", straight8, CV_8UC4, 9, {10000.00390625f, 0, 2, 2.5f}, radiusRule},
        {"gain NaN", straight8, CV_8UC4, 9, {3.5f, 1, 2, nan}, "std::isfinite(gain)"},
        {"gain infinite", opaque8Avx2, CV_8UC4, 9, {3.5f, 1, 3, inf}, "std::isfinite(gain)"},
        {"gain -infinite", straightFloat, CV_32FC4, 9, {3.5f, 99, 1, -inf}, "std::isfinite(gain)"},
        {"16-bit input, 8-bit instance", straight8, CV_16UC4, 9, {3.5f, 1, 2, 2.5f}, "in.type() == cvType<Pixel>()"},
        {"float input, 16-bit instance", opaque16, CV_32FC4, 9, {3.5f, 1, 2, 2.5f}, "in.type() == cvType<Pixel>()"},
        {"three channels", straightFloat, CV_32FC3, 9, {3.5f, 1, 2, 2.5f}, "in.channels() == 4"},
        {"one channel", straight8, CV_8UC1, 9, {3.5f, 1, 2, 2.5f}, "in.channels() == 4"},
        {"empty input", opaque16, CV_16UC4, 0, {3.5f, 1, 2, 2.5f}, "in.dims == 2 && in.rows >= 1 && in.cols >= 1"},
    };
    for (const Case& c : cases) {
        // On a processor without these instructions the instance cannot run at all, so its rows
        // are skipped and not counted as failures.
        if (c.instance.path == CpuPath::Avx2Fma && !avx2FmaUsable()) continue;
        const cv::Mat good = randomHostImage(9, 13, c.instance.depth, 41);
        const BlurCall goodCall{3.5f, c.instance.opaque ? 1 : 99, 2, 2.5f, true};
        const cv::Mat before = runLensBlur(c.instance, good, goodCall);
        // With 0 rows this is an empty image that still has the right type, so only the size rule
        // can refuse it.
        const cv::Mat bad(c.inputRows, 13, c.inputType, cv::Scalar::all(1));
        EXPECT_EQ(assertionOf([&] { runLensBlur(c.instance, bad, c.call); }), c.expression)
            << c.what << ", " << c.instance.name();
        // The same good call as before the refused one has to give identical values, so a refusal
        // must leave no half-changed state in the instance.
        EXPECT_EQ(maxDifference(runLensBlur(c.instance, good, goodCall), before), 0.0)
            << c.what << ", " << c.instance.name();
    }
}

// A destination whose rows cannot hold a result row is refused, and nothing is written.
TEST(LensBlur, ADestinationStrideShortOfAResultRowIsRefused) {
    const cv::Mat in = randomHostImage(9, 13, CV_8U, 43);
    // The sign needs a check of its own. In the second rule the stride is compared with an
    // unsigned size, where -52 would turn into a huge number and pass.
    const char* positive = "retPtr == nullptr || retPtrSrep > 0";
    // The width is that of the result and not of the input: under Expand a row takes 22 x 4 = 88
    // bytes, so 52 bytes, enough for the 13 input columns, are refused.
    const char* holdsARow = "retPtr == nullptr || retPtrSrep >= 4 * sizeof(Pixel) * g.outCols";
    struct Case {
        const char* what;
        int edgeMode;
        int stride;  // [bytes]
        const char* expression;
    };
    // Radius 3.5: Expand grows the 13 columns to 22.
    const Case cases[] = {
        {"zero", 1, 0, positive},
        {"negative", 1, -13 * 4, positive},
        {"a pixel short", 1, 12 * 4, holdsARow},
        {"a byte short", 0, 13 * 4 - 1, holdsARow},
        {"the unexpanded width under Expand", 99, 13 * 4, holdsARow},
        {"a pixel short of the expanded width", 99, 21 * 4, holdsARow},
    };
    for (const Case& c : cases) {
        // The buffer is far larger than the 17 x 88 = 1496 bytes of the largest result here, so a
        // render that started despite the bad stride would leave its marks inside it.
        std::vector<std::uint8_t> destination(64 * 1024, 7);
        EXPECT_EQ(assertionOf([&] {
                      lensBlur<CpuPath::Baseline, PixelOrder::ARGB, std::uint8_t, false>(
                          in, 3.5f, static_cast<EdgeMode>(c.edgeMode), GainMode::Exp, 2.5f, false, destination.data(),
                          c.stride);
                  }),
                  c.expression)
            << c.what;
        // Every byte must still be 7. The cast gives both sides a signed type, as std::count
        // returns one.
        EXPECT_EQ(std::count(destination.begin(), destination.end(), 7), static_cast<long>(destination.size()))
            << c.what;
    }
    // The least stride that holds a row is taken.
    std::vector<std::uint8_t> destination(22 * 4 * 17);
    // The buffer is exactly 22 x 4 bytes by 9 + 2 x 4 = 17 rows, with no padding between rows.
    EXPECT_EQ(assertionOf([&] {
                  lensBlur<CpuPath::Baseline, PixelOrder::ARGB, std::uint8_t, false>(
                      in, 3.5f, EdgeMode::Expand, GainMode::Exp, 2.5f, false, destination.data(), 22 * 4);
              }),
              "no assertion");
}

// An exception inside a parallel region comes out after it, on the forking thread: the
// steps after it are skipped on every thread, and every thread still meets every barrier
// (a thread gone early would leave the others waiting at the next one).
TEST(ParallelFailure, TheFirstExceptionOfARegionIsRethrownAfterIt) {
    ParallelFailure failure;
    std::atomic<int> stepsBefore = 0, stepsAfter = 0, threadsAtTheEnd = 0;
#pragma omp parallel
    {
        // The barrier after this step matters to the count: without it the throw could come before
        // a slow thread's first step, which would then be skipped.
        failure.run([&] { ++stepsBefore; });
#pragma omp barrier
        failure.run([&] {
            // The last thread of the team throws, which also works for a team of one, where thread
            // 0 is the last.
            if (omp_get_thread_num() == omp_get_num_threads() - 1) throw AssertionFailure("a kernel's invariant", "", 0);
        });
#pragma omp barrier
        // The barrier before this step makes sure that the failure has been recorded before any
        // thread gets here. Otherwise a quick thread could still run it.
        failure.run([&] { ++stepsAfter; });
#pragma omp barrier
        // Outside failure.run, so it counts each thread that got through all the barriers, whether
        // or not a step failed.
        ++threadsAtTheEnd;
    }
    // Compared with the threads counted at the end and not with a fixed number, since the OpenMP
    // runtime decides the team size.
    EXPECT_EQ(stepsBefore.load(), threadsAtTheEnd.load());
    EXPECT_EQ(stepsAfter.load(), 0);
    EXPECT_EQ(assertionOf([&] { failure.rethrowIfFailed(); }), "a kernel's invariant");
}

}  // namespace
}  // namespace quobrel
