// Frames rendered through the emulator and the real module, for every host path and
// both kernel families, against lensBlur called directly with the settings the host
// layer must derive; the host copy, partial and unenlarged outputs, bottom-up frames,
// and Premiere Pro renders requested at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "emulator.h"
#include "support/moduleHarness.h"

namespace {

using namespace quobrel::emulator;
using quobrel::PixelOrder;
using quobrel::moduletest::directBlur;
using quobrel::moduletest::emulatorFor;
using quobrel::moduletest::firstDifference;
using quobrel::moduletest::ModuleUnderTest;
using quobrel::moduletest::modulesUnderTest;
using quobrel::moduletest::pixelOrder;
using quobrel::moduletest::randomFrame;
using quobrel::moduletest::shippedEmulator;
using quobrel::moduletest::shippedModule;
using quobrel::testsupport::BlurCall;

// Values follow the hexagon and regular choices as the tables pass them in the last setting. In
// the expected blur calls regular becomes the final true, and the Radius is scaled by sqrt(3)/2
// and rounded to the nearest 1/256: 5 gives 4.3301, or 1108.5 steps, hence 1109/256 = 4.33203125.
constexpr int hexagon = 1, regular = 2;
constexpr int exp_ = 1, gammaType = 2, shineOnly = 3, glowType = 4;                         // Gain Type
constexpr int autoEdge = 1, expand = 2, repeat = 3, mirror = 4, tile = 5, none = 6;          // Edge
// The blur numbers its edges differently from the popup: Repeat is 3 as a setting but 1 here, and
// 3 here is Tile. A value from the wrong set still compiles and picks another edge.
constexpr int edgeNone = 0, edgeRepeat = 1, edgeTile = 3, edgeMirror = 4, edgeExpand = 99;  // EdgeMode
// Also not the popup's order: Exp is 1 there and 2 here, Gamma the reverse, and Shine Only and
// Glow swap 3 and 4.
constexpr int modeGamma = 1, modeExp = 2, modeGlow = 3, modeShineOnly = 4;                  // GainMode

// Width and height differ, so a result with the two exchanged cannot have the right size.
const cv::Size frameSize{37, 23};

// One render and what must come of it. The fields down to bottomUp fill the request; the remaining
// ones are the expected derivation, written out by hand so that the test does not repeat the
// module's own arithmetic.
struct EndToEnd {
    const char* what;
    Host host;
    int depth;
    bool opaqueInput;
    EffectParams params;
    Downsample downsample;
    bool bottomUp;
    // What the host layer must make of it.
    bool opaqueInstance;
    // In order: the radius in pixels of the rendered frame, the edge mode, the gain mode, the gain
    // after its ramp or floor, and whether the shape is regular.
    BlurCall call;
    // Where the input's top left pixel lies in the output. It is {0, 0} unless the edge expands;
    // then a hexagon of Radius 4.5 gets ceil(4.5) = 5 rows above and one column more, 6, on the
    // left.
    cv::Point origin;
};

// An opaque instance is expected only from smart render, for a solid layer whose edge is not None;
// the legacy and Premiere Pro rows expect false even with opaque input. Downsampling by 2 halves
// the blur radius, 26 to 13, but not the ramp: the gain is 1.25 there as in the full-size legacy
// row with the same Radius.
const EndToEnd endToEnd[] = {
    {"smart 8-bit, Auto on transparency expands", Host::AfterEffects, CV_8U, false, {4.5, exp_, 2.5, autoEdge, hexagon}, {}, false,
     false, {4.5f, edgeExpand, modeExp, 0.0f, false}, {6, 5}},
    {"smart 16-bit, Auto on a solid layer repeats, opaque", Host::AfterEffects, CV_16U, true, {50, gammaType, 2.0, autoEdge, hexagon}, {}, false,
     true, {50.0f, edgeRepeat, modeGamma, 2.0f, false}, {0, 0}},
    {"smart float, Mirror, regular, Glow ramp", Host::AfterEffects, CV_32F, false, {10, glowType, 2.5, mirror, regular}, {}, false,
     false, {8.66015625f, edgeMirror, modeGlow, 0.22265625f, true}, {0, 0}},
    {"smart 8-bit, Tile, Shine Only floor", Host::AfterEffects, CV_8U, true, {3, shineOnly, 1.0, tile, hexagon}, {}, false,
     true, {3.0f, edgeTile, modeShineOnly, 0x1p-10f, false}, {0, 0}},
    {"smart 16-bit, None on a solid layer is not opaque", Host::AfterEffects, CV_16U, true, {6, exp_, 2.5, none, hexagon}, {}, false,
     false, {6.0f, edgeNone, modeExp, 0.0f, false}, {0, 0}},
    {"smart 8-bit at half resolution", Host::AfterEffects, CV_8U, true, {26, exp_, 2.5, repeat, hexagon}, {1, 2}, false,
     true, {13.0f, edgeRepeat, modeExp, 1.25f, false}, {0, 0}},
    {"legacy 8-bit, Expand", Host::AfterEffectsLegacy, CV_8U, false, {7, exp_, 2.5, expand, hexagon}, {}, false,
     false, {7.0f, edgeExpand, modeExp, 0.0f, false}, {8, 7}},
    {"legacy 16-bit, Auto is Repeat, Exp ramp", Host::AfterEffectsLegacy, CV_16U, true, {26, exp_, 2.5, autoEdge, hexagon}, {}, false,
     false, {26.0f, edgeRepeat, modeExp, 1.25f, false}, {0, 0}},
    {"legacy 8-bit, Gamma 0 raised to 1/8", Host::AfterEffectsLegacy, CV_8U, false, {100, gammaType, 0.0, repeat, hexagon}, {}, false,
     false, {100.0f, edgeRepeat, modeGamma, 0.125f, false}, {0, 0}},
    {"Premiere 8u, Expand, regular", Host::PremierePro, CV_8U, false, {5, gammaType, 1.5, expand, regular}, {}, false,
     false, {4.33203125f, edgeExpand, modeGamma, 1.0f, true}, {6, 7}},  // ceil((5 + 1) / (sqrt(3)/2)) rows
    {"Premiere 16u, Mirror, Glow", Host::PremierePro, CV_16U, true, {12, glowType, 2.0, mirror, hexagon}, {}, false,
     false, {12.0f, edgeMirror, modeGlow, 0.28125f, false}, {0, 0}},
    {"Premiere 32f, Auto is Repeat", Host::PremierePro, CV_32F, false, {8, exp_, 2.5, autoEdge, hexagon}, {}, false,
     false, {8.0f, edgeRepeat, modeExp, 0.0f, false}, {0, 0}},
    {"Premiere 8u bottom-up, Expand", Host::PremierePro, CV_8U, false, {6, exp_, 2.5, expand, hexagon}, {}, true,
     false, {6.0f, edgeExpand, modeExp, 0.0f, false}, {7, 6}},
    {"Premiere 16u bottom-up, Tile", Host::PremierePro, CV_16U, true, {9, exp_, 2.5, tile, regular}, {}, true,
     false, {7.79296875f, edgeTile, modeExp, 0.0f, true}, {0, 0}},
};

// The fixture holds no state; it only carries the parameter, so that the whole table runs once for
// each module.
class EndToEndTest : public ::testing::TestWithParam<ModuleUnderTest> {};

// The module's name becomes part of the test's name, so GoogleTest needs it to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modules, EndToEndTest, ::testing::ValuesIn(modulesUnderTest()),
                         [](const auto& info) { return info.param.name; });

