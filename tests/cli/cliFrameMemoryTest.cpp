// The tool's estimate of a frame's memory, in process: the blur library's own plan for
// the settings the module renders with, so that a render whose edge needs no border is
// not refused for one, and a large render is never estimated below what it takes.
#include <gtest/gtest.h>

#include "frameMemory.h"

namespace {

using namespace quobrel;
using namespace quobrel::cli;

constexpr int autoEdge = 1, expand = 2, repeat = 3, none = 6;

RenderShape shapeOf(double radius, int edge) {
    RenderShape s;
    s.params.radius = radius;
    s.params.edge = edge;
    return s;
}

ImageHeader rgba8(long width, long height) { return {width, height, 4, 8}; }

TEST(FrameMemory, EdgeNoneNeedsNoBorderAtAnyRadius) {
    // A 16 x 16 layer at the largest radius: the render takes about 140 MB (peak resident
    // size, all of it the tool's own), where an estimate with a border of the radius on
    // every side asked for 19 GB.
    const MemoryNeed need = memoryNeed(rgba8(16, 16), 8, shapeOf(10000, none), false);
    EXPECT_LT(need.frame, 200'000'000u);
    // Expand grows the output itself by the radius: that is real.
    EXPECT_GT(memoryNeed(rgba8(16, 16), 8, shapeOf(10000, expand), false).frame, 1'000'000'000u);
}

TEST(FrameMemory, AutoFollowsTheLayersOpacity) {
    const ImageHeader file = rgba8(64, 64);
    const MemoryNeed solid = memoryNeed(file, 8, shapeOf(2000, autoEdge), true);
    const MemoryNeed open = memoryNeed(file, 8, shapeOf(2000, autoEdge), false);
    EXPECT_EQ(solid.frame, memoryNeed(file, 8, shapeOf(2000, repeat), true).frame);
    EXPECT_EQ(open.frame, memoryNeed(file, 8, shapeOf(2000, expand), false).frame);
    // From the header alone a file with alpha may be either: the smaller counts until
    // its pixels tell.
    EXPECT_EQ(headerMemoryNeed(file, 8, shapeOf(2000, autoEdge)).frame, std::min(solid.frame, open.frame));
    EXPECT_EQ(headerMemoryNeed({64, 64, 3, 8}, 8, shapeOf(2000, autoEdge)).frame, solid.frame);
}

TEST(FrameMemory, NeverBelowWhatTheFrameAndItsCopiesHold) {
    // A 4K 8-bit frame at radius 50 took 415 to 448 MB of peak resident size beyond the
    // tool's own 132 MB; float 886 to 911 MB (docs/reliability.md).
    EXPECT_GT(memoryNeed(rgba8(3840, 2160), 8, shapeOf(50, expand), false).frame, 448'000'000u);
    EXPECT_GT(memoryNeed({3840, 2160, 4, 32}, 32, shapeOf(50, expand), false).frame, 911'000'000u);
    // Sides a header may claim do not overflow.
    EXPECT_GT(memoryNeed(rgba8(2147483647L, 2147483647L), 32, shapeOf(50, repeat), true).frame, 1e19);
}

}  // namespace
