// The module sent commands in orders no host's own sequence makes: repeats, renders
// before the command that sizes them, commands it does not answer in between, the
// legacy commands from a host that offers smart render. Each order gives what the
// equivalent host sequence gives, or, where the module lacks what it needs, an error with
// its message; nothing is left behind either way.
#include <gtest/gtest.h>

#include <vector>

#include "emulator.h"
#include "support/moduleHarness.h"

namespace {

using namespace quobrel::emulator;
using quobrel::moduletest::firstDifference;
using quobrel::moduletest::randomFrame;
using quobrel::moduletest::shippedEmulator;

constexpr PF_Cmd preRender = PF_Cmd_SMART_PRE_RENDER, smartRender = PF_Cmd_SMART_RENDER;
constexpr PF_Cmd frameSetup = PF_Cmd_FRAME_SETUP, render = PF_Cmd_RENDER;
constexpr int expand = 2, repeat = 3, hexagon = 1, regular = 2;

struct Order {
    const char* what;
    Host host;
    EffectParams params;
    std::vector<PF_Cmd> commands;
    // The host sequence that must give the same frame: its host and whether it enlarges
    // the legacy output; or, with `error`, the error and part of its message.
    Host sameAs;
    bool enlarged;
    PF_Err error;
    const char* message;
};

const Order orders[] = {
    {"smart render's own order", Host::AfterEffects, {6, 1, 2.5, expand, regular}, {preRender, smartRender},
     Host::AfterEffects, true, PF_Err_NONE, ""},
    {"pre-render and smart render twice each", Host::AfterEffects, {6, 1, 2.5, expand, regular},
     {preRender, preRender, smartRender, smartRender}, Host::AfterEffects, true, PF_Err_NONE, ""},
    {"commands it does not answer in between", Host::AfterEffects, {6, 4, 2.5, repeat, hexagon},
     {PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP, PF_Cmd_ABOUT, PF_Cmd_SEQUENCE_SETUP, preRender, 100, -1,
      PF_Cmd_UPDATE_PARAMS_UI, smartRender, PF_Cmd_FRAME_SETDOWN, PF_Cmd_SEQUENCE_SETDOWN},
     Host::AfterEffects, true, PF_Err_NONE, ""},
    {"smart render without pre-render", Host::AfterEffects, {6, 1, 2.5, expand, regular}, {smartRender},
     Host::AfterEffects, true, PF_Err_BAD_CALLBACK_PARAM, "no usable settings"},
    {"the legacy commands from After Effects' smart host", Host::AfterEffects, {6, 1, 2.5, expand, hexagon},
     {frameSetup, render}, Host::AfterEffectsLegacy, true, PF_Err_NONE, ""},
    {"legacy render without frame setup", Host::AfterEffectsLegacy, {6, 1, 2.5, expand, hexagon}, {render},
     Host::AfterEffectsLegacy, false, PF_Err_NONE, ""},
    {"legacy render, frame setup, render again", Host::AfterEffectsLegacy, {6, 2, 1.5, expand, regular},
     {render, frameSetup, render}, Host::AfterEffectsLegacy, true, PF_Err_NONE, ""},
    {"Premiere Pro rendering twice", Host::PremierePro, {9, 3, 2.0, repeat, regular}, {frameSetup, render, render},
     Host::PremierePro, true, PF_Err_NONE, ""},
};

TEST(CommandOrder, EachGivesTheSameFrameAsTheHostsOwnSequenceOrSaysWhatIsMissing) {
    for (const Order& o : orders) {
        SCOPED_TRACE(o.what);
        const cv::Mat input = randomFrame({23, 17}, CV_8U, channelOrder(o.host), false, 7);
        RenderRequest r;
        r.host = o.host;
        r.params = o.params;
        r.behaviour.commands = o.commands;
        const RenderResult result = shippedEmulator().render(input, r);
        EXPECT_TRUE(result.guardsIntact);
        EXPECT_TRUE(result.ledger.clean()) << result.ledger.describe();
        if (o.error != PF_Err_NONE) {
            EXPECT_EQ(result.error, o.error);
            EXPECT_NE(result.message.find(o.message), std::string::npos) << result.message;
            EXPECT_TRUE(result.image.empty());
            continue;
        }
        ASSERT_EQ(result.error, PF_Err_NONE) << result.message;
        RenderRequest own;
        own.host = o.sameAs;
        own.params = o.params;
        own.behaviour.enlargeOutput = o.enlarged;
        const RenderResult expected = shippedEmulator().render(input, own);
        ASSERT_EQ(expected.error, PF_Err_NONE) << expected.message;
        EXPECT_EQ(result.origin, expected.origin);
        EXPECT_EQ(firstDifference(result.image, expected.image), "equal");
    }
}

}  // namespace
