/*
 * Checks the hexagon blur's baseline family against a direct reference convolution and against
 * results worked out by hand. A shared helper runs the blur with a buffer of its own and hands
 * back a copy. Tests that call the blur directly must finish reading a result before reusing its
 * work buffer, because the result lies inside that buffer. Other tests compare windows of rows
 * with the whole result, or examine the kernel setup and the impulse map without blurring
 * anything.
 */
#include "kernel/hexagonBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/hexagonImpulses.h"
#include "kernel/hexagonKernelSetup.h"
#include "pipeline/kernelFamily.h"
#include "support/randomPlane.h"
#include "support/referenceBlur.h"

namespace quobrel {
namespace {

using testsupport::hexagonCoverage;
using testsupport::maxAbsDifference;
using testsupport::randomPlane;
using testsupport::referenceHexagonBlur;

cv::Mat blur(const cv::Mat& in, float r, bool expand) {
    AlignedBuffer work;
    cv::Mat out;
    hexagonBlur<BaselineFamily>(out, in, r, work, expand);
    // `out` is only a view into `work`, which is freed on return, so the pixels have to be copied
    // out first.
    return out.clone();
}

struct PlaneSize {
    int rows, cols;
};

// Integers, halves and blended radii use different numbers of impulses, so all three kinds are
// here. Two lie one step of 1/256 from an integer: 1.00390625 is 1 + 1/256 and 6.99609375 is 7 -
// 1/256. The radii near 40 exceed the height or width of several planes, so the aperture overhangs
// opposite edges at once.
const float testRadii[] = {0.0f, 0.25f, 0.5f, 1.0f, 1.00390625f, 2.25f, 2.5f, 3.75f,
                           5.0f, 6.99609375f, 12.5f, 17.25f, 40.0f, 39.3359375f};

// The tolerance scales with the brightest input value: 1e-5 on a plane whose maximum is 0.9 allows
// an absolute error of 9e-6. The plane therefore needs a positive maximum.
void expectAgreesWithReference(const cv::Mat& in, double relativeTolerance) {
    double maxValue;
    cv::minMaxLoc(in, nullptr, &maxValue);
    for (float r : testRadii) {
        for (bool expand : {false, true}) {
            const cv::Mat expected = referenceHexagonBlur(in, r, expand);
            const cv::Mat actual = blur(in, r, expand);
            // A wrong size ends the helper here, before planes of different shapes are compared
            // pixel by pixel.
            ASSERT_EQ(actual.size(), expected.size());
            EXPECT_LE(maxAbsDifference(actual, expected), relativeTolerance * maxValue)
                << in.rows << "x" << in.cols << " r " << r << " expand " << expand;
        }
    }
}

// Values of 8-bit material (multiples of 1/256): the running sums of such values are
// exact, which isolates the geometry and weights from the float rounding that the sums
// carry down a tall plane.
cv::Mat quantised(cv::Mat plane) {
    // Rounds down, so 0.3 becomes 76 / 256 = 0.296875. The parameter is a Mat header sharing its
    // pixels with the argument, which is therefore changed too; callers pass temporaries.
    for (int y = 0; y < plane.rows; ++y)
        for (int x = 0; x < plane.cols; ++x) plane.at<float>(y, x) = std::floor(plane.at<float>(y, x) * 256) / 256;
    return plane;
}

TEST(HexagonBlur, AgreesWithDirectConvolutionOnSmallRandomPlanes) {
    const PlaneSize sizes[] = {{1, 1}, {1, 23}, {12, 1}, {7, 9}, {11, 17}, {12, 61}};
    std::uint32_t seed = 1;
    for (const PlaneSize& size : sizes) expectAgreesWithReference(randomPlane(size.rows, size.cols, seed++), 1e-5);
}

TEST(HexagonBlur, AgreesWithDirectConvolutionOnLargerQuantisedPlanes) {
    const PlaneSize sizes[] = {{97, 1}, {40, 61}, {150, 33}};
    std::uint32_t seed = 100;
    for (const PlaneSize& size : sizes) expectAgreesWithReference(quantised(randomPlane(size.rows, size.cols, seed++)), 1e-6);
}

// The largest error in units of `allowance`: a millionth of the value itself (float
// results round to 6e-8 of it) plus `floor`.
double largestScaledError(const cv::Mat& actual, const cv::Mat& expected, double floor) {
    double largest = 0;
    for (int y = 0; y < expected.rows; ++y)
        for (int x = 0; x < expected.cols; ++x) {
            const double e = expected.at<double>(y, x);
            // A result of at most 1 means that every pixel is within its allowance. For an
            // expected value of 1e-3 and a floor of 1e-6 the allowance is about 1.001e-6, so the
            // floor governs the dark pixels and the relative part the bright ones.
            largest = std::max(largest, std::abs(actual.at<float>(y, x) - e) / (1e-6 * std::abs(e) + floor));
        }
    return largest;
}

// Dark values with a few lights eleven orders of magnitude brighter: what single-precision
// sums keep of the cancellation of a light swamps the dark values below it, double sums
// keep what is left of the cancellation near 2^-53 times the lights: here a five
// hundredth of the dark values.
TEST(HexagonBlur, DoubleSumsKeepDarkValuesBelowVeryBrightLights) {
    cv::Mat plane = randomPlane(160, 120, 7, 0.0f, 1e-3f);
    for (int k = 0; k < 6; ++k) plane.at<float>(13 + 23 * k, 11 + 17 * k) = 1e8f;
    for (float r : {2.5f, 7.3046875f}) {
        for (bool expand : {false, true}) {
            const cv::Mat expected = referenceHexagonBlur(plane, r, expand);
            AlignedBuffer work;
            cv::Mat single, twice;
            hexagonBlur<BaselineFamily>(single, plane, r, work, expand, SumPrecision::Single);
            const double floor = 1e-6;
            // Must be measured before the next call: `single` lies in `work`, which the
            // double-precision run overwrites.
            const double singleError = largestScaledError(single, expected, floor);
            hexagonBlur<BaselineFamily>(twice, plane, r, work, expand, SumPrecision::Double);
            EXPECT_LE(largestScaledError(twice, expected, floor), 1.0) << "r " << r << " expand " << expand;
            // A control on the fixture: a thousand allowances is an error of about 1e-3, as large
            // as the brightest dark values. Without it the double-precision check could pass on a
            // plane that single sums handle as well.
            EXPECT_GT(singleError, 1000.0) << "the fixture no longer shows the fault";
        }
    }
}

// A window of result rows is the whole blur's rows bit for bit, written at the caller's
// stride, and nothing around it is touched.
TEST(HexagonBlur, RowWindowsAreTheWholeResultsRows) {
    const cv::Mat in = randomPlane(37, 29, 11);
    for (bool expand : {false, true}) {
        for (SumPrecision sums : {SumPrecision::Single, SumPrecision::Double}) {
            AlignedBuffer work;
            cv::Mat whole;
            hexagonBlur<BaselineFamily>(whole, in, 4.5f, work, expand, sums);
            struct Window {
                int begin, end;
            };
            // The first row alone, a stretch from the middle and the last five rows, so that a
            // window starting or ending at the result's border is covered too.
            for (const Window w : {Window{0, 1}, Window{3, 17}, Window{whole.rows - 5, whole.rows}}) {
                const float guard = -7.0f;
                // One guard row above, one below and three guard columns on the right surround the
                // window; {3, 17} gets 16 rows of storage for its 14.
                cv::Mat storage(w.end - w.begin + 2, whole.cols + 3, CV_32FC1, cv::Scalar(guard));
                // The pointer addresses the window's own first row, not row 0 of the whole result,
                // and the stride is in bytes.
                const ResultRows rows{storage.ptr<float>(1), storage.step, w.begin, w.end};
                AlignedBuffer ring;
                hexagonBlurRows<BaselineFamily>(in, 4.5f, ring, expand, sums, rows);
                // The announced size takes the input's width but neither its height nor the
                // window, and the call must leave the buffer at exactly that size.
                EXPECT_EQ(ring.size(), hexagonBlurRowsWorkBytes<BaselineFamily>(in.cols, 4.5f, expand, sums));
                const cv::Mat written = storage.rowRange(1, storage.rows - 1).colRange(0, whole.cols);
                EXPECT_EQ(cv::norm(written, whole.rowRange(w.begin, w.end), cv::NORM_INF), 0.0) << w.begin;
                EXPECT_EQ(cv::countNonZero(storage.row(0) != guard), 0);
                EXPECT_EQ(cv::countNonZero(storage.row(storage.rows - 1) != guard), 0);
                EXPECT_EQ(cv::countNonZero(storage.colRange(whole.cols, storage.cols) != guard), 0);
            }
        }
    }
}

TEST(HexagonBlur, SinglePixelYieldsTheNormalisedHexagon) {
    for (int a : {0, 1, 2, 3, 4, 7}) {
        // The half-width of 2a + 4 exceeds the aperture's reach of a, so nothing is cut off at the
        // border and the total can be 1.
        const int size = 4 * a + 9;
        cv::Mat in = cv::Mat::zeros(size, size, CV_32FC1);
        const int centre = size / 2;
        in.at<float>(centre, centre) = 1.0f;
        const cv::Mat out = blur(in, static_cast<float>(a), false);
        const double pixelCount = 3.0 * a * (a + 1) + 1;
        double total = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Coverage is counted in half pixels, hence the factor 2: for a = 1 the rows weigh
                // 4, 6 and 4, which is 14 = 2 * 7.
                const double expected = hexagonCoverage(a, y - centre, x - centre) / (2 * pixelCount);
                EXPECT_NEAR(out.at<float>(y, x), expected, 1e-6) << "a " << a << " at " << y << "," << x;
                total += out.at<float>(y, x);
            }
        }
        EXPECT_NEAR(total, 1.0, 1e-5);
    }
}

