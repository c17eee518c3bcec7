// How large the output is and where it lies: frame setup on the legacy paths, smart
// pre-render's rectangles, flags and opacity, and pre-render's failures.
#include <gtest/gtest.h>

#include "emulator.h"
#include "support/moduleHarness.h"

namespace {

using namespace quobrel::emulator;
using quobrel::moduletest::shippedEmulator;

// The numbers go straight into the request's `shape` and `edge` parameters, so each must stay the
// value the module reads for that choice; the tables below name the choices instead of repeating
// the numbers.
constexpr int hexagon = 1, regular = 2;
constexpr int autoEdge = 1, expand = 2, repeat = 3, mirror = 4, tile = 5, none = 6;

// Sets only what decides the extent. The other parameters keep `RenderRequest`'s defaults, so a
// case that depends on one of them must set it on the returned request.
RenderRequest request(Host host, double radius, int edge, int shape, Downsample d = {}) {
    RenderRequest r;
    r.host = host;
    r.params.radius = radius;
    r.params.edge = edge;
    r.params.shape = shape;
    r.downsample = d;
    return r;
}

// The expected sizes follow from the radius at the render's resolution. At half resolution 10
// becomes 5, so 50 x 25 grows to 50 + 2 x 5 + 1 = 61 columns and 25 + 2 x 5 = 35 rows. At 4/16 the
// radius 10000 becomes 2500, so 10 x 10 grows to 5011 x 5010.
TEST(FrameSetup, EnlargesForExpandOnly) {
    const struct {
        const char* what;
        // Already at the render's resolution: the half resolution row gives 50 x 25, not 100 x 50.
        cv::Size layer;
        double radius;
        int edge, shape;
        Downsample downsample;
        // `h` and `v` are the columns added on the left and the rows added above, so they are
        // positive where the rectangles of the pre-render test have negative `left` and `top`.
        A_long width, height, h, v;
    } cases[] = {
        {"radius 0", {100, 50}, 0, expand, hexagon, {}, 100, 50, 0, 0},
        {"Expand 10", {100, 50}, 10, expand, hexagon, {}, 121, 70, 11, 10},
        // Expand grows by 2r + 1 columns: r + 1 on the left, r on the right. Regular:
        // r = ceil(10 x sqrt(3)/2) = 9; the stretch carries the blur
        // ceil((9 + 1) / (sqrt(3)/2)) = 12 rows above and below.
        {"Expand 10, regular", {100, 50}, 10, expand, regular, {}, 119, 74, 10, 12},
        {"Expand 20, regular: r 18, 22 rows", {100, 50}, 20, expand, regular, {}, 137, 94, 19, 22},
        {"Expand 10 at half resolution", {50, 25}, 10, expand, hexagon, {1, 2}, 61, 35, 6, 5},
        {"Auto never expands here", {100, 50}, 10, autoEdge, hexagon, {}, 100, 50, 0, 0},
        {"Repeat", {100, 50}, 10, repeat, hexagon, {}, 100, 50, 0, 0},
        {"None", {100, 50}, 10, none, hexagon, {}, 100, 50, 0, 0},
        {"largest Radius at 4/16", {10, 10}, 10000, expand, hexagon, {4, 16}, 5011, 5010, 2501, 2500},
    };
    // One table serves both hosts, so a change that enlarges the frame for only one of them fails
    // here.
    for (Host host : {Host::AfterEffectsLegacy, Host::PremierePro}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(hostName(host)) + ": " + c.what);
            const FrameSetupResult r = shippedEmulator().frameSetup(c.layer, request(host, c.radius, c.edge, c.shape, c.downsample));
            EXPECT_EQ(r.error, PF_Err_NONE) << r.message;
            EXPECT_EQ(r.width, c.width);
            EXPECT_EQ(r.height, c.height);
            EXPECT_EQ(r.origin.h, c.h);
            EXPECT_EQ(r.origin.v, c.v);
            EXPECT_TRUE(r.ledger.clean()) << r.ledger.describe();
        }
    }
}

// Uses EXPECT rather than ASSERT, so one wrong side does not hide the others; `which` tells the
// two rectangles of a case apart.
void expectRect(const PF_LRect& r, const PF_LRect& e, const char* which) {
    EXPECT_EQ(r.left, e.left) << which;
    EXPECT_EQ(r.top, e.top) << which;
    EXPECT_EQ(r.right, e.right) << which;
    EXPECT_EQ(r.bottom, e.bottom) << which;
}