TEST_P(EndToEndTest, EveryHostPathMatchesLensBlurCalledDirectly) {
    const ModuleUnderTest& module = GetParam();
    for (const EndToEnd& c : endToEnd) {
        SCOPED_TRACE(c.what);
        const ChannelOrder order = channelOrder(c.host);
        const cv::Mat input = randomFrame(frameSize, c.depth, order, c.opaqueInput, 11);
        RenderRequest r;
        r.host = c.host;
        r.params = c.params;
        r.downsample = c.downsample;
        r.behaviour.bottomUp = c.bottomUp;
        const RenderResult result = emulatorFor(module).render(input, r);
        ASSERT_EQ(result.error, PF_Err_NONE) << result.message;
        EXPECT_TRUE(result.guardsIntact);
        EXPECT_TRUE(result.ledger.clean()) << result.ledger.describe();
        // No host copy may stand in for the blur: each row has a Radius above zero, so the pixels
        // must come from the module itself.
        EXPECT_EQ(result.hostCopies, 0);
        EXPECT_EQ(result.origin, c.origin);
        // A bottom-up frame is blurred as the top-down image its rows form in memory.
        cv::Mat expected;
        if (c.bottomUp) {
            cv::Mat turned;
            cv::flip(input, turned, 0);
            // The second flip brings the blurred image back to the orientation of the input and
            // the result. Both flips are needed because a blur need not treat up and down alike.
            cv::flip(directBlur(module, pixelOrder(order), c.opaqueInstance, turned, c.call), expected, 0);
        } else {
            expected = directBlur(module, pixelOrder(order), c.opaqueInstance, input, c.call);
        }
        EXPECT_EQ(firstDifference(result.image, expected), "equal");
    }
}

