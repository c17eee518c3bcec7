// The blur of a plane as row bands stays exact on frames as large as users render: the
// error of the float running sums would otherwise grow with the square of the rows
// swept, invisible on small test images and tens of codes at the bottom of a 4K frame.
#include "pipeline/blurBand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pipeline/blurGeometry.h"
#include "pipeline/kernelFamily.h"
#include "pipeline/sumPrecisionChoice.h"
#include "quobrel/avx2FmaSupport.h"
#include "resampling/rowResampling.h"
#include "support/randomPlane.h"
#include "support/referenceBlur.h"
#include "support/referenceLensBlur.h"
#include "support/referenceMainPass.h"

namespace quobrel {
namespace {

using testsupport::randomPlane;
using testsupport::referenceHexagonBlur;
using testsupport::referenceMainPass;

// Half a 16-bit code of the plane's largest value.
constexpr double accuracyBound = 1.5e-5;

// What phase 2 does to one plane, on one thread: the squeeze (regular hexagon), every
// band in turn, the stretch.
template <CpuPath path>
cv::Mat bandedBlur(cv::Mat plane, float r, bool expand, bool regular, BandPolicy policy, SumPrecision sums) {
    const int H = static_cast<int>(std::ceil(r) + 0.125f);
    if (regular) squeezeRows<BaselineFamily>(plane.ptr<float>(), static_cast<int>(plane.step), plane.rows, plane.cols);
    const int pad = expand ? 2 * H : 0;
    // Rows of 64-byte multiples, as the driver's: the 8-lane kernel writes whole blocks.
    const int resultCols = plane.cols + (expand ? pad + 1 : 0);
    cv::Mat storage(plane.rows + pad, (resultCols + 15) / 16 * 16, CV_32FC1);
    cv::Mat result = storage.colRange(0, resultCols);
    const PlaneBands bands(plane.rows, H, expand, 0, result.rows, policy);
    AlignedBuffer work;
    for (int k = 0; k < bands.count(); ++k) blurBand<path>(plane, r, expand, sums, bands.band(k), work, result);
    if (regular) {
        StretchTable table;
        extendStretchTable(table, result.rows);
        stretchRows<BaselineFamily>(result.ptr<float>(), static_cast<int>(result.step), table, result.rows, result.cols,
                    expand ? H : 0);
    }
    return result;
}

cv::Mat referenceBlur(const cv::Mat& plane, float r, bool expand, bool regular) {
    const int H = static_cast<int>(std::ceil(r) + 0.125f);
    if (!regular) return referenceMainPass(plane, r, expand);
    cv::Mat plane64;
    plane.convertTo(plane64, CV_64F);
    return testsupport::referenceStretchRows(referenceMainPass(testsupport::referenceSqueezeRows(plane64), r, expand),
                                         expand ? H : 0);
}

double relativeError(const cv::Mat& actual, const cv::Mat& expected, const cv::Mat& plane) {
    double maxValue;
    cv::minMaxLoc(plane, nullptr, &maxValue);
    return testsupport::maxAbsDifference(actual, expected) / maxValue;
}

TEST(ReferenceMainPass, AgreesWithTheDirectConvolution) {
    for (float r : {0.0f, 1.0f, 2.25f, 3.5f, 7.3046875f}) {
        for (bool expand : {false, true}) {
            const cv::Mat plane = randomPlane(23, 31, 9);
            EXPECT_LE(testsupport::maxAbsDifference(referenceMainPass(plane, r, expand), referenceHexagonBlur(plane, r, expand)),
                      1e-12)
                << r << " " << expand;
        }
    }
}

struct FamilyCase {
    CpuPath path;
    const char* name;
};

class BandedBlur : public ::testing::TestWithParam<FamilyCase> {
protected:
    cv::Mat blur(const cv::Mat& plane, float r, bool expand, bool regular, BandPolicy policy = BandPolicy::ByRadius,
                 SumPrecision sums = SumPrecision::Single) {
        if (GetParam().path == CpuPath::Avx2Fma && !avx2FmaUsable())
            return {};
        return GetParam().path == CpuPath::Baseline
                   ? bandedBlur<CpuPath::Baseline>(plane, r, expand, regular, policy, sums)
                   : bandedBlur<CpuPath::Avx2Fma>(plane, r, expand, regular, policy, sums);
    }
    void SetUp() override {
        if (GetParam().path == CpuPath::Avx2Fma && !avx2FmaUsable())
            GTEST_SKIP() << "no AVX2 and FMA on this processor";
    }
};

TEST_P(BandedBlur, StaysWithinHalfA16BitCodeOnATallPlane) {
    const cv::Mat plane = randomPlane(4320, 320, 4320);
    for (float r : {0.0f, 0.3f, 1.0f, 2.5f, 5.3f, 10.3f, 50.3f, 250.3f, 1000.0f}) {
        for (bool expand : {false, true}) {
            for (bool regular : {false, true}) {
                EXPECT_LE(relativeError(blur(plane, r, expand, regular), referenceBlur(plane, r, expand, regular), plane),
                          accuracyBound)
                    << "radius " << r << " expand " << expand << " regular " << regular;
            }
        }
    }
}

TEST_P(BandedBlur, StaysWithinHalfA16BitCodeOnA4kPlane) {
    const cv::Mat plane = randomPlane(2160, 3840, 2160);
    for (float r : {0.0f, 0.3f, 1.0f, 2.5f, 5.3f, 10.3f, 50.3f, 250.3f, 1000.0f}) {
        EXPECT_LE(relativeError(blur(plane, r, false, false), referenceBlur(plane, r, false, false), plane), accuracyBound)
            << "radius " << r;
    }
    // The same blur swept over the whole plane at once misses the bound by far: the
    // bands are what keeps it.
    EXPECT_GT(relativeError(blur(plane, 0.3f, false, false, BandPolicy::WholePlanes),
                            referenceBlur(plane, 0.3f, false, false), plane),
              10 * accuracyBound);
}

// A tiny frame inside its replicated border: there the rounding errors of neighbouring
// columns do not cancel, and those of single-precision sums grow with the radius. The
// precision an 8-bit render takes at each radius (the depth that keeps single sums
// longest) keeps the bound; single sums would not.
TEST_P(BandedBlur, TinyFramesInTheirBorderStayWithinTheBoundAtLargeRadii) {
    const auto framed = [](int H) {
        cv::Mat plane;
        cv::copyMakeBorder(randomPlane(5, 7, H), plane, H, H, H, H, cv::BORDER_REPLICATE);
        return plane;
    };
    for (int H : {100, 500, 1000, 1500}) {
        const cv::Mat plane = framed(H);
        const float r = static_cast<float>(H) - 0.7f;
        const SumPrecision sums = sumChoiceFor(1.0f, 255.0f, H).sums;
        EXPECT_LE(relativeError(blur(plane, r, false, false, BandPolicy::ByRadius, sums),
                                referenceMainPass(plane, r, false), plane),
                  accuracyBound)
            << "radius " << H;
    }
    const cv::Mat plane = framed(1500);
    EXPECT_GT(relativeError(blur(plane, 1499.3f, false, false), referenceMainPass(plane, 1499.3f, false), plane),
              accuracyBound)
        << "the case does not need the double sums";
}

INSTANTIATE_TEST_SUITE_P(Families, BandedBlur,
                         ::testing::Values(FamilyCase{CpuPath::Baseline, "Baseline"}, FamilyCase{CpuPath::Avx2Fma, "Avx2Fma"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlaneBands, HeightsFollowTheRadiusAndCoverEveryRowOnceInEvenBands) {
    for (int H : {0, 1, 5, 51, 250, 1000}) {
        for (bool expand : {false, true}) {
            const int planeRows = 2000;
            const int resultRows = planeRows + (expand ? 2 * H : 0);
            const PlaneBands bands(planeRows, H, expand, 0, resultRows, BandPolicy::ByRadius);
            const int height = bands.band(0).resultEnd - bands.band(0).resultBegin;
            int next = 0;
            for (int k = 0; k < bands.count(); ++k) {
                const PlaneBand b = bands.band(k);
                EXPECT_EQ(b.resultBegin, next);
                EXPECT_LE(b.resultEnd - b.resultBegin, bandRowsFor(H));
                if (k + 1 < bands.count()) EXPECT_EQ(b.resultEnd - b.resultBegin, height);
                else EXPECT_GE(b.resultEnd - b.resultBegin, height - (bands.count() - 1));
                const int shift = expand ? H : 0;
                EXPECT_EQ(b.sourceBegin, std::max(0, b.resultBegin - shift - (H + 2)));
                EXPECT_EQ(b.sourceEnd, std::min(planeRows, b.resultEnd - shift + H + 2));
                next = b.resultEnd;
            }
            EXPECT_EQ(next, resultRows) << H;
        }
    }
    EXPECT_EQ(PlaneBands(2160, 50, false, 0, 2160, BandPolicy::WholePlanes).count(), 1);
    // As few bands as their height allows: a 4K plane's two at radius 250 are even.
    struct Split {
        int frameRows, H, bands;
    };
    for (const Split c : {Split{2160, 50, 6}, Split{2160, 250, 2}, Split{2160, 1000, 1}, Split{100, 200, 1},
                          Split{7, 0, 2}}) {
        const int planeRows = c.frameRows + 2 * (c.H + 2);
        const PlaneBands bands(planeRows, c.H, false, c.H + 2, c.H + 2 + c.frameRows, BandPolicy::ByRadius);
        EXPECT_EQ(bands.count(), c.bands) << c.frameRows << " rows, radius " << c.H;
        EXPECT_EQ(bands.band(bands.count() - 1).resultEnd, c.H + 2 + c.frameRows);
        EXPECT_EQ(bands.band(0).resultEnd - bands.band(0).resultBegin, (c.frameRows + c.bands - 1) / c.bands);
    }
    // The multiple of the reach grows from 3 to 8 with the radius.
    EXPECT_EQ(bandRowsFor(0), 3 * 2);
    EXPECT_EQ(bandRowsFor(3), 6 * 5);
    EXPECT_EQ(bandRowsFor(50), 8 * 52);
    EXPECT_EQ(bandRowsFor(10000), 8 * 10002);
    // Double sums keep three reaches for bright lights, but not where the radius alone
    // asks for them: a 4K frame expanded at radius 1000 (4160 result rows) stays one band.
    EXPECT_EQ(bandRowsFor(50, SumPrecision::Double), 3 * 52);
    const PlaneBands expanded(2160, 1000, true, 0, 4160, BandPolicy::ByRadius, SumPrecision::Double);
    EXPECT_EQ(expanded.count(), 1);
    EXPECT_EQ(PlaneBands(2160, 500, true, 0, 3160, BandPolicy::ByRadius, SumPrecision::Double).count(), 3);
}

// Each depth keeps single sums up to its radius limit (the 4K measurements of smooth
// frames are in lensBlurReferenceTest), and bright lights take double sums on short bands
// at any radius. Forced double sums take the bands ByRange would take with them.
TEST(SumPrecisionChoice, EachDepthSumsInDoubleAboveItsRadiusOrForBrightLights) {
    struct Case {
        float maxVal, largest;
        int R;
        SumPolicy policy;
        SumPrecision sums;
        bool shortBands;
    };
    constexpr SumPrecision single = SumPrecision::Single, twice = SumPrecision::Double;
    constexpr SumPolicy byRange = SumPolicy::ByRange;
    const Case cases[] = {
        {1.0f, 0.5f, 1, byRange, single, false},        {1.0f, 0.5f, 2, byRange, twice, false},
        {32768.0f, 0.5f, 24, byRange, single, false},   {32768.0f, 0.5f, 25, byRange, twice, false},
        {255.0f, 0.5f, 512, byRange, single, false},    {255.0f, 0.5f, 513, byRange, twice, false},
        {255.0f, 1e4f, 5, byRange, twice, true},        {1.0f, 2048.0f, 1, byRange, twice, true},
        {255.0f, 0.5f, 5, SumPolicy::AlwaysDouble, twice, false},
        {255.0f, 1e4f, 5, SumPolicy::AlwaysDouble, twice, true},
        {255.0f, 1e4f, 5, SumPolicy::AlwaysSingle, single, false},
    };
    for (const Case& c : cases) {
        const SumChoice choice = sumChoiceFor(c.largest, c.maxVal, c.R, c.policy);
        EXPECT_EQ(choice.sums, c.sums) << c.maxVal << " radius " << c.R << " largest " << c.largest;
        EXPECT_EQ(choice.shortBands, c.shortBands) << c.maxVal << " radius " << c.R << " largest " << c.largest;
    }
}

// The regular hexagon's bands blur only the squeezed rows the stretch of the output reads,
// not those under the frame around it: at 4K and radius 1000 that frame is a quarter of
// the squeezed rows, and at radius 250 leaving it out makes one band of two.
TEST(PlaneBands, RegularHexagonBlursOnlyTheRowsUnderItsOutput) {
    struct Case {
        int radius, singleSumBands;
    };
    for (const Case c : {Case{50, 5}, Case{250, 1}, Case{1000, 1}}) {
        const BlurGeometry g = computeBlurGeometry(2160, 3840, static_cast<float>(c.radius), EdgeMode::Repeat,
                                                   GainMode::Exp, true, 1, 0);
        const RowRange kept = blurredRowsNeeded(g);
        // The output's rows squeezed, and a row beside them where the stretch blends.
        EXPECT_LE(kept.end - kept.begin, static_cast<int>(std::ceil(g.outRows * squeezeFactor)) + 2) << c.radius;
        EXPECT_GE(kept.begin, 0);
        EXPECT_LE(kept.end, g.kernelRows);
        const PlaneBands bands(g.blurRows, c.radius, false, kept.begin, kept.end, BandPolicy::ByRadius);
        EXPECT_EQ(bands.count(), c.singleSumBands) << c.radius;
        EXPECT_LE(bands.band(bands.count() - 1).sourceEnd, g.blurRows);
    }
}

}  // namespace
}  // namespace quobrel