// Rectangles are in layer coordinates: {-11, -10, 110, 60} is the same 121 x 70 that frame setup
// gives for Expand 10. Auto depends on the input: a solid layer keeps its size, a transparent one
// grows as with Expand. A request for {0, 0, 50, 50} comes back as {-11, -10, 60, 60}, the request
// widened by the blur's reach, while the largest rectangle still covers the whole expanded frame.
TEST(PreRender, RectanglesFlagsAndOpacity) {
    const PF_LRect layer{0, 0, 100, 50};
    const struct {
        const char* what;
        double radius;
        int edge, shape;
        bool solid;
        Downsample downsample;
        // Unset in the rows that ask for no particular part of the frame.
        std::optional<PF_LRect> request;
        PF_LRect result, max;
        // `extraPixels` is expected where the result reaches beyond what was asked for. A request
        // that lies on the border alone is only cut, from 120 to 110 on the right, and does not
        // set it. `outputSolid` needs a solid input and an edge that fills the border from the
        // layer: None loses it, and so does Expand.
        bool extraPixels, outputSolid;
    } cases[] = {
        {"radius 0, Expand", 0, expand, hexagon, false, {}, {}, layer, layer, false, false},
        {"Expand 10", 10, expand, hexagon, true, {}, {}, {-11, -10, 110, 60}, {-11, -10, 110, 60}, true, false},
        {"Expand 10, regular: 9 columns, 12 rows a side", 10, expand, regular, false, {}, {}, {-10, -12, 109, 62}, {-10, -12, 109, 62}, true, false},
        {"Auto, solid", 10, autoEdge, hexagon, true, {}, {}, layer, layer, false, true},
        {"Auto, transparent", 10, autoEdge, hexagon, false, {}, {}, {-11, -10, 110, 60}, {-11, -10, 110, 60}, true, false},
        {"Repeat, solid", 10, repeat, hexagon, true, {}, {}, layer, layer, false, true},
        {"Mirror, solid", 10, mirror, hexagon, true, {}, {}, layer, layer, false, true},
        {"Tile, solid", 10, tile, hexagon, true, {}, {}, layer, layer, false, true},
        {"Repeat, transparent", 10, repeat, hexagon, false, {}, {}, layer, layer, false, false},
        {"Tile, transparent", 10, tile, hexagon, false, {}, {}, layer, layer, false, false},
        {"None, solid", 10, none, hexagon, true, {}, {}, layer, layer, false, false},
        {"partial request", 10, expand, hexagon, false, {}, PF_LRect{0, 0, 50, 50}, {-11, -10, 60, 60}, {-11, -10, 110, 60}, true, false},
        {"request outside the expanded result", 10, expand, hexagon, false, {}, PF_LRect{200, 0, 300, 50}, {0, 0, 0, 0}, {-11, -10, 110, 60}, false, false},
        {"request on the expanded border only", 10, expand, hexagon, false, {}, PF_LRect{100, 0, 120, 50}, {100, 0, 110, 50}, {-11, -10, 110, 60}, false, false},
        {"half resolution", 10, expand, hexagon, false, {1, 2}, PF_LRect{0, 0, 100, 50}, {-6, -5, 105, 55}, {-6, -5, 105, 55}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RenderRequest r = request(Host::AfterEffects, c.radius, c.edge, c.shape, c.downsample);
        r.behaviour.outputRequest = c.request;
        // Pre-render is given the layer's size and whether it is solid, but no pixels; that is
        // enough to settle the extent.
        const PreRenderResult p = shippedEmulator().preRender({100, 50}, c.solid, r);
        EXPECT_EQ(p.error, PF_Err_NONE) << p.message;
        expectRect(p.resultRect, c.result, "result_rect");
        expectRect(p.maxResultRect, c.max, "max_result_rect");
        EXPECT_EQ((p.flags & PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS) != 0, c.extraPixels);
        EXPECT_EQ(p.solid, c.outputSolid);
        // Holds for the empty result too: a request that misses the frame is a success with a {0,
        // 0, 0, 0} rectangle, not an error.
        EXPECT_TRUE(p.preRenderData);
        // The handle went back to the host through the disposal function, the
        // parameters were checked in.
        EXPECT_TRUE(p.ledger.clean()) << p.ledger.describe();
    }
}

// The faults strike at different depths. When the lock fails a handle already exists, and when the
// fifth parameter checkout fails four have gone through, so the ledger shows whether the early
// exit gives back what was taken before it.
TEST(PreRender, EveryFailureReturnsItsCodeAndLeavesNothingBehind) {
    const struct {
        const char* what;
        std::function<void(Faults&)> inject;
        PF_Err error;
        const char* message;  // none for the host's own code, which goes back as it came
    } cases[] = {
        {"no handle suite", [](Faults& f) { f.unavailableSuite = kPFHandleSuite; }, 13, "Not able to acquire AEFX Suite."},
        {"no handle", [](Faults& f) { f.noHandle = true; }, PF_Err_OUT_OF_MEMORY, "could not allocate"},
        {"handle cannot be locked", [](Faults& f) { f.lockFails = LockFailure::PreRender; }, PF_Err_OUT_OF_MEMORY, "could not lock"},
        {"Radius checkout", [](Faults& f) { f.checkoutParamFailsAt = 1; }, PF_Err_INVALID_CALLBACK, nullptr},
        {"Shape checkout", [](Faults& f) { f.checkoutParamFailsAt = 5; }, PF_Err_INVALID_CALLBACK, nullptr},
        {"layer checkout", [](Faults& f) { f.checkoutLayerFails = true; }, PF_Err_INVALID_CALLBACK, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A request that succeeds without a fault, built anew for each case so that no fault
        // carries over to the next.
        RenderRequest r = request(Host::AfterEffects, 10, expand, hexagon);
        c.inject(r.faults);
        const PreRenderResult p = shippedEmulator().preRender({100, 50}, false, r);
        EXPECT_EQ(p.error, c.error);
        // Looks for a part of the text, so the wording around it may change. A null `message`
        // demands an empty one: the module adds nothing to an error that came from the host.
        if (c.message) EXPECT_NE(p.message.find(c.message), std::string::npos) << p.message;
        else EXPECT_EQ(p.message, "");
        EXPECT_EQ(p.showsMessage, c.message != nullptr);
        // A failed pre-render must not hand the host data to keep, since no render will follow to
        // use it.
        EXPECT_FALSE(p.preRenderData);
        EXPECT_TRUE(p.ledger.clean()) << p.ledger.describe();
    }
}

}  // namespace