// The host's copy is expected only where a zero radius leaves the picture unchanged. Edge is
// Expand throughout, yet the expected frame is the bare input, with no border added.
TEST(HostCopy, ZeroRadiusWithExpOrGammaIsTheInputCopiedByTheHost) {
    for (Host host : {Host::AfterEffects, Host::AfterEffectsLegacy, Host::PremierePro}) {
        for (int gainType : {exp_, gammaType}) {
            // 0.001 counts as zero because radii go in steps of 1/256: it is 0.256 of a step, and
            // the nearest step is 0.
            for (double radius : {0.0, 0.001}) {
                SCOPED_TRACE(std::string(hostName(host)) + " Gain Type " + std::to_string(gainType) + " radius " +
                             std::to_string(radius));
                const cv::Mat input = randomFrame(frameSize, CV_16U, channelOrder(host), false, 3);
                RenderRequest r;
                r.host = host;
                r.params = {radius, gainType, 3.0, expand, hexagon};
                const RenderResult result = shippedEmulator().render(input, r);
                ASSERT_EQ(result.error, PF_Err_NONE) << result.message;
                EXPECT_EQ(result.hostCopies, 1);
                EXPECT_EQ(firstDifference(result.image, input), "equal");
                EXPECT_TRUE(result.guardsIntact);
                EXPECT_TRUE(result.ledger.clean()) << result.ledger.describe();
            }
        }
    }
}

// The counterpart of the test above: with these two gain types a zero radius must still reach the
// blur, so no host copy is counted.
TEST(HostCopy, ZeroRadiusGlowsRunTheDriverWithTheGainFloor) {
    for (int gainType : {shineOnly, glowType}) {
        const cv::Mat input = randomFrame(frameSize, CV_32F, ChannelOrder::ARGB, false, 4);
        RenderRequest r;
        r.host = Host::AfterEffects;
        r.params = {0, gainType, 2.5, expand, hexagon};
        const RenderResult result = shippedEmulator().render(input, r);
        ASSERT_EQ(result.error, PF_Err_NONE) << result.message;
        EXPECT_EQ(result.hostCopies, 0);
        // The gain expected is the floor of 1/1024, not the 2.5 that was set. The gain type has to
        // be translated by name, since Glow is 4 in the popup and 3 as a mode.
        const BlurCall call{0.0f, edgeExpand, gainType == glowType ? modeGlow : modeShineOnly, 0x1p-10f, false};
        EXPECT_EQ(firstDifference(result.image, directBlur(shippedModule(), PixelOrder::ARGB, false, input, call)), "equal");
    }
}

