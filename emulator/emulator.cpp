// The public face of the emulated hosts: the Emulator's commands and the names and
// values the header declares. The command sequences, the records they send and the
// host callbacks live in the files named in emulatorDetail.h.
#include "emulator.h"

#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "emulatorDetail.h"

namespace quobrel::emulator {

using namespace detail;

// Both After Effects hosts fall to ARGB, as would a host added to the enum without a change here.
ChannelOrder channelOrder(Host host) { return host == Host::PremierePro ? ChannelOrder::BGRA : ChannelOrder::ARGB; }

const char* hostName(Host host) {
    switch (host) {
        case Host::AfterEffects: return "AfterEffects";
        case Host::AfterEffectsLegacy: return "AfterEffectsLegacy";
        case Host::PremierePro: return "PremierePro";
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new host has no name.
    return "?";
}

PF_Fixed toFixed(double value) { return static_cast<PF_Fixed>(std::llround(value * 65536.0)); }

// Built on the first call, which is thread-safe for a local static, and the reference stays valid
// until the program exits. The list is kept by hand: a new Callback must be added here as well as
// to callbackName, and the compiler will not notice if it is left out here.
const std::vector<Callback>& allCallbacks() {
    static const std::vector<Callback> all{
        Callback::AddParam,         Callback::CheckoutParam,       Callback::CheckinParam,
        Callback::Copy,             Callback::CheckoutLayer,       Callback::CheckoutLayerPixels,
        Callback::CheckoutOutput,   Callback::CheckinLayerPixels,  Callback::AcquireSuite,
        Callback::ReleaseSuite,     Callback::NewHandle,           Callback::LockHandle,
        Callback::GetHandleSize,    Callback::WorldPixelFormat,    Callback::AddSupportedPixelFormat,
        Callback::ClearSupportedPixelFormats, Callback::PremierePixelFormat, Callback::AppGetLanguage};
    return all;
}

const char* callbackName(Callback callback) {
    switch (callback) {
        case Callback::AddParam: return "add_param";
        case Callback::CheckoutParam: return "checkout_param";
        case Callback::CheckinParam: return "checkin_param";
        case Callback::Copy: return "copy";
        case Callback::CheckoutLayer: return "checkout_layer";
        case Callback::CheckoutLayerPixels: return "checkout_layer_pixels";
        case Callback::CheckoutOutput: return "checkout_output";
        case Callback::CheckinLayerPixels: return "checkin_layer_pixels";
        case Callback::AcquireSuite: return "AcquireSuite";
        case Callback::ReleaseSuite: return "ReleaseSuite";
        case Callback::NewHandle: return "host_new_handle";
        case Callback::LockHandle: return "host_lock_handle";
        case Callback::GetHandleSize: return "host_get_handle_size";
        case Callback::WorldPixelFormat: return "PF_GetPixelFormat";
        case Callback::AddSupportedPixelFormat: return "AddSupportedPixelFormat";
        case Callback::ClearSupportedPixelFormats: return "ClearSupportedPixelFormats";
        case Callback::PremierePixelFormat: return "GetPixelFormat";
        case Callback::AppGetLanguage: return "PF_AppGetLanguage";
    }
    return "?";
}

// Compares with zero rather than testing for a positive count, so a negative balance is as unclean
// as a leak.
bool Ledger::clean() const { return handles == 0 && locks == 0 && params == 0 && layers == 0 && suites == 0 && violations.empty(); }

// Gives one line with the counts first, zeros included, then each violation after a semicolon:
// "handles 1, locks 0, params 0, layers 0, suites 0; ...".
std::string Ledger::describe() const {
    std::ostringstream s;
    s << "handles " << handles << ", locks " << locks << ", params " << params << ", layers " << layers << ", suites "
      << suites;
    for (const std::string& v : violations) s << "; " << v;
    return s.str();
}

const std::string& Emulator::modulePath() const { return state_->path; }
const Pipl& Emulator::pipl() const { return state_->pipl; }

// Shows the pattern of the single-command methods: open a Session, prepare its records, send the
// command, and let finish fill the outcome. The request is a named local because the Session holds
// only a reference to it.
Outcome Emulator::about(Host host) {
    RenderRequest request;
    request.host = host;
    Session s(request);
    prepare(s, {0, 0});
    Outcome o;
    finish(s, send(*state_, s, PF_Cmd_ABOUT, nullptr, nullptr, nullptr), o);
    return o;
}

GlobalSetupResult Emulator::globalSetup(const RenderRequest& request) {
    Session s(request);
    prepare(s, {0, 0});
    GlobalSetupResult r;
    finish(s, send(*state_, s, PF_Cmd_GLOBAL_SETUP, nullptr, nullptr, nullptr), r);
    // The answer is read from the session's own out_data and must be copied before the session
    // ends with this scope. It is copied whatever the error, so after a failure these fields show
    // what out_data held then.
    r.version = s.out->my_version;
    r.outFlags = s.out->out_flags;
    r.outFlags2 = s.out->out_flags2;
    r.pixelFormats = s.formats;
    r.formatClears = s.formatClears;
    return r;
}

ParamsSetupResult Emulator::paramsSetup(const RenderRequest& request) {
    Session s(request);
    prepare(s, {0, 0});
    ParamsSetupResult r;
    finish(s, send(*state_, s, PF_Cmd_PARAMS_SETUP, nullptr, nullptr, nullptr), r);
    r.numParams = s.out->num_params;
    r.outFlags = s.out->out_flags;
    // Copied out because the registered list belongs to the session, which is gone once this
    // returns.
    r.params = s.registered;
    return r;
}

FrameSetupResult Emulator::frameSetup(cv::Size layer, const RenderRequest& request) {
    Session s(request);
    prepare(s, layer);
    // The layer parameter gets a world with a size but no pixels: its data pointer stays null,
    // since only the dimensions are given for this command.
    PF_EffectWorld input{};
    input.width = layer.width;
    input.height = layer.height;
    s.defs[0].u.ld = input;
    // Preset to the layer's size, so an effect that leaves these fields alone answers "no change":
    // for a 100 by 50 layer the result is then 100 by 50.
    s.out->width = layer.width;
    s.out->height = layer.height;
    FrameSetupResult r;
    finish(s, send(*state_, s, PF_Cmd_FRAME_SETUP, s.defPointers.data(), nullptr, nullptr), r);
    r.width = s.out->width;
    r.height = s.out->height;
    r.origin = s.out->origin;
    return r;
}

PreRenderResult Emulator::preRender(cv::Size layer, bool solid, const RenderRequest& request) {
    Session s(request);
    prepare(s, layer);
    // A solid flag set in the request's behaviour overrides the caller's argument.
    s.layerSolid = request.behaviour.solid.value_or(solid);
    // Only the layer's size comes here, not its depth, so pre-render is told of an 8-bit
    // layer whatever the caller will render.
    PreRenderRecords pre(request, layer, 8);
    const PF_Err err = sendPreRender(*state_, s, pre);
    PreRenderResult r;
    // Everything wanted from pre.output is copied before the disposal below, and the handle is
    // reduced to whether there was one, so the result never holds a pointer to freed data.
    r.resultRect = pre.output.result_rect;
    r.maxResultRect = pre.output.max_result_rect;
    r.solid = pre.output.solid != 0;
    r.flags = pre.output.flags;
    r.preRenderData = pre.output.pre_render_data != nullptr;
    // Runs even when pre-render returned an error, as a handle may have been set before it. It
    // comes before finish so that the outcome is filled after the handle has been dealt with.
    disposePreRenderData(s, pre.output);
    finish(s, err, r);
    return r;
}

RenderResult Emulator::render(const cv::Mat& input, const RenderRequest& request) {
    const int depth = depthOf(input);
    // Checked before any setup, so a refused request sends the module nothing. Premiere Pro also
    // takes the legacy path but may render float frames.
    if (request.host == Host::AfterEffectsLegacy && depth == 32) {
        throw std::invalid_argument("After Effects renders float frames through smart render only: use Host::AfterEffects");
    }
    // Setup comes before this frame's Session is opened, which keeps its commands out of the
    // frame's records and counts.
    ensureSetUp(*this, *state_, request.host, request.language);
    Session s(request);
    prepare(s, input.size());
    RenderResult result;
    // A command list in the request takes precedence over the host's own sequence, whichever host
    // it names.
    if (!request.behaviour.commands.empty()) renderScripted(*state_, s, input, result);
    else if (request.host == Host::AfterEffects) renderSmart(*state_, s, input, result);
    else renderLegacy(*state_, s, input, result);
    result.hostCopies = s.hostCopies;
    return result;
}

CommandResult Emulator::command(PF_Cmd cmd, Host host) {
    RenderRequest request;
    request.host = host;
    Session s(request);
    prepare(s, {16, 16});
    constexpr unsigned char pattern = 0x5C;
    // Done after prepare, so the pattern replaces whatever prepare put in out_data. in_data is not
    // patterned and keeps its prepared contents, and the pointer array holds real addresses.
    std::memset(s.out.get(), pattern, sizeof(PF_OutData));
    std::array<PF_ParamDef, 6> defs;
    std::memset(defs.data(), pattern, sizeof defs);
    std::array<PF_ParamDef*, 6> pointers;
    for (int i = 0; i < 6; ++i) pointers[i] = &defs[i];
    PF_LayerDef output;
    std::memset(&output, pattern, sizeof output);
    std::array<unsigned char, 256> extra;
    extra.fill(pattern);

    // The snapshots must be taken after the last fill and before the send, or the emulator's own
    // writes would count as the module's.
    const PF_InData inBefore = s.in;
    const PF_OutData outBefore = *s.out;
    const auto defsBefore = defs;
    const auto pointersBefore = pointers;
    const PF_LayerDef outputBefore = output;
    const auto extraBefore = extra;

    CommandResult r;
    const PF_Err err = send(*state_, s, cmd, pointers.data(), &output, extra.data());
    // Compares raw bytes, so a write shows only if it changes a value. Pointers are compared as
    // addresses; what they point to is covered by the separate comparison of defs.
    const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    r.recordsUntouched = same(inBefore, s.in) && same(outBefore, *s.out) && same(defsBefore, defs) &&
                         same(pointersBefore, pointers) && same(outputBefore, output) && same(extraBefore, extra);
    r.callbacks = s.callbacks;
    // Called after the comparison, so nothing finish does to the session can affect
    // recordsUntouched.
    finish(s, err, r);
    return r;
}

}  // namespace quobrel::emulator
