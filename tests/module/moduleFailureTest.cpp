// Every way a render can fail, through the module: the module's own failures return
// their code with the message set, an error a host callback returned comes back as it
// came without one; either way nothing is written outside the output and nothing is
// left checked out, locked or allocated, and no exception crosses the entry point.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "emulator.h"
#include "support/moduleHarness.h"

namespace {

using namespace quobrel::emulator;
using quobrel::moduletest::randomFrame;
using quobrel::moduletest::shippedEmulator;

constexpr PF_Err failing = PF_Err_INVALID_CALLBACK;  // what the emulator's failing callbacks return

struct FailureCase {
    const char* what;
    Host host;
    std::function<void(RenderRequest&)> arrange;
    PF_Err error;
    const char* message;  // part of return_msg; none for the host's own code
};

void radiusZero(RenderRequest& r) { r.params.radius = 0; }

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
    {"parameter checkout", Host::AfterEffects, [](RenderRequest& r) { r.faults.checkoutParamFailsAt = 3; }, failing, nullptr},
    {"layer checkout", Host::AfterEffects, [](RenderRequest& r) { r.faults.checkoutLayerFails = true; }, failing, nullptr},
    {"layer pixels", Host::AfterEffects, [](RenderRequest& r) { r.faults.checkoutLayerPixelsFails = true; }, failing,
     nullptr},
    {"output checkout", Host::AfterEffects, [](RenderRequest& r) { r.faults.checkoutOutputFails = true; }, failing, nullptr},
    {"pixel format", Host::AfterEffects, [](RenderRequest& r) { r.faults.getPixelFormatFails = true; }, failing, nullptr},
    {"input check-in", Host::AfterEffects, [](RenderRequest& r) { r.faults.checkinLayerPixelsFails = true; }, failing,
     nullptr},
    {"Edge beyond its popup, smart", Host::AfterEffects, [](RenderRequest& r) { r.params.edge = 7; }, PF_Err_BAD_CALLBACK_PARAM, "Edge 7 "},
    {"Gain Type beyond its popup, smart", Host::AfterEffects, [](RenderRequest& r) { r.params.gainType = 0; },
     PF_Err_BAD_CALLBACK_PARAM, "Gain Type 0 "},
    // Legacy render
    {"Edge beyond its popup, legacy", Host::AfterEffectsLegacy, [](RenderRequest& r) { r.params.edge = 0; },
     PF_Err_BAD_CALLBACK_PARAM, "Edge 0 "},
    {"Gain Type beyond its popup, Premiere", Host::PremierePro, [](RenderRequest& r) { r.params.gainType = 5; },
     PF_Err_BAD_CALLBACK_PARAM, "Gain Type 5 "},
    {"host copy fails", Host::AfterEffectsLegacy, [](RenderRequest& r) { radiusZero(r); r.faults.copyFails = true; }, failing, nullptr},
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

TEST(RenderFailures, EachReturnsItsCodeWithItsMessageAndLeavesNothingBehind) {
    for (const FailureCase& c : failures) {
        SCOPED_TRACE(c.what);
        const cv::Mat input = randomFrame({21, 13}, CV_8U, channelOrder(c.host), false, 1);
        RenderRequest r;
        r.host = c.host;
        r.params = {4, 1, 2.5, 2, 1};
        c.arrange(r);
        const RenderResult result = shippedEmulator().render(input, r);
        EXPECT_EQ(result.error, c.error);
        if (c.message != nullptr) {
            EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
            EXPECT_TRUE(result.showsMessage);
        } else {
            EXPECT_EQ(result.message, "");
            EXPECT_FALSE(result.showsMessage);
        }
        EXPECT_TRUE(result.image.empty());
        EXPECT_TRUE(result.guardsIntact);
        EXPECT_TRUE(result.ledger.clean()) << result.ledger.describe();
    }
}

// ---- Every host callback failing, on every path that calls it ---------------------------

// How the module answers a callback that fails.
enum class Answer {
    HostCode,    // the callback's own code, no message and no display flag
    OwnMessage,  // a failure the module reports itself, with a message: the host gave it
                 // no code to pass on (no handle) or one of another kind (an SPErr)
    Unharmed,    // the command goes on: nothing depends on the call's result
};

struct PathRun {
    Outcome outcome;
    bool guardsIntact = true;
    bool producedImage = false;
};

struct HostPath {
    std::string name;
    std::function<PathRun(RenderRequest)> run;  // with the request's faults
    Answer refusedSuite;                         // AcquireSuite failing
    std::set<Callback> calls;                    // the failable callbacks the path makes
};

HostPath renderPath(std::string name, Host host, double radius, std::set<Callback> calls) {
    const auto run = [host, radius](RenderRequest r) {
        r.host = host;
        r.params = {radius, 1, 2.5, 2, 1};  // Expand; a Radius of 0 is the host's copy
        const cv::Mat input = randomFrame({21, 13}, CV_8U, channelOrder(host), false, 1);
        const RenderResult result = shippedEmulator().render(input, r);
        return PathRun{result, result.guardsIntact, !result.image.empty()};
    };
    return {std::move(name), run, Answer::OwnMessage, std::move(calls)};
}

HostPath setupPath(std::string name, Host host, bool params, Answer refusedSuite, std::set<Callback> calls) {
    const auto run = [host, params](RenderRequest r) {
        r.host = host;
        if (params) return PathRun{shippedEmulator().paramsSetup(r)};
        ::testing::internal::CaptureStderr();  // the line naming the kernel family
        PathRun run{shippedEmulator().globalSetup(r)};
        ::testing::internal::GetCapturedStderr();
        return run;
    };
    return {std::move(name), run, refusedSuite, std::move(calls)};
}

std::vector<HostPath> hostPaths() {
    using C = Callback;
    const std::set<C> smart{C::AcquireSuite,  C::ReleaseSuite,        C::NewHandle,      C::LockHandle,
                            C::CheckoutParam, C::CheckinParam,        C::CheckoutLayer,  C::CheckoutLayerPixels,
                            C::CheckoutOutput, C::WorldPixelFormat,   C::CheckinLayerPixels};
    const std::set<C> premiere{C::AcquireSuite, C::ReleaseSuite, C::PremierePixelFormat};
    const auto plusCopy = [](std::set<C> calls) {
        calls.insert(C::Copy);
        return calls;
    };
    return {
        renderPath("After Effects smart render", Host::AfterEffects, 4, smart),
        renderPath("After Effects smart render, host copy", Host::AfterEffects, 0, plusCopy(smart)),
        renderPath("After Effects legacy render", Host::AfterEffectsLegacy, 4, {}),
        renderPath("After Effects legacy render, host copy", Host::AfterEffectsLegacy, 0, {C::Copy}),
        renderPath("Premiere Pro render", Host::PremierePro, 4, premiere),
        renderPath("Premiere Pro render, host copy", Host::PremierePro, 0, plusCopy(premiere)),
        // Without the application suite the names stay English.
        setupPath("After Effects parameter setup", Host::AfterEffects, true, Answer::Unharmed,
                  {C::AcquireSuite, C::ReleaseSuite, C::AppGetLanguage, C::AddParam}),
        setupPath("Premiere Pro parameter setup", Host::PremierePro, true, Answer::OwnMessage, {C::AddParam}),
        setupPath("After Effects global setup", Host::AfterEffects, false, Answer::OwnMessage, {}),
        setupPath("Premiere Pro global setup", Host::PremierePro, false, Answer::OwnMessage,
                  {C::AcquireSuite, C::ReleaseSuite, C::ClearSupportedPixelFormats, C::AddSupportedPixelFormat}),
    };
}

Answer answerTo(Callback c, const HostPath& path) {
    switch (c) {
        case Callback::NewHandle:
        case Callback::LockHandle: return Answer::OwnMessage;
        case Callback::AcquireSuite: return path.refusedSuite;
        case Callback::ReleaseSuite:
        case Callback::GetHandleSize: return Answer::Unharmed;
        default: return Answer::HostCode;
    }
}

void expectAnswer(Answer answer, PF_Err injected, const PathRun& run) {
    const Outcome& o = run.outcome;
    switch (answer) {
        case Answer::HostCode:
            EXPECT_EQ(o.error, injected);
            EXPECT_EQ(o.message, "");
            EXPECT_FALSE(o.showsMessage);
            EXPECT_FALSE(run.producedImage);
            break;
        case Answer::OwnMessage:
            EXPECT_NE(o.error, PF_Err_NONE);
            EXPECT_NE(o.message, "");
            EXPECT_TRUE(o.showsMessage);
            EXPECT_FALSE(run.producedImage);
            break;
        case Answer::Unharmed:
            EXPECT_EQ(o.error, PF_Err_NONE) << o.message;
            EXPECT_FALSE(o.showsMessage);
            break;
    }
}

// Each call of each callback made to fail in turn (the first, the second and so on, up
// to the last the path makes), with an interrupt and with other host errors.
TEST(HostCallbackFailures, EachCallOnEachPathComesBackAsTheHostGaveIt) {
    const PF_Err codes[] = {PF_Interrupt_CANCEL, PF_Err_OUT_OF_MEMORY, PF_Err_INVALID_CALLBACK};
    for (const HostPath& path : hostPaths()) {
        for (const PF_Err code : codes) {
            std::set<Callback> reached;
            for (const Callback c : allCallbacks()) {
                for (int call = 1;; ++call) {
                    SCOPED_TRACE(path.name + ": " + callbackName(c) + " call " + std::to_string(call) + " returns " +
                                 std::to_string(code));
                    RenderRequest r;
                    r.faults.failingCallbacks = {{c, call, code}};
                    const PathRun run = path.run(r);
                    EXPECT_TRUE(run.guardsIntact);
                    EXPECT_TRUE(run.outcome.ledger.clean()) << run.outcome.ledger.describe();
                    if (run.outcome.injectedFailures == 0) {
                        // The path makes fewer calls: it runs as without a fault.
                        EXPECT_EQ(run.outcome.error, PF_Err_NONE) << run.outcome.message;
                        break;
                    }
                    reached.insert(c);
                    EXPECT_EQ(run.outcome.injectedFailures, 1);
                    expectAnswer(answerTo(c, path), code, run);
                    if (call == 100) {
                        ADD_FAILURE() << "more calls than any path makes";
                        break;
                    }
                }
            }
            EXPECT_EQ(reached, path.calls) << path.name;
        }
    }
}

}  // namespace
