// The host's memory running out while the blur's buffers grow, through the test-only
// module whose allocations can be refused (allocationFaultsModule.cpp): a render whose
// growth fails, at any step, ends with PF_Err_OUT_OF_MEMORY and its message, writes
// nothing outside the output, leaves nothing checked out or locked (Premiere Pro's
// render lock included: the next render would hang), and the next render is right.
#include <gtest/gtest.h>

#include "emulator.h"
#include "support/allocationFaults.h"
#include "support/moduleHarness.h"

namespace {

using namespace quobrel::emulator;
using quobrel::moduletest::firstDifference;
using quobrel::moduletest::randomFrame;
using quobrel::moduletest::shippedEmulator;
using quobrel::testsupport::AllocationFaults;

constexpr int hexagon = 1, regular = 2;
constexpr int exp_ = 1, gammaType = 2, shineOnly = 3, glowType = 4;                 // Gain Type
constexpr int autoEdge = 1, expand = 2, repeat = 3, mirror = 4, tile = 5, none = 6;  // Edge

Emulator& refusingEmulator() {
    static Emulator emulator(QUOBREL_ALLOCATION_FAULTS_MODULE);
    return emulator;
}

AllocationFaults refusals() {
    refusingEmulator();  // loaded first
    return quobrel::testsupport::allocationFaults(QUOBREL_ALLOCATION_FAULTS_MODULE);
}

void expectOutOfMemory(const RenderResult& result) {
    EXPECT_EQ(result.error, PF_Err_OUT_OF_MEMORY) << result.message;
    EXPECT_NE(result.message.find("not enough memory"), std::string::npos) << result.message;
    EXPECT_TRUE(result.showsMessage);
    EXPECT_TRUE(result.image.empty());
    EXPECT_TRUE(result.guardsIntact);
    EXPECT_TRUE(result.ledger.clean()) << result.ledger.describe();
}

// Each case uses a blur instance of its own (channel order, depth, opacity), so that its
// buffers start from the small frame's size.
struct Growth {
    const char* what;
    Host host;
    int depth;
    bool opaque;
    EffectParams params;
    bool bottomUp;
};

const Growth growths[] = {
    {"smart 8-bit, Auto on transparency expands", Host::AfterEffects, CV_8U, false, {9, exp_, 2.5, autoEdge, regular}, false},
    {"smart 16-bit, opaque, Repeat", Host::AfterEffects, CV_16U, true, {12, gammaType, 2.0, repeat, hexagon}, false},
    {"smart float, Glow, Mirror", Host::AfterEffects, CV_32F, false, {20, glowType, 2.5, mirror, regular}, false},
    {"legacy 16-bit, Shine Only, Tile", Host::AfterEffectsLegacy, CV_16U, false, {7, shineOnly, 1.5, tile, regular}, false},
    {"Premiere 8u bottom-up, Expand", Host::PremierePro, CV_8U, false, {6, exp_, 2.5, expand, hexagon}, true},
    {"Premiere 32f, None", Host::PremierePro, CV_32F, true, {15, exp_, 3.0, none, regular}, false},
};

TEST(AllocationFailure, EveryGrowthStepThatFailsIsOutOfMemoryAndTheNextRenderIsRight) {
    Emulator& refusing = refusingEmulator();
    const AllocationFaults allocations = refusals();
    for (const Growth& g : growths) {
        SCOPED_TRACE(g.what);
        const ChannelOrder order = channelOrder(g.host);
        const cv::Mat small = randomFrame({13, 9}, g.depth, order, g.opaque, 1);
        const cv::Mat large = randomFrame({71, 47}, g.depth, order, g.opaque, 2);
        RenderRequest r;
        r.host = g.host;
        r.params = g.params;
        r.behaviour.bottomUp = g.bottomUp;
        // The same renders through the shipped module, whose buffers nothing disturbs.
        const RenderResult smallExpected = shippedEmulator().render(small, r);
        const RenderResult largeExpected = shippedEmulator().render(large, r);
        ASSERT_EQ(smallExpected.error, PF_Err_NONE) << smallExpected.message;
        ASSERT_EQ(largeExpected.error, PF_Err_NONE) << largeExpected.message;
        ASSERT_EQ(refusing.render(small, r).error, PF_Err_NONE);

        // The growth steps one by one: the first refused, then each time the pending one
        // let through and the one after it refused, until the large frame needs none.
        int failures = 0;
        for (;;) {
            const long refusedBefore = allocations.refused();
            allocations.refuse(0, failures == 0 ? 1 : 2);
            const RenderResult result = refusing.render(large, r);
            allocations.stopRefusing();
            if (allocations.refused() == refusedBefore) {
                ASSERT_EQ(result.error, PF_Err_NONE) << result.message;
                EXPECT_EQ(firstDifference(result.image, largeExpected.image), "equal");
                break;
            }
            ++failures;
            SCOPED_TRACE("growth step " + std::to_string(failures));
            expectOutOfMemory(result);
            // The buffers as the failure left them serve the next frame.
            const RenderResult next = refusing.render(small, r);
            ASSERT_EQ(next.error, PF_Err_NONE) << next.message;
            EXPECT_EQ(firstDifference(next.image, smallExpected.image), "equal");
            ASSERT_LT(failures, 100) << "the large frame keeps allocating";
        }
        // The plane block and the blurred planes at least grow for the large frame.
        EXPECT_GE(failures, 2);
    }
}

// A Radius of 10000 needs gigabytes of planes for a layer of a thousand rows with the
// Regular Hexagon, whose squeeze stores the frame's rows (a tiny layer folds its aperture
// instead and needs a few megabytes, and a Repeat frame's squeezed rows are mostly
// alike), and with Expand, whose output grows by the radius; a host with a quarter of a
// gigabyte to give refuses them. The hosts here keep the layer's size for the output, as
// a host at its size limit does.
TEST(AllocationFailure, ARadiusNeedingGigabytesIsOutOfMemoryAndTheNextRenderIsRight) {
    Emulator& refusing = refusingEmulator();
    const AllocationFaults allocations = refusals();
    const struct {
        Host host;
        int depth;
        int edge;
    } cases[] = {
        {Host::AfterEffects, CV_8U, expand}, {Host::AfterEffects, CV_32F, tile},
        {Host::AfterEffectsLegacy, CV_16U, repeat}, {Host::PremierePro, CV_8U, mirror},
        {Host::PremierePro, CV_16U, expand},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(hostName(c.host)) + " depth " + std::to_string(c.depth) + " edge " + std::to_string(c.edge));
        const cv::Mat input = randomFrame({300, 1000}, c.depth, channelOrder(c.host), false, 3);
        RenderRequest r;
        r.host = c.host;
        r.params = {10000, exp_, 2.5, c.edge, regular};
        r.behaviour.enlargeOutput = false;
        r.behaviour.honourExtraPixels = false;
        allocations.refuse(256u << 20, 0);
        const RenderResult result = refusing.render(input, r);
        allocations.stopRefusing();
        expectOutOfMemory(result);

        r.params.radius = 4;
        const RenderResult next = refusing.render(input, r);
        ASSERT_EQ(next.error, PF_Err_NONE) << next.message;
        EXPECT_EQ(firstDifference(next.image, shippedEmulator().render(input, r).image), "equal");
    }
}

}  // namespace
