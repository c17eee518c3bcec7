// The 8-lane AVX2+FMA kernels against their baseline twins. The blur, the squeeze and the
// stretch give the same floats, bit for bit, on every tail width, on boundary floats and on
// seeded random data; their AVX2+FMA source rows are allocated exactly as far as the
// kernel may read them, so that AddressSanitizer builds catch any read beyond. The
// output stage gives the baseline's floats but for its two documented differences and
// writes nothing outside its 8-aligned groups.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/hexagonBlur.h"
#include "output/outputStage.h"
#include "pipeline/kernelFamily.h"
#include "quobrel/avx2FmaSupport.h"
#include "quobrel/gainMode.h"
#include "resampling/rowResampling.h"
#include "resampling/rowResampling.h"
#include "support/randomPlane.h"

namespace quobrel {
namespace {

bool processorHasAvx2Fma() { return avx2FmaUsable(); }

class Avx2FamilyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!processorHasAvx2Fma()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
    }
};

class HexagonBlurAvx2 : public Avx2FamilyTest {};
class SqueezeRowsAvx2 : public Avx2FamilyTest {};
class StretchRowsAvx2 : public Avx2FamilyTest {};
class OutputStageAvx2 : public Avx2FamilyTest {};

constexpr float denormMin = std::numeric_limits<float>::denorm_min();
constexpr float smallestNormal = std::numeric_limits<float>::min();

const int widths[] = {1, 7, 8, 9, 17, 64, 1000};
const int oddHeights[] = {1, 3, 13, 31};

// Zeros of both signs, denormals (whose products with fractional weights round to a
// signed zero), the smallest normals, and values large enough for the sums to overflow.
const float boundaryFloats[] = {0.0f,  -0.0f,  denormMin, -denormMin, 1e-40f, -1e-40f, smallestNormal,
                                -smallestNormal, 1e-30f, 0.5f, 1.0f,   -1.0f,   3.0f,    1e20f,
                                -1e20f, 1e30f, 3e38f,  -3e38f};

int roundUpTo8(int n) { return (n + 7) / 8 * 8; }

// A plane of boundary floats scattered over zeros (one pixel in three), or of uniform
// values in [-1, 1), whose cancellations produce zeros of either sign in the sums.
cv::Mat sourcePlane(int rows, int cols, std::uint32_t seed, bool boundary) {
    if (!boundary) return testsupport::randomPlane(rows, cols, seed, -1.0f, 1.0f);
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> pick(0, 3 * static_cast<int>(std::size(boundaryFloats)) - 1);
    cv::Mat plane(rows, cols, CV_32FC1);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const int k = pick(generator);
            plane.at<float>(y, x) = k < static_cast<int>(std::size(boundaryFloats)) ? boundaryFloats[k] : 0.0f;
        }
    }
    return plane;
}

// The pixels of `plane` in rows of exactly ceil(cols / 8) x 8 floats, the floats past
// cols holding `slack`: the kernel may read them but must not use them.
struct TightPlane {
    std::vector<float> data;
    cv::Mat header;
    TightPlane(const cv::Mat& plane, float slack) {
        const int stride = roundUpTo8(plane.cols);
        data.assign(static_cast<std::size_t>(plane.rows) * stride, slack);
        header = cv::Mat(plane.rows, plane.cols, CV_32FC1, data.data(), stride * sizeof(float));
        plane.copyTo(header);
    }
};

// Empty when the two agree bit for bit in every row and in columns [0, cols); else the
// first difference.
std::string firstDifference(const cv::Mat& expected, const cv::Mat& actual) {
    if (expected.size() != actual.size()) return "sizes differ";
    for (int y = 0; y < expected.rows; ++y) {
        for (int x = 0; x < expected.cols; ++x) {
            const float e = expected.at<float>(y, x), a = actual.at<float>(y, x);
            if (std::bit_cast<std::uint32_t>(e) != std::bit_cast<std::uint32_t>(a)) {
                std::ostringstream s;
                s << "at (" << y << ", " << x << "): baseline " << e << " (0x" << std::hex
                  << std::bit_cast<std::uint32_t>(e) << "), AVX2+FMA " << a << " (0x"
                  << std::bit_cast<std::uint32_t>(a) << ")";
                return s.str();
            }
        }
    }
    return {};
}

