// Host values at the ends of the 32-bit range: where frame setup places and sizes an
// expanded output when the host's origin or layer size leaves no room for the growth.
// The answer saturates at the range's end rather than wrap round (and instead of the
// undefined signed overflow the fuzz target once found there).
#include <gtest/gtest.h>

#include <limits>

#include "emulator.h"
#include "support/moduleHarness.h"

namespace {

using namespace quobrel::emulator;
using quobrel::moduletest::shippedEmulator;

constexpr A_long lowest = std::numeric_limits<A_long>::min(), highest = std::numeric_limits<A_long>::max();
constexpr int expand = 2, repeat = 3, hexagon = 1;
constexpr int r = 10;  // Radius 10, Hexagon, at full resolution

TEST(RangeEnds, FrameSetupSaturatesTheExpandedOutput) {
    const struct {
        const char* what;
        cv::Size layer;
        PF_Point sourceOrigin;
        int edge;
        A_long width, height, h, v;
    } cases[] = {
        {"origin at the top of the range", {7, 5}, {highest, highest}, expand, 7 + 2 * r + 1, 5 + 2 * r, highest, highest},
        {"origin just fitting", {7, 5}, {highest - (r + 1), highest - r}, expand, 7 + 2 * r + 1, 5 + 2 * r, highest, highest},
        {"origin one past fitting", {7, 5}, {highest - r, highest - r + 1}, expand, 7 + 2 * r + 1, 5 + 2 * r, highest, highest},
        {"origin at the bottom of the range", {7, 5}, {lowest, lowest}, expand, 7 + 2 * r + 1, 5 + 2 * r, lowest + r + 1, lowest + r},
        {"origin at the top, not expanded", {7, 5}, {highest, lowest}, repeat, 7, 5, highest, lowest},
        {"layer as wide as the range allows", {highest - 3, 1}, {0, 0}, expand, highest, 1 + 2 * r, r + 1, r},
    };
    for (Host host : {Host::AfterEffectsLegacy, Host::PremierePro}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(hostName(host)) + ": " + c.what);
            RenderRequest q;
            q.host = host;
            q.params = {double(r), 1, 2.5, c.edge, hexagon};
            q.behaviour.sourceOrigin = c.sourceOrigin;
            const FrameSetupResult result = shippedEmulator().frameSetup(c.layer, q);
            EXPECT_EQ(result.error, PF_Err_NONE) << result.message;
            EXPECT_EQ(result.width, c.width);
            EXPECT_EQ(result.height, c.height);
            EXPECT_EQ(result.origin.h, c.h);
            EXPECT_EQ(result.origin.v, c.v);
            EXPECT_TRUE(result.ledger.clean()) << result.ledger.describe();
        }
    }
}

// The render that follows takes the output as frame setup sized it, wherever the
// origin lies: the origin says where the output sits, not what it holds.
TEST(RangeEnds, TheRenderIsTheSameWhereverTheOriginLies) {
    const cv::Mat input = quobrel::moduletest::randomFrame({9, 6}, CV_8U, ChannelOrder::ARGB, false, 5);
    RenderRequest q;
    q.host = Host::AfterEffectsLegacy;
    q.params = {double(r), 1, 2.5, expand, hexagon};
    const RenderResult atZero = shippedEmulator().render(input, q);
    ASSERT_EQ(atZero.error, PF_Err_NONE) << atZero.message;
    for (const PF_Point origin : {PF_Point{highest, highest}, PF_Point{lowest, lowest}}) {
        q.behaviour.sourceOrigin = origin;
        const RenderResult moved = shippedEmulator().render(input, q);
        ASSERT_EQ(moved.error, PF_Err_NONE) << moved.message;
        EXPECT_TRUE(moved.guardsIntact);
        EXPECT_EQ(quobrel::moduletest::firstDifference(moved.image, atZero.image), "equal");
    }
}

}  // namespace