// A result that does not fit the host's world is clipped to it, placed where the
// world lies; the guards show nothing was written outside.
TEST(Clipping, OutputsSmallerThanTheResultGetTheirPartOfIt) {
    // An int, so that the same value serves the rectangles' offsets and sizes as well as the blur
    // and the setting.
    const int r = 6;
    const cv::Mat input = randomFrame(frameSize, CV_8U, ChannelOrder::ARGB, false, 5);
    const BlurCall call{float(r), edgeExpand, modeExp, 0.0f, false};
    // The full result from which the expected frames below are cut: 37 + 7 + 6 = 50 columns by 23
    // + 6 + 6 = 35 rows, with the layer starting at (7, 6).
    const cv::Mat whole = directBlur(shippedModule(), PixelOrder::ARGB, false, input, call);
    // A partial request gets the pixels of the whole frame's render: the left 20 columns
    // and what the expansion adds around them (r + 1 columns on the left, r on the right).
    const cv::Mat leftWhole = whole(cv::Rect(0, 0, 20 + 2 * r + 1, frameSize.height + 2 * r));
    const struct {
        const char* what;
        // Left, top, right, bottom in the layer's coordinates; when empty, the request is left to
        // the emulator's default.
        std::optional<PF_LRect> request;
        bool honourExtraPixels;
        cv::Mat expected;
        cv::Point origin;
    } cases[] = {
        {"partial request, extra pixels taken", PF_LRect{0, 0, 20, frameSize.height}, true, leftWhole, {r + 1, r}},
        {"extra pixels refused", {}, false, whole(cv::Rect(r + 1, r, frameSize.width, frameSize.height)), {0, 0}},
        {"partial request, extra pixels refused", PF_LRect{0, 0, 20, frameSize.height}, false,
         whole(cv::Rect(r + 1, r, 20, frameSize.height)), {0, 0}},
        {"request larger than the result", PF_LRect{-30, -30, 80, 80}, false, whole, {r + 1, r}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RenderRequest q;
        q.host = Host::AfterEffects;
        q.params = {double(r), exp_, 2.5, expand, hexagon};
        q.behaviour.outputRequest = c.request;
        q.behaviour.honourExtraPixels = c.honourExtraPixels;
        const RenderResult result = shippedEmulator().render(input, q);
        ASSERT_EQ(result.error, PF_Err_NONE) << result.message;
        EXPECT_TRUE(result.guardsIntact);
        EXPECT_EQ(result.origin, c.origin);
        EXPECT_EQ(firstDifference(result.image, c.expected), "equal");
        EXPECT_TRUE(result.ledger.clean()) << result.ledger.describe();
    }

    // Premiere Pro keeping the layer's size for Expand, top-down and bottom-up.
    const cv::Mat bgra = randomFrame(frameSize, CV_8U, ChannelOrder::BGRA, false, 6);
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "Premiere Pro, not enlarged, bottom-up" : "Premiere Pro, not enlarged");
        RenderRequest q;
        q.host = Host::PremierePro;
        q.params = {double(r), exp_, 2.5, expand, hexagon};
        // The world keeps the layer's 37 by 23 pixels although the result is 50 by 35, so only the
        // part over the layer itself may be written.
        q.behaviour.enlargeOutput = false;
        q.behaviour.bottomUp = bottomUp;
        const RenderResult result = shippedEmulator().render(bgra, q);
        ASSERT_EQ(result.error, PF_Err_NONE) << result.message;
        EXPECT_TRUE(result.guardsIntact);
        cv::Mat expected;
        if (bottomUp) {
            cv::Mat turned, blurred;
            cv::flip(bgra, turned, 0);
            blurred = directBlur(shippedModule(), PixelOrder::BGRA, false, turned, call);
            // The cut is made in memory orientation, the one the blur ran in, and only then turned
            // back.
            cv::flip(blurred(cv::Rect(r + 1, r, frameSize.width, frameSize.height)), expected, 0);
        } else {
            // The cut is a view, but cv::Mat counts references, so the pixels outlive the
            // temporary they were cut from.
            expected = directBlur(shippedModule(), PixelOrder::BGRA, false, bgra, call)(
                cv::Rect(r + 1, r, frameSize.width, frameSize.height));
        }
        EXPECT_EQ(firstDifference(result.image, expected), "equal");
    }
}

// A layer without pixels is not an error. The input is opaque, so any of it reaching the output
// would show at least in the alpha channel.
TEST(NoInputWorld, TheOutputIsTransparent) {
    const cv::Mat input = randomFrame(frameSize, CV_16U, ChannelOrder::ARGB, true, 7);
    RenderRequest r;
    r.host = Host::AfterEffects;
    r.params = {5, exp_, 2.5, repeat, hexagon};
    r.faults.noInputWorld = true;
    const RenderResult result = shippedEmulator().render(input, r);
    ASSERT_EQ(result.error, PF_Err_NONE) << result.message;
    // countNonZero takes a single channel only; reshape(1) lays the four channels side by side, so
    // colour and alpha are both checked.
    EXPECT_EQ(cv::countNonZero(result.image.reshape(1)), 0);
    EXPECT_TRUE(result.guardsIntact);
    EXPECT_TRUE(result.ledger.clean()) << result.ledger.describe();  // checked in all the same
}