TEST_F(HexagonBlurAvx2, SameFloatsAsTheBaselineOnEveryWidthRadiusExpandAndSumPrecision) {
    // Integer, half, blended and near-integer radii, 0 (the single pixel) and radii
    // larger than the plane, where the edge columns make up the whole ring row.
    const float radii[] = {0.0f, 0.25f, 0.5f, 1.0f, 1.00390625f, 2.25f, 2.5f, 3.75f, 7.3046875f, 12.5f, 50.3f, 300.0f};
    // Not-a-number past the last column: the kernel reads those floats but must not use them.
    const float slackValue = std::numeric_limits<float>::quiet_NaN();
    std::uint32_t seed = 1;
    for (int cols : widths) {
        for (int rows : oddHeights) {
            for (bool boundary : {true, false}) {
                const cv::Mat in = sourcePlane(rows, cols, seed++, boundary);
                const TightPlane tight(in, slackValue);
                for (float r : radii) {
                    for (bool expand : {false, true}) {
                        for (SumPrecision sums : {SumPrecision::Single, SumPrecision::Double}) {
                            AlignedBuffer baselineWork, avx2Work;
                            cv::Mat expected, actual;
                            hexagonBlur<BaselineFamily>(expected, in, r, baselineWork, expand, sums);
                            hexagonBlur<Avx2FmaFamily>(actual, tight.header, r, avx2Work, expand, sums);
                            EXPECT_EQ(firstDifference(expected, actual), "")
                                << rows << " x " << cols << (boundary ? " boundary floats" : " random")
                                << ", radius " << r << ", expand " << expand
                                << (sums == SumPrecision::Double ? ", double sums" : ", float sums");
                        }
                    }
                }
            }
        }
    }
}

// A window of result rows is the baseline's whole result rows, bit for bit.
TEST_F(HexagonBlurAvx2, RowWindowsAreTheBaselinesRows) {
    const cv::Mat in = sourcePlane(41, 23, 5, false);
    const TightPlane tight(in, 0.0f);
    for (bool expand : {false, true}) {
        for (SumPrecision sums : {SumPrecision::Single, SumPrecision::Double}) {
            AlignedBuffer work;
            cv::Mat whole;
            hexagonBlur<BaselineFamily>(whole, in, 6.25f, work, expand, sums);
            const int begin = 7, end = whole.rows - 9;
            // Whole 8-lane blocks: rows of a 64-byte multiple.
            cv::Mat storage(end - begin, roundUpTo8(whole.cols) + 8, CV_32FC1, cv::Scalar(0));
            AlignedBuffer ring;
            hexagonBlurRows<Avx2FmaFamily>(tight.header, 6.25f, ring, expand, sums, ResultRows{storage.ptr<float>(), storage.step, begin, end});
            EXPECT_EQ(firstDifference(whole.rowRange(begin, end), storage.colRange(0, whole.cols)), "")
                << "expand " << expand << (sums == SumPrecision::Double ? ", double sums" : "");
        }
    }
}

TEST_F(HexagonBlurAvx2, WorkBufferHoldsTheResultThenRingRowsSevenFloatsWider) {
    struct Case {
        int rows, cols;
        float r;
        bool expand;
        std::size_t extraBytes;  // over the baseline's work buffer: a step of 64 in each ring row
    };
    // Q = cols + 2H + 2: the ring rows grow by a 64-byte step exactly when
    // (Q + 1) x 4 and (Q + 8) x 4 round up to different multiples of 64.
    const Case cases[] = {
        {5, 13, 1.0f, false, 0},              // Q = 17: 72 -> 128, 100 -> 128
        {5, 7, 1.0f, false, ringRows * 64},   // Q = 11: 48 -> 64, 76 -> 128
        {9, 100, 2.5f, true, ringRows * 64},  // Q = 108: 436 -> 448, 464 -> 512
        {9, 104, 2.5f, true, 0},              // Q = 112: 452 -> 512, 480 -> 512
    };
    for (const Case& c : cases) {
        const std::size_t baseline = hexagonBlurWorkBytes<BaselineFamily>(c.rows, c.cols, c.r, c.expand);
        const std::size_t avx2 = hexagonBlurWorkBytes<Avx2FmaFamily>(c.rows, c.cols, c.r, c.expand);
        EXPECT_EQ(avx2 - baseline, c.extraBytes) << c.rows << " x " << c.cols;

        const cv::Mat in = testsupport::randomPlane(c.rows, roundUpTo8(c.cols), 3)(cv::Rect(0, 0, c.cols, c.rows));
        AlignedBuffer work;
        cv::Mat out;
        hexagonBlur<Avx2FmaFamily>(out, in, c.r, work, c.expand);
        EXPECT_EQ(work.size(), avx2);
        EXPECT_EQ(out.data, reinterpret_cast<uchar*>(work.data()));
        EXPECT_EQ(out.step % 64, 0u);
    }
}

