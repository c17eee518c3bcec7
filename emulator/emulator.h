#pragma once
// A host for the effect module on this platform: it loads the module as After Effects
// and Premiere Pro would, reads its PiPL, and runs their command sequences with host
// behaviour and failures as parameters, so that tests (and the command-line tool) can
// drive the real module end to end.
//
//   Emulator emulator("build/bin/quobrel.so");
//   RenderRequest request{.host = Host::PremierePro, .params = {.radius = 20, .edge = 2}};
//   RenderResult result = emulator.render(frame, request);  // frame: CV_8UC4 BGRA
//
// Images are cv::Mat with four channels in the host's memory order (ARGB for After
// Effects, BGRA for Premiere Pro; see channelOrder): CV_8UC4, CV_16UC4 with values
// 0 to 32768, or CV_32FC4. A request the emulated host could not make (a float frame
// on the After Effects legacy path, for instance) throws std::invalid_argument; what the
// module answers, errors included, comes back in the result.
//
// One Emulator may run several requests at once from different threads.

#include <functional>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostSdk.h"
#include "moduleError.h"
#include "piplReader.h"

namespace quobrel::emulator {

enum class Host {
    AfterEffects,        // smart render: SMART_PRE_RENDER, then SMART_RENDER
    AfterEffectsLegacy,  // FRAME_SETUP, then RENDER into the enlarged output
    PremierePro,         // FRAME_SETUP, then RENDER on BGRA_4444 worlds
};

enum class ChannelOrder { ARGB, BGRA };
ChannelOrder channelOrder(Host host);
const char* hostName(Host host);

// The parameters as the user sees and types them.
struct EffectParams {
    double radius = 0;  // pixels of the full-resolution layer
    int gainType = 1;   // 1 Exp, 2 Gamma, 3 Glow (Shine Only), 4 Glow
    double gain = 2.5;
    int edge = 1;       // 1 Auto, 2 Expand, 3 Repeat, 4 Mirror, 5 Tile, 6 None
    int shape = 2;      // 1 Hexagon, 2 Regular Hexagon
};

// The value a fixed slider holds for a typed value.
PF_Fixed toFixed(double value);

// The resolution factor, the same horizontally and vertically; the input image is the
// layer at that resolution.
struct Downsample {
    A_long num = 1;
    A_u_long den = 1;
};

enum class LockFailure { None, PreRender, SmartRender };

// The host callbacks the emulator offers the module, each of which a CallbackFault can
// make fail. The ANSI callbacks (sprintf, strcpy) are not among them: they have no
// failure to report.
enum class Callback {
    AddParam, CheckoutParam, CheckinParam,                       // in_data->inter
    Copy,                                                        // in_data->utils
    CheckoutLayer,                                               // smart pre-render
    CheckoutLayerPixels, CheckoutOutput, CheckinLayerPixels,     // smart render
    AcquireSuite, ReleaseSuite,                                  // the basic suite
    NewHandle, LockHandle, GetHandleSize,                        // the handle suite
    WorldPixelFormat,                                            // the world suite's PF_GetPixelFormat
    AddSupportedPixelFormat, ClearSupportedPixelFormats, PremierePixelFormat,  // the pixel format suite
    AppGetLanguage,                                              // the application suite
};
// Every Callback, in the order above.
const std::vector<Callback>& allCallbacks();
const char* callbackName(Callback callback);  // its SDK name, "checkout_layer_pixels"

// One callback failing: its call-th call in the command sequence (1-based, counted over
// all its calls), or every call when 0. A callback that returns an error code (PF_Err,
// or SPErr for the basic suite) returns `error`; host_new_handle and host_lock_handle
// return nothing, host_get_handle_size 0. A failing check-in or ReleaseSuite still does
// what it was asked: the host takes the parameter, layer or suite back all the same.
// The disposal of pre-render's data, which the host calls on its own, never fails.
struct CallbackFault {
    Callback callback = Callback::CheckoutLayerPixels;
    int call = 0;
    PF_Err error = PF_Interrupt_CANCEL;
};
enum class CopyThrows { None, BadAlloc, RuntimeError };

// Host failures to inject. A failing callback returns `error`.
struct Faults {
    std::string unavailableSuite;    // AcquireSuite of this name fails
    int addParamFailsAt = 0;         // the n-th add_param call (1-based) fails
    int checkoutParamFailsAt = 0;    // checkout_param of this parameter index fails
    bool checkoutLayerFails = false;       // pre-render's input checkout
    bool checkoutLayerPixelsFails = false;
    bool checkoutOutputFails = false;
    bool checkinLayerPixelsFails = false;
    bool getPixelFormatFails = false;      // the world suite's PF_GetPixelFormat
    bool noHandle = false;                 // host_new_handle returns none
    LockFailure lockFails = LockFailure::None;  // host_lock_handle returns nothing
    bool noInputWorld = false;             // checkout_layer_pixels succeeds without a world
    bool copyFails = false;                // utils->copy returns `error`
    CopyThrows copyThrows = CopyThrows::None;  // utils->copy throws (an allocator failing inside the host)
    PF_Err error = PF_Err_INVALID_CALLBACK;
    std::vector<CallbackFault> failingCallbacks;  // beside the fields above, each with its own error
};

// How the emulated host behaves where hosts differ.
struct HostBehaviour {
    // Smart path: the rectangle asked of the effect (layer coordinates at the current
    // resolution); the whole layer when absent.
    std::optional<PF_LRect> outputRequest;
    // Smart path: an output world as large as the result rectangle when the effect says
    // it returns extra pixels; otherwise the result rectangle clipped to the request.
    bool honourExtraPixels = true;
    // Legacy path: an output world of the size frame setup answers, or the layer's.
    bool enlargeOutput = true;
    // Where an earlier effect has moved the layer (pre_effect_source_origin).
    PF_Point sourceOrigin{};
    // Premiere Pro: both worlds stored bottom-up (negative row bytes).
    bool bottomUp = false;
    // The input's solid flag at checkout; by default, whether every alpha is the maximum.
    std::optional<bool> solid;
    // Premiere Pro: the pixel format the worlds claim instead of their own.
    std::optional<PrPixelFormat> pixelFormat;
    // Output pixels start out holding a byte pattern, so that any pixel the effect leaves
    // unwritten shows; without it they hold what the host's reused buffer held.
    bool markUnwrittenPixels = true;
    // Runs inside the host's copy callback, on the rendering thread.
    std::function<void()> onHostCopy;
    // The frame's commands in the order the host sends them; empty for the host's own
    // sequence. Any order and any command code may be given, repeats included. The host
    // keeps what it keeps between commands (the output size frame setup answered,
    // pre-render's rectangles and handle); a render sent before the command that fills
    // them gets what the host holds then: a world of the layer's size, no handle. The
    // sequence ends at the first error; `image` is the last render's output.
    std::vector<PF_Cmd> commands;
};

struct RenderRequest {
    Host host = Host::AfterEffects;
    EffectParams params;
    Downsample downsample;
    std::string language = "en_US";  // the After Effects language tag
    HostBehaviour behaviour;
    Faults faults;
};

// What the host saw the module leave behind after a command sequence: outstanding
// handles, locks, parameter and layer checkouts and suites, and misuse of the host's
// callbacks.
struct Ledger {
    int handles = 0, locks = 0, params = 0, layers = 0, suites = 0;
    std::vector<std::string> violations;
    bool clean() const;
    std::string describe() const;
};

struct Outcome {
    PF_Err error = PF_Err_NONE;
    std::string message;         // return_msg
    bool showsMessage = false;   // PF_OutFlag_DISPLAY_ERROR_MESSAGE
    Ledger ledger;
    std::map<std::string, int> suitesAcquired;  // by name, successful acquisitions
    // The callback calls an injected failure (Faults) made fail, and the codes they
    // returned, in order, for those that return one.
    int injectedFailures = 0;
    std::vector<PF_Err> injectedErrors;
};

struct GlobalSetupResult : Outcome {
    A_u_long version = 0;
    PF_OutFlags outFlags = 0;
    PF_OutFlags2 outFlags2 = 0;
    std::vector<PrPixelFormat> pixelFormats;  // as declared, in order
    int formatClears = 0;
};

struct RegisteredParam {
    PF_ParamDef def;      // as added (its popup names pointer is not to be used)
    std::string choices;  // a popup's choice list
};

struct ParamsSetupResult : Outcome {
    A_long numParams = 0;
    PF_OutFlags outFlags = 0;
    std::vector<RegisteredParam> params;
};

struct FrameSetupResult : Outcome {
    A_long width = 0, height = 0;
    PF_Point origin{};
};

struct PreRenderResult : Outcome {
    PF_LRect resultRect{}, maxResultRect{};
    bool solid = false;
    PF_RenderOutputFlags flags = 0;
    bool preRenderData = false;  // a handle was handed over
};

struct RenderResult : Outcome {
    cv::Mat image;       // the output world, in picture order; empty when nothing rendered
    cv::Point origin;    // where the input's pixel (0, 0) lies in image
    bool guardsIntact = true;  // nothing written around the output world
    int hostCopies = 0;        // utils->copy calls
    bool rendered = false;     // the render command was sent
};

struct CommandResult : Outcome {
    bool recordsUntouched = true;  // in_data, out_data, params, output, extra
    int callbacks = 0;             // host callbacks the module called
};

class Emulator {
public:
    // Loads the module, reads its PiPL, resolves the entry point the PiPL names and runs
    // After Effects' global setup, refusing the module (ModuleError) when its answer
    // differs from the PiPL's 'eGLO' or 'eGL2'.
    explicit Emulator(const std::string& modulePath);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    const std::string& modulePath() const;
    const Pipl& pipl() const;

    Outcome about(Host host);
    GlobalSetupResult globalSetup(const RenderRequest& request);
    ParamsSetupResult paramsSetup(const RenderRequest& request);
    FrameSetupResult frameSetup(cv::Size layer, const RenderRequest& request);
    // The layer's pixels do not matter here, only its size and solid flag.
    PreRenderResult preRender(cv::Size layer, bool solid, const RenderRequest& request);
    // The host's whole sequence for one frame (or the request's own commands). Global and
    // parameter setup of the host run once per Emulator, without the request's faults.
    RenderResult render(const cv::Mat& input, const RenderRequest& request);
    // Sends any command code with records filled with a byte pattern and tells whether
    // the module changed any of them.
    CommandResult command(PF_Cmd cmd, Host host);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace quobrel::emulator