// The input has transparency, for which Auto expands in smart render; the legacy path must repeat
// instead.
TEST(LegacyAuto, BehavesExactlyAsRepeat) {
    const cv::Mat input = randomFrame(frameSize, CV_8U, ChannelOrder::ARGB, false, 8);
    RenderRequest r;
    r.host = Host::AfterEffectsLegacy;
    r.params = {9, exp_, 2.5, autoEdge, hexagon};
    const RenderResult autoResult = shippedEmulator().render(input, r);
    r.params.edge = repeat;
    const RenderResult repeatResult = shippedEmulator().render(input, r);
    EXPECT_EQ(firstDifference(autoResult.image, repeatResult.image), "equal");
    // Rules out an enlarged output, and also two failed renders, whose empty images would compare
    // alike.
    EXPECT_EQ(autoResult.image.size(), input.size());
}

// The radius runs through 2 to 6 while the edge alternates, so ten combinations come round four
// times and the output size keeps changing. Frame 7, for example, has Radius 4 and Expand.
TEST(ManyFrames, NothingAccumulates) {
    const cv::Mat input = randomFrame(frameSize, CV_8U, ChannelOrder::ARGB, false, 9);
    for (int frame = 0; frame < 40; ++frame) {
        RenderRequest r;
        r.host = Host::AfterEffects;
        r.params = {2.0 + frame % 5, exp_, 2.5, frame % 2 ? expand : mirror, hexagon};
        const RenderResult result = shippedEmulator().render(input, r);
        ASSERT_EQ(result.error, PF_Err_NONE) << result.message;
        ASSERT_TRUE(result.ledger.clean()) << "frame " << frame << ": " << result.ledger.describe();
    }
}

// Both renders pass through the host's copy while the effect holds its lock: if the
// second entered the copy while the first is inside, they would overlap.
TEST(PremiereRenders, RequestedAtOnceRunOneAfterTheOther) {
    std::atomic<int> inside{0}, mostInside{0}, started{0};
    std::mutex m;
    std::condition_variable bothStarted;
    const auto inCopy = [&] {
        const int now = ++inside;
        // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends
        // once the stored value is at least now.
        for (int seen = mostInside.load(); seen < now && !mostInside.compare_exchange_weak(seen, now);) {
        }
        {
            // Give the other render every chance to arrive while this one is inside.
            std::unique_lock<std::mutex> lock(m);
            // The wait releases m, which the other thread needs to count itself. The time limit
            // keeps the test from hanging if that thread never starts.
            bothStarted.wait_for(lock, std::chrono::seconds(5), [&] { return started.load() == 2; });
        }
        // started only says that the other thread is about to call render; the pause gives it time
        // to get as far as the copy, if nothing holds it back.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --inside;
    };
    const cv::Mat input = randomFrame(frameSize, CV_8U, ChannelOrder::BGRA, false, 10);
    RenderRequest r;
    r.host = Host::PremierePro;
    // Radius 0 with Exp is what sends the render through the host's copy, where the hook runs.
    r.params = {0, exp_, 2.5, repeat, hexagon};
    shippedEmulator().render(input, r);  // the host's setup, before the race
    // Set only after the warm-up render, which would otherwise wait the full five seconds for a
    // second thread.
    r.behaviour.onHostCopy = inCopy;
    RenderResult results[2];
    const auto renderOne = [&](int i) {
        {
            // Counting under the mutex keeps the change from falling between the waiter's check
            // and its sleep, where the notification would be lost.
            std::lock_guard<std::mutex> lock(m);
            ++started;
        }
        bothStarted.notify_all();
        // Each thread writes its own slot, and the request and input are only read, so the results
        // need no lock; they are looked at after both joins.
        results[i] = shippedEmulator().render(input, r);
    };
    std::thread first(renderOne, 0), second(renderOne, 1);
    first.join();
    second.join();
    // Exactly 1 also shows that the hook ran; had neither render reached the copy, it would be 0.
    EXPECT_EQ(mostInside.load(), 1);
    for (const RenderResult& result : results) {
        EXPECT_EQ(result.error, PF_Err_NONE) << result.message;
        EXPECT_EQ(result.hostCopies, 1);
        EXPECT_EQ(firstDifference(result.image, input), "equal");
    }
}

}  // namespace
