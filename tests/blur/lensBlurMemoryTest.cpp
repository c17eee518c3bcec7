// lensBlurMemoryBytes (quobrel/blurMemory.h) against what a fresh instance really
// allocates for the render, counted through the allocator (support/allocationMeter.h):
// never below the peak, and not far above what the render holds; and the figure's
// arithmetic for sizes no render could have.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "pipeline/testKnobs.h"
#include "quobrel/avx2FmaSupport.h"
#include "quobrel/blurAssert.h"
#include "quobrel/blurMemory.h"
#include "support/allocationMeter.h"
#include "support/lensBlurRunner.h"

namespace quobrel {
namespace {

using namespace testsupport;

struct Render {
    cv::Size size;
    float radius;
    int edgeMode;
    bool regularHexagon;
    Instance instance;
    bool glow;
    bool resultToCaller;

    std::string describe() const {
        return instance.name() + ", " + std::to_string(size.width) + " x " + std::to_string(size.height) +
               ", radius " + std::to_string(radius) + ", edge " + std::to_string(edgeMode) +
               (regularHexagon ? ", regular hexagon" : ", hexagon") + (glow ? ", glow" : ", exp") +
               (resultToCaller ? ", into the caller's rows" : ", own result");
    }
};

// Every size, radius, edge mode and shape, each with another instance, gain mode and
// destination, so that the depths, opacities, families, glow and both destinations all
// meet every size and radius; and tiny layers at the largest radius.
std::vector<Render> renders() {
    const cv::Size sizes[] = {{1, 1}, {16, 16}, {1920, 1080}};
    const float radii[] = {0.0f, 0.5f, 12.0f, 250.0f, 2000.0f};
    const int depths[] = {CV_8U, CV_16U, CV_32F};
    std::vector<Render> list;
    int k = 0;
    for (const cv::Size size : sizes) {
        for (const float radius : radii) {
            for (const int edge : {0, 1, 3, 4, 99}) {
                for (const bool regular : {false, true}) {
                    Instance instance;
                    instance.depth = depths[k % 3];
                    instance.opaque = (k / 3) % 2 == 1 && edge != 0 && edge != 99;  // opaque ones fill a border
                    instance.order = (k / 4) % 2 == 0 ? PixelOrder::ARGB : PixelOrder::BGRA;
                    instance.path = (k / 11) % 2 == 1 && avx2FmaUsable() ? CpuPath::Avx2Fma : CpuPath::Baseline;
                    list.push_back({size, radius, edge, regular, instance, (k / 5) % 2 == 1, (k / 7) % 2 == 1});
                    ++k;
                }
            }
        }
    }
    // Tiny layers at the largest radius, which fold the aperture (foldedAperture.h): every
    // edge mode but Expand, whose output grows by the radius (gigabytes).
    for (const cv::Size size : {cv::Size{1, 1}, cv::Size{16, 16}}) {
        for (const int edge : {0, 1, 3, 4}) {
            for (const bool regular : {false, true}) {
                Instance instance;
                instance.depth = depths[k % 3];
                instance.opaque = (k / 3) % 2 == 1 && edge != 0;
                list.push_back({size, 10000.0f, edge, regular, instance, (k / 5) % 2 == 1, (k / 7) % 2 == 1});
                ++k;
            }
        }
    }
    return list;
}

// Bytes the run times linked into this program may hold of their own at the meter's high
// water mark (tests/blur/CMakeLists.txt says where there are any).
#ifdef QUOBREL_RUNTIME_BLOCK_BYTES
constexpr std::uint64_t runtimeBlockBytes = QUOBREL_RUNTIME_BLOCK_BYTES;
#else
constexpr std::uint64_t runtimeBlockBytes = 0;
#endif

int elementBytesOf(int depth) { return depth == CV_8U ? 1 : depth == CV_16U ? 2 : 4; }

TEST(LensBlurMemory, BoundsWhatAFreshInstanceAllocatesAndHolds) {
    for (const Render& r : renders()) {
        SCOPED_TRACE(r.describe());
        cv::Mat in(r.size, CV_MAKETYPE(r.instance.depth, 4));
        cv::randu(in, 0, r.instance.depth == CV_32F ? 1.0 : r.instance.depth == CV_16U ? 32768 : 256);
        const BlurCall call{r.radius, r.edgeMode, r.glow ? 3 : 2, 2.5f, r.regularHexagon};
        const std::uint64_t estimate =
            lensBlurMemoryBytes(in.rows, in.cols, elementBytesOf(r.instance.depth), r.instance.opaque, r.radius,
                                static_cast<EdgeMode>(r.edgeMode), static_cast<GainMode>(call.gainMode), call.gain,
                                r.regularHexagon, r.resultToCaller);
        // The caller's rows are the expanded output's where Expand grows it: sized from a
        // first render, as a host sizes its output before it renders.
        cv::Mat destination;
        if (r.resultToCaller) destination.create(runLensBlur(r.instance, in, call).size(), in.type());

        releaseLensBlurBuffers();
        armAllocationMeter();
        if (r.resultToCaller) runLensBlur(r.instance, in, call, &destination);
        else runLensBlurUncopied(r.instance, in, call);
        disarmAllocationMeter();
        const AllocationFigures figures = allocationFigures();

        ASSERT_GT(figures.blocks, 0);  // a fresh instance grows every buffer
        EXPECT_GE(estimate + runtimeBlockBytes, figures.highWater) << "blocks " << figures.blocks;
        // Within a quarter and a few megabytes of what the render holds: the figure counts
        // the curve tables in the instance's own storage (512 kB) and the wider ring rows
        // of the two kernel families.
        EXPECT_LE(static_cast<double>(estimate), 1.25 * static_cast<double>(figures.inUse) + 4e6)
            << "holds " << figures.inUse;
    }
    releaseLensBlurBuffers();
}

// Sizes no machine could render are still figured, without overflow: past 2^64 - 1
// bytes the figure saturates, and it grows with the size across the largest side planned
// as it is (2^24).
TEST(LensBlurMemory, FiguresHugeSizesWithoutOverflow) {
    const auto bytes = [](std::int64_t rows, std::int64_t cols) {
        return lensBlurMemoryBytes(rows, cols, 4, false, 10000.0f, EdgeMode::Mirror, GainMode::Glow, 2.5f, true, false,
                                   15);
    };
    const std::uint64_t mega = bytes(1048576, 1048576);
    EXPECT_LT(mega, lensBlurMemorySaturated);
    // At least the eight float planes of the layer.
    EXPECT_GE(static_cast<double>(mega), 8.0 * 4 * 1048576.0 * 1048576.0);
    EXPECT_EQ(bytes(std::int64_t{1} << 31, std::int64_t{1} << 31), lensBlurMemorySaturated);
    EXPECT_EQ(bytes(INT64_MAX, INT64_MAX), lensBlurMemorySaturated);
    const std::int64_t cut = std::int64_t{1} << 24;
    EXPECT_LT(bytes(cut, 1), bytes(cut + 1, 1));
    EXPECT_LT(bytes(1, cut), bytes(1, cut + 1));
    EXPECT_LT(bytes(cut + 1, 1), lensBlurMemorySaturated);
    EXPECT_LT(bytes(std::int64_t{1} << 31, 1), lensBlurMemorySaturated);
}

// Edge None frames nothing, so a tiny layer at the largest radius needs only the rows
// the running sums sweep, not a frame of 10000 pixels on every side.
TEST(LensBlurMemory, EdgeNoneNeedsNoFrame) {
    for (const bool regular : {false, true}) {
        const std::uint64_t none = lensBlurMemoryBytes(16, 16, 1, false, 10000.0f, EdgeMode::None, GainMode::Exp, 2.5f,
                                                       regular, false, 15);
        EXPECT_LT(none, 100e6) << regular;
    }
}

// The team is part of the figure: every thread has its work buffer.
TEST(LensBlurMemory, CountsEveryThreadsWorkBuffer) {
    const auto bytes = [](int threads) {
        return lensBlurMemoryBytes(1080, 1920, 1, true, 50.0f, EdgeMode::Repeat, GainMode::Exp, 2.5f, true, true,
                                   threads);
    };
    EXPECT_LT(bytes(4), bytes(8));
    EXPECT_LT(bytes(8), bytes(16));
    EXPECT_EQ(bytes(0), bytes(std::max(omp_get_max_threads(), 4)));
}

// What lensBlur refuses, the figure refuses with the same message.
TEST(LensBlurMemory, RefusesWhatLensBlurRefuses) {
    struct Case {
        std::int64_t rows, cols;
        int elementBytes;
        bool opaque;
        float radius;
        EdgeMode edge;
        GainMode gainMode;
        float gain;
        int threads;
        const char* message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0, 5, 1, false, 1, EdgeMode::None, GainMode::Exp, 1, 0, "rows >= 1 && cols >= 1"},
        {5, -1, 1, false, 1, EdgeMode::None, GainMode::Exp, 1, 0, "rows >= 1 && cols >= 1"},
        {5, 5, 3, false, 1, EdgeMode::None, GainMode::Exp, 1, 0, "elementBytes == 1 || elementBytes == 2 || elementBytes == 4"},
        {5, 5, 1, false, -1, EdgeMode::None, GainMode::Exp, 1, 0, "radius >= 0 && radius <= lensBlurRadiusMax"},
        {5, 5, 1, false, nan, EdgeMode::None, GainMode::Exp, 1, 0, "radius >= 0 && radius <= lensBlurRadiusMax"},
        {5, 5, 1, false, 10001, EdgeMode::None, GainMode::Exp, 1, 0, "radius >= 0 && radius <= lensBlurRadiusMax"},
        {5, 5, 1, true, 1, EdgeMode::None, GainMode::Exp, 1, 0, "fillsBorder(edgeMode)"},
        {5, 5, 1, true, 1, EdgeMode::Expand, GainMode::Exp, 1, 0, "fillsBorder(edgeMode)"},
        {5, 5, 1, false, 1, static_cast<EdgeMode>(2), GainMode::Exp, 1, 0, "isEdgeMode(edgeMode)"},
        {5, 5, 1, false, 1, EdgeMode::None, static_cast<GainMode>(5), 1, 0, "isGainMode(gainMode)"},
        {5, 5, 1, false, 1, EdgeMode::None, GainMode::Exp, nan, 0, "std::isfinite(gain)"},
        {5, 5, 1, false, 1, EdgeMode::None, GainMode::Exp, 1, -1, "threads >= 0"},
    };
    for (const Case& c : cases) {
        try {
            lensBlurMemoryBytes(c.rows, c.cols, c.elementBytes, c.opaque, c.radius, c.edge, c.gainMode, c.gain, false,
                                false, c.threads);
            ADD_FAILURE() << "no assertion: " << c.message;
        } catch (const AssertionFailure& failure) {
            EXPECT_STREQ(failure.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace quobrel