TEST(HexagonBlur, OneRowPlaneWithRadiusOne) {
    cv::Mat in = (cv::Mat_<float>(1, 5) << 1, 2, 3, 4, 5);
    const cv::Mat out = blur(in, 1.0f, false);
    // The middle row weighs 2, 2, 2. Pixels outside count as zero but the divisor stays 14, so the
    // first value is 2 * (1 + 2) = 6 and the last 2 * (4 + 5) = 18.
    const double expected[] = {6, 12, 18, 24, 18};
    for (int x = 0; x < 5; ++x) EXPECT_NEAR(out.at<float>(0, x), expected[x] / 14, 1e-6) << x;

    // Expanded, every aperture lies whole inside: each row sums to its weights (6 in the
    // middle, 4 above and below) times the row's total of 15.
    const cv::Mat expanded = blur(in, 1.0f, true);
    ASSERT_EQ(expanded.rows, 3);
    ASSERT_EQ(expanded.cols, 8);
    const double middle[] = {0, 2, 6, 12, 18, 24, 18, 10};
    // The rows above and below weigh 1, 2, 1: column 3 holds 1 + 2 * 2 + 3 = 8.
    const double edge[] = {0, 1, 4, 8, 12, 16, 14, 5};
    for (int x = 0; x < 8; ++x) {
        EXPECT_NEAR(expanded.at<float>(1, x), middle[x] / 14, 1e-6) << x;
        EXPECT_NEAR(expanded.at<float>(0, x), edge[x] / 14, 1e-6) << x;
        EXPECT_NEAR(expanded.at<float>(2, x), edge[x] / 14, 1e-6) << x;
    }
}