TEST_F(SqueezeRowsAvx2, SameFloatsAsTheBaselineAndTheSlackBlendedAlongside) {
    const int rowCounts[] = {1, 2, 3, 20, 209};
    constexpr float guard = -7.0f;
    std::uint32_t seed = 50;
    for (int width : widths) {
        for (int rows : rowCounts) {
            for (bool boundary : {true, false}) {
                const cv::Mat in = sourcePlane(rows, width, seed++, boundary);
                // Rows of ceil(width / 8) x 8 floats whose slack holds 0, then 8 guard floats
                // that neither squeeze may touch.
                const int stride = roundUpTo8(width) + 8;
                std::vector<float> baseline(static_cast<std::size_t>(rows) * stride, guard);
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < roundUpTo8(width); ++x)
                        baseline[static_cast<std::size_t>(y) * stride + x] = x < width ? in.at<float>(y, x) : 0.0f;
                std::vector<float> avx2 = baseline;
                const int strideBytes = stride * static_cast<int>(sizeof(float));
                squeezeRows<BaselineFamily>(baseline.data(), strideBytes, rows, width);
                squeezeRows<Avx2FmaFamily>(avx2.data(), strideBytes, rows, width);
                bool same = true;
                for (std::size_t i = 0; i < avx2.size(); ++i)
                    same = same && std::bit_cast<std::uint32_t>(avx2[i]) == std::bit_cast<std::uint32_t>(baseline[i]);
                EXPECT_TRUE(same) << rows << " x " << width << (boundary ? " boundary floats" : " random");
            }
        }
    }
}

TEST_F(StretchRowsAvx2, SameFloatsAsTheBaselineAboveAndBelowTheOrigin) {
    StretchTable table;
    extendStretchTable(table, 300);
    constexpr float guard = -7.0f;
    struct Case {
        int rows, origin;
    };
    std::uint32_t seed = 70;
    for (int width : widths) {
        for (const Case c : {Case{1, 0}, Case{2, 1}, Case{20, 0}, Case{20, 7}, Case{209, 0}, Case{209, 31}}) {
            for (bool boundary : {true, false}) {
                const cv::Mat in = sourcePlane(c.rows, width, seed++, boundary);
                // Rows of ceil(width / 8) x 8 floats whose slack holds 0, then 8 guard floats.
                const int stride = roundUpTo8(width) + 8;
                std::vector<float> baseline(static_cast<std::size_t>(c.rows) * stride, guard);
                for (int y = 0; y < c.rows; ++y)
                    for (int x = 0; x < roundUpTo8(width); ++x)
                        baseline[static_cast<std::size_t>(y) * stride + x] = x < width ? in.at<float>(y, x) : 0.0f;
                std::vector<float> avx2 = baseline;
                const int strideBytes = stride * static_cast<int>(sizeof(float));
                stretchRows<BaselineFamily>(baseline.data(), strideBytes, table, c.rows, width, c.origin);
                stretchRows<Avx2FmaFamily>(avx2.data(), strideBytes, table, c.rows, width, c.origin);
                // Columns below the width and the guards: the slack may differ (the baseline's
                // whole-row copies and blends stop at the width).
                bool same = true;
                for (int y = 0; y < c.rows; ++y)
                    for (int x = 0; x < stride; ++x) {
                        if (x >= width && x < roundUpTo8(width)) continue;
                        const std::size_t i = static_cast<std::size_t>(y) * stride + x;
                        same = same && std::bit_cast<std::uint32_t>(avx2[i]) == std::bit_cast<std::uint32_t>(baseline[i]);
                    }
                EXPECT_TRUE(same) << c.rows << " x " << width << ", origin " << c.origin
                                  << (boundary ? " boundary floats" : " random");
            }
        }
    }
}

// The planes of one output-stage call: four blurred planes, four unblurred copies, all
// rows of 48 floats, seeded values; a fifth of the pixels have no coverage at all
// (blurred and copy alpha 0, colour 0; the copy's pixel `copyShift` floats before, where
// the glow sum pairs it), which the divisions turn into not-a-numbers.
struct OutputPlanes {
    static constexpr int rows = 8, stride = 48;
    static constexpr int copyShift = stride + 3;  // 1 row, 3 columns: the borders of the test
    std::vector<float> storage[8];
    cv::Mat mats[8];
    OutputStagePlanes planes{};
    explicit OutputPlanes(std::uint32_t seed) {
        std::mt19937 generator(seed);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        for (int p = 0; p < 8; ++p) {
            storage[p].resize(rows * stride);
            for (float& v : storage[p]) v = value(generator);
            mats[p] = cv::Mat(rows, stride, CV_32FC1, storage[p].data());
        }
        for (int i = copyShift; i < rows * stride; i += 5)
            for (int p = 0; p < 8; ++p) storage[p][p < 4 ? i : i - copyShift] = 0.0f;
        for (int c = 0; c < 3; ++c) {
            planes.colour[c] = &mats[c];
            planes.copyColour[c] = &mats[4 + c];
        }
        planes.alpha = &mats[3];
        planes.copyAlpha = &mats[7];
    }
};

