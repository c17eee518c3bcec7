// Every way a render can fail, through the module: each returns its code with the
// message set, writes nothing outside the output, and leaves nothing checked out,
// locked or allocated; and no exception crosses the entry point.
#include <gtest/gtest.h>

#include <functional>

#include "emulator.h"
#include "support/moduleHarness.h"

namespace {

using namespace quobrel::emulator;
using quobrel::moduletest::randomFrame;
using quobrel::moduletest::shippedEmulator;

// Rows that expect this value require the callback's own error to reach the caller unchanged. Rows
// with another code name the one the module must give instead.
constexpr PF_Err failing = PF_Err_INVALID_CALLBACK;  // what the emulator's failing callbacks return

// One fault and the answer it must produce. The test applies `arrange` to a request that already
// holds working settings, so a row changes only what its failure needs.
struct FailureCase {
    const char* what;
    Host host;
    // Runs after the host and the parameters are set. It should leave `host` alone, because the
    // input frame has by then been drawn in the channel order of the row's `host`.
    std::function<void(RenderRequest&)> arrange;
    PF_Err error;
    // Matched as a substring. "Edge 7 " ends in a space so that a message about Edge 70 would not
    // pass for it.
    const char* message;  // part of return_msg
};

// For the rows whose fault sits in the host's copy: with nothing to blur, the render gets its
// pixels through that callback, and so meets the fault.
void radiusZero(RenderRequest& r) { r.params.radius = 0; }

// A row is independent of its neighbours, since each gets a fresh request. In the row with the
// undeclared pixel format the four characters are packed from the low byte up: 'A' is 0x41, 'R'
// 0x52, 'G' 0x47 and 'B' 0x42, which makes 0x42475241, and the message must spell them in that
// same low-to-high order.
const FailureCase failures[] = {
    // Smart render (and its pre-render)
    {"handle suite", Host::AfterEffects, [](RenderRequest& r) { r.faults.unavailableSuite = kPFHandleSuite; }, 13,
     "Not able to acquire AEFX Suite."},
    {"world suite, the input checked in all the same", Host::AfterEffects,
     [](RenderRequest& r) { r.faults.unavailableSuite = kPFWorldSuite; }, 13, "Not able to acquire AEFX Suite."},
    {"no handle", Host::AfterEffects, [](RenderRequest& r) { r.faults.noHandle = true; }, PF_Err_OUT_OF_MEMORY, "could not allocate"},
    {"pre-render lock", Host::AfterEffects, [](RenderRequest& r) { r.faults.lockFails = LockFailure::PreRender; },
     PF_Err_OUT_OF_MEMORY, "could not lock"},
    {"smart render lock", Host::AfterEffects, [](RenderRequest& r) { r.faults.lockFails = LockFailure::SmartRender; },
     PF_Err_BAD_CALLBACK_PARAM, "no usable settings"},
    {"parameter checkout", Host::AfterEffects, [](RenderRequest& r) { r.faults.checkoutParamFailsAt = 3; }, failing, "parameter 3"},
    {"layer checkout", Host::AfterEffects, [](RenderRequest& r) { r.faults.checkoutLayerFails = true; }, failing, "input layer"},
    {"layer pixels", Host::AfterEffects, [](RenderRequest& r) { r.faults.checkoutLayerPixelsFails = true; }, failing,
     "checkout_layer_pixels"},
    {"output checkout", Host::AfterEffects, [](RenderRequest& r) { r.faults.checkoutOutputFails = true; }, failing, "checkout_output"},
    {"pixel format", Host::AfterEffects, [](RenderRequest& r) { r.faults.getPixelFormatFails = true; }, failing, "PF_GetPixelFormat"},
    {"input check-in", Host::AfterEffects, [](RenderRequest& r) { r.faults.checkinLayerPixelsFails = true; }, failing,
     "checkin_layer_pixels"},
    {"Edge beyond its popup, smart", Host::AfterEffects, [](RenderRequest& r) { r.params.edge = 7; }, PF_Err_BAD_CALLBACK_PARAM, "Edge 7 "},
    {"Gain Type beyond its popup, smart", Host::AfterEffects, [](RenderRequest& r) { r.params.gainType = 0; },
     PF_Err_BAD_CALLBACK_PARAM, "Gain Type 0 "},
    // Legacy render
    {"Edge beyond its popup, legacy", Host::AfterEffectsLegacy, [](RenderRequest& r) { r.params.edge = 0; },
     PF_Err_BAD_CALLBACK_PARAM, "Edge 0 "},
    {"Gain Type beyond its popup, Premiere", Host::PremierePro, [](RenderRequest& r) { r.params.gainType = 5; },
     PF_Err_BAD_CALLBACK_PARAM, "Gain Type 5 "},
    {"host copy fails", Host::AfterEffectsLegacy, [](RenderRequest& r) { radiusZero(r); r.faults.copyFails = true; }, failing, "copy"},
    // Premiere Pro
    {"pixel format suite", Host::PremierePro, [](RenderRequest& r) { r.faults.unavailableSuite = kPFPixelFormatSuite; }, 13,
     "Not able to acquire AEFX Suite."},
    {"a pixel format never declared", Host::PremierePro,
     [](RenderRequest& r) { r.behaviour.pixelFormat = PrPixelFormat('A' | 'R' << 8 | 'G' << 16 | 'B' << 24); },
     PF_Err_BAD_CALLBACK_PARAM, "0x42475241 ('ARGB')"},
    // Exceptions from inside a command
    {"allocation failure", Host::PremierePro, [](RenderRequest& r) { radiusZero(r); r.faults.copyThrows = CopyThrows::BadAlloc; },
     PF_Err_OUT_OF_MEMORY, "not enough memory"},
    {"any other exception", Host::AfterEffects,
     [](RenderRequest& r) { radiusZero(r); r.faults.copyThrows = CopyThrows::RuntimeError; }, PF_Err_INTERNAL_STRUCT_DAMAGED,
     "internal error (the host's copy failed)"},
};

// The checks are EXPECTs and not ASSERTs, so a row that goes wrong does not hide the results of
// the rows after it.
TEST(RenderFailures, EachReturnsItsCodeWithTheMessageAndLeavesNothingBehind) {
    for (const FailureCase& c : failures) {
        // The rows share the same source lines, so this name is what tells which of them failed.
        SCOPED_TRACE(c.what);
        const cv::Mat input = randomFrame({21, 13}, CV_8U, channelOrder(c.host), false, 1);
        RenderRequest r;
        r.host = c.host;
        r.params = {4, 1, 2.5, 2, 1};
        // Must follow the two assignments above: assigning `params` afterwards would undo the
        // radius, Edge or Gain Type that the row has just set.
        c.arrange(r);
        const RenderResult result = shippedEmulator().render(input, r);
        EXPECT_EQ(result.error, c.error);
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
        EXPECT_TRUE(result.showsMessage);
        // A failed render must not hand back a picture, not even a partly drawn one.
        EXPECT_TRUE(result.image.empty());
        // Checked on failures too, since a render may already have started writing when its fault
        // strikes.
        EXPECT_TRUE(result.guardsIntact);
        // On a mismatch the description lists what the emulator still counts as held.
        EXPECT_TRUE(result.ledger.clean()) << result.ledger.describe();
    }
}

}  // namespace