TEST(HexagonBlur, RadiusZeroIsTheIdentityOrAOneColumnShiftWhenExpanding) {
    const cv::Mat in = quantised(randomPlane(11, 13, 77));
    const cv::Mat same = blur(in, 0.0f, false);
    EXPECT_EQ(maxAbsDifference(same, in), 0.0);

    const cv::Mat shifted = blur(in, 0.0f, true);
    ASSERT_EQ(shifted.size(), cv::Size(in.cols + 1, in.rows));
    for (int y = 0; y < in.rows; ++y) {
        EXPECT_EQ(shifted.at<float>(y, 0), 0.0f);
        for (int x = 1; x <= in.cols; ++x) EXPECT_EQ(shifted.at<float>(y, x), in.at<float>(y, x - 1));
    }
}

TEST(HexagonBlur, KeepsTheTotalOfContentAwayFromTheEdges) {
    for (float r : {3.0f, 4.25f, 6.5f}) {
        cv::Mat in = cv::Mat::zeros(60, 70, CV_32FC1);
        // The block keeps at least 15 pixels of margin on every side, more than the largest radius
        // here, so no weight leaves the plane.
        in(cv::Rect(20, 15, 25, 30)) = 0.75f;
        const cv::Mat out = blur(in, r, false);
        EXPECT_NEAR(cv::sum(out)[0], cv::sum(in)[0], 1e-4 * cv::sum(in)[0]) << r;
    }
}