// Returns how many colours took the documented 16-bit not-a-number.
template <class Pixel, bool opaque>
int expectOutputStagesAgree(int gainMode, float gain) {
    // Rows [2, 6) and columns [5, 26) with borders of 1 row and 3 columns (copyShift): the AVX2+FMA
    // form lowers the start to column 0 and runs 4 groups of 8, up to 6 floats past the
    // end. The glow-sum and shine-only branches work at (y + 1, x + 3), the general one
    // at (y, x).
    constexpr int rowBegin = 2, rowEnd = 6, columnStart = 5, width = 21, borderRows = 1, borderCols = 3;
    const bool glow = gainMode >= 3;
    const bool shifted = glow;  // the glow-sum and shine-only branches add the borders
    const int y0 = rowBegin + (shifted ? borderRows : 0), y1 = rowEnd + (shifted ? borderRows : 0);
    const int x0 = columnStart + (shifted ? borderCols : 0), x1 = x0 + width;
    const int groupsBegin = (shifted ? borderCols : 0), groupsEnd = groupsBegin + 32;
    constexpr bool bits16 = sizeof(Pixel) == 2;
    const bool fusedGlow = opaque && sizeof(Pixel) < 4 && gainMode == static_cast<int>(GainMode::Glow);

    OutputPlanes baseline(7), avx2(7);
    const OutputPlanes original(7);
    const GainMode mode = static_cast<GainMode>(gainMode);
    outputStage<BaselineFamily, Pixel, opaque>(baseline.planes, mode, gain, rowBegin, rowEnd, columnStart, width,
                                               borderRows, borderCols, glow);
    outputStage<Avx2FmaFamily, Pixel, opaque>(avx2.planes, mode, gain, rowBegin, rowEnd, columnStart, width,
                                              borderRows, borderCols, glow);
    const std::string instance = std::to_string(sizeof(Pixel) * 8) + "-bit" + (opaque ? " opaque" : " straight") +
                                 ", gain mode " + std::to_string(gainMode);
    int failures = 0, nanClamps = 0;
    for (int p = 0; p < 4 && failures == 0; ++p) {
        for (int y = 0; y < OutputPlanes::rows; ++y) {
            for (int x = 0; x < OutputPlanes::stride; ++x) {
                const float e = baseline.mats[p].at<float>(y, x), a = avx2.mats[p].at<float>(y, x);
                const bool inRange = y >= y0 && y < y1 && x >= x0 && x < x1;
                const bool inGroups = y >= y0 && y < y1 && x >= groupsBegin && x < groupsEnd;
                bool ok;
                if (inRange) {
                    const bool nanClamp = bits16 && !opaque && glow && p < 3 && e == 32768.0f && std::isnan(a);
                    nanClamps += nanClamp;
                    ok = std::bit_cast<std::uint32_t>(e) == std::bit_cast<std::uint32_t>(a) || nanClamp ||
                         (fusedGlow && p < 3 && std::fabs(e - a) <= 4e-7f * std::fabs(e));
                } else {
                    // Outside the groups nothing changes; inside them, past the range, anything may.
                    ok = inGroups || std::bit_cast<std::uint32_t>(a) ==
                                         std::bit_cast<std::uint32_t>(original.mats[p].at<float>(y, x));
                }
                if (!ok && failures++ == 0) {
                    ADD_FAILURE() << instance << ", plane " << p << " at (" << y << ", " << x << "): baseline " << e
                                  << ", AVX2+FMA " << a << (inRange ? "" : " outside the range");
                }
            }
        }
    }
    return nanClamps;
}

TEST_F(OutputStageAvx2, BaselineFloatsInItsRangeAndWritesOnlyItsGroupsOfEight) {
    struct Mode {
        int mode;
        float gain;
    };
    // None, Gamma 0.125 (the inverse v^8), Exp 2.5, Glow, Glow (Shine Only).
    const Mode modes[] = {{0, 0.0f}, {1, 0.125f}, {2, 2.5f}, {3, 1.0f}, {4, 1.0f}};
    for (const Mode& m : modes) {
        expectOutputStagesAgree<std::uint8_t, true>(m.mode, m.gain);
        expectOutputStagesAgree<std::uint8_t, false>(m.mode, m.gain);
        expectOutputStagesAgree<std::uint16_t, true>(m.mode, m.gain);
        const int nanClamps = expectOutputStagesAgree<std::uint16_t, false>(m.mode, m.gain);
        // The uncovered pixels do reach the 16-bit clamp of both glow branches.
        if (m.mode >= 3) {
            EXPECT_GT(nanClamps, 0) << "gain mode " << m.mode;
        }
        expectOutputStagesAgree<float, true>(m.mode, m.gain);
        expectOutputStagesAgree<float, false>(m.mode, m.gain);
    }
}

}  // namespace
}  // namespace quobrel