TEST(HexagonBlur, ImpulseCountsOfIntegerHalfAndBlendedRadii) {
    struct Case {
        float r;
        int impulses;
    };
    const Case cases[] = {{0.0f, 6}, {1.0f, 12}, {2.5f, 12}, {2.25f, 18}, {7.0f, 12},
                          {10.3f, 18}, {250.3f, 18}, {3.0f + 1.0f / 256, 18}};
    for (const Case& c : cases) {
        EXPECT_EQ(makeHexagonKernelSetup(10, 10, c.r, false, 1).impulseCount, c.impulses) << c.r;
    }
    // Just above an integer the far hexagon's own impulses fall below 2^-17 and are
    // dropped, while the scale still counts their share.
    const HexagonKernelSetup nearInteger = makeHexagonKernelSetup(10, 10, 3.0f + 4e-6f, false, 1);
    // 4e-6 is about 17 float steps above 3, so the radius does not collapse to the integer, yet it
    // is below 2^-17 (7.6e-6).
    EXPECT_EQ(nearInteger.H, 4);
    EXPECT_EQ(nearInteger.impulseCount, 12);
}

TEST(HexagonBlur, WeightedPixelCounts) {
    const double counts[] = {1, 7, 19, 37, 61};
    for (int a = 0; a < 5; ++a) {
        ImpulseMap map;
        // The return value is the weight times the hexagon's pixel count, 3a(a + 1) + 1: for a = 2
        // it is 0.5 * 19 = 9.5.
        EXPECT_DOUBLE_EQ(addHexagonImpulses(map, a, 0.5f), 0.5 * counts[a]);
        EXPECT_LE(map.size(), 12u);
    }
}

TEST(HexagonBlur, StaleWorkBufferAndInputStrideDoNotChangeTheResult) {
    const cv::Mat in = randomPlane(21, 30, 5);
    const cv::Mat fresh = blur(in, 4.4f, true);

    AlignedBuffer work;
    cv::Mat out;
    const cv::Mat big = randomPlane(80, 90, 6, -5.0f, 5.0f);
    // Leaves the buffer full of results from a larger plane with negative values, which the next
    // call must not pick up.
    hexagonBlur<BaselineFamily>(out, big, 9.7f, work, true);
    // The view keeps the 50-column plane's stride of 200 bytes, where a 30-column plane needs 120,
    // and holds a reference that keeps the pixels alive.
    const cv::Mat view = randomPlane(40, 50, 7)(cv::Rect(3, 2, 30, 21));
    in.copyTo(view);  // the same pixels behind a wider row stride
    hexagonBlur<BaselineFamily>(out, view, 4.4f, work, true);
    EXPECT_EQ(out.data, reinterpret_cast<uchar*>(work.data()));
    EXPECT_EQ(out.step % 64, 0u);
    EXPECT_EQ(maxAbsDifference(out, fresh), 0.0);
}

}  // namespace
}  // namespace quobrel
