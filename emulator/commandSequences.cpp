// The command sequences of the emulated hosts: setup before the first render, and the
// render sequences of After Effects (legacy and smart) and of a request's own script.
#include <optional>
#include <string>

#include "emulatorDetail.h"

namespace quobrel::emulator::detail {

namespace {

// True when no pixel's alpha is below full: 255 for 8-bit, 32768 for 16-bit and 1.0 for float. The
// scan stops at the first lower alpha, and an empty image counts as opaque.
bool opaque(const cv::Mat& image, ChannelOrder order) {
    const int alpha = order == ChannelOrder::ARGB ? 0 : 3;
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            switch (image.depth()) {
                case CV_8U: if (image.ptr<cv::Vec4b>(y)[x][alpha] != 255) return false; break;
                case CV_16U: if (image.ptr<cv::Vec4w>(y)[x][alpha] < 32768) return false; break;
                default: if (image.ptr<cv::Vec4f>(y)[x][alpha] < 1.0f) return false; break;
            }
        }
    }
    return true;
}

}  // namespace

void ensureSetUp(Emulator& emulator, Emulator::State& st, Host host, const std::string& language) {
    // Held through both setups, so threads rendering at once do not repeat them. Global setup runs
    // once per host and parameter setup once per host and language, in that order. A key is
    // entered only after success, so a failed setup is tried again by the next call.
    std::lock_guard<std::mutex> lock(st.setupLock);
    RenderRequest request;
    request.host = host;
    request.language = language;
    if (!st.globallySetUp.count(host)) {
        const GlobalSetupResult r = emulator.globalSetup(request);
        if (r.error != PF_Err_NONE) throw ModuleError(st.path + ": global setup failed: " + r.message);
        st.globallySetUp.insert(host);
    }
    if (!st.paramsSetUp.count({host, language})) {
        const ParamsSetupResult r = emulator.paramsSetup(request);
        if (r.error != PF_Err_NONE) throw ModuleError(st.path + ": parameter setup failed: " + r.message);
        st.paramsSetUp.insert({host, language});
    }
}

// Sends frame setup, render and frame setdown in turn. A failed frame setup ends the sequence
// before an output exists, and a failed render skips the setdown.
void renderLegacy(Emulator::State& st, Session& s, const cv::Mat& input, RenderResult& result) {
    const RenderRequest& r = s.request;
    const int depth = depthOf(input);
    std::optional<GuardedWorld> storedLayer;
    const bool bottomUp = installLayer(s, input, storedLayer);

    PF_Err err = send(st, s, PF_Cmd_FRAME_SETUP, s.defPointers.data(), nullptr, nullptr);
    if (err != PF_Err_NONE) return finish(s, err, result);
    const bool enlarged = r.behaviour.enlargeOutput;
    // Created after frame setup because an enlarged output takes its size and origin from what the
    // effect wrote into s.out.
    GuardedWorld output(enlarged ? s.out->width : input.cols, enlarged ? s.out->height : input.rows, depth, bottomUp,
                        &st.outputs, r.behaviour.markUnwrittenPixels);
    result.origin = enlarged ? cv::Point(s.out->origin.h, s.out->origin.v) : cv::Point(0, 0);
    s.output = &output;
    s.worldDepths[&output.world()] = depth;
    err = send(st, s, PF_Cmd_RENDER, s.defPointers.data(), &output.world(), nullptr);
    result.rendered = true;
    if (err == PF_Err_NONE) err = send(st, s, PF_Cmd_FRAME_SETDOWN, s.defPointers.data(), nullptr, nullptr);
    // Checked whatever the render returned, so a write outside the picture is still reported when
    // the command failed. The image is kept only if the setdown succeeded too.
    result.guardsIntact = output.guardsIntact();
    if (err == PF_Err_NONE) result.image = output.picture();
    finish(s, err, result);
}

// Runs pre-render, sizes the output from its answer, then sends the smart render. Each path after
// the pre-render disposes of its data before finish() counts what is still held.
void renderSmart(Emulator::State& st, Session& s, const cv::Mat& input, RenderResult& result) {
    const RenderRequest& r = s.request;
    const int depth = depthOf(input);
    PF_EffectWorld layer = layerWorld(input);
    s.layer = &layer;
    s.worldDepths[s.layer] = depth;
    // The request's own value wins; without one, solidity is measured from the pixels.
    s.layerSolid = r.behaviour.solid.value_or(opaque(input, ChannelOrder::ARGB));

    PreRenderRecords pre(r, input);
    PF_Err err = sendPreRender(st, s, pre);
    if (err != PF_Err_NONE) {
        // The effect may have left data behind even though it returned an error.
        disposePreRenderData(s, pre.output);
        return finish(s, err, result);
    }

    // The host sizes the output from the answer.
    const PF_LRect world = smartOutputRect(r, pre);
    if (isEmpty(world)) {  // nothing to render: the host does not ask
        disposePreRenderData(s, pre.output);
        return finish(s, err, result);
    }
    GuardedWorld output(world.right - world.left, world.bottom - world.top, depth, false, &st.outputs,
                        r.behaviour.markUnwrittenPixels);
    s.output = &output;
    s.worldDepths[&output.world()] = depth;
    // The layer's corner inside the output picture: a world starting at -5, -3 puts it at 5, 3.
    result.origin = cv::Point(-world.left, -world.top);

    err = sendSmartRender(st, s, pre);
    result.rendered = true;
    // Only now, since the smart render was given this data.
    disposePreRenderData(s, pre.output);
    result.guardsIntact = output.guardsIntact();
    if (err == PF_Err_NONE) result.image = output.picture();
    finish(s, err, result);
}

// The request's own command order (HostBehaviour::commands). Each render gets a fresh
// output world, sized as the host sizes it from what it holds at that moment.
void renderScripted(Emulator::State& st, Session& s, const cv::Mat& input, RenderResult& result) {
    const RenderRequest& r = s.request;
    const int depth = depthOf(input);
    std::optional<GuardedWorld> storedLayer;
    const bool bottomUp = installLayer(s, input, storedLayer);
    s.layerSolid = r.behaviour.solid.value_or(opaque(input, channelOrder(r.host)));

    PreRenderRecords pre(r, input);
    // Lets a script send a smart render with no pre-render before it; the output then takes the
    // input's size.
    bool preRendered = false;
    std::optional<GuardedWorld> output;
    const auto newOutput = [&](int width, int height, bool turned) -> GuardedWorld& {
        // The old world's guards are read before it is destroyed, and the verdicts are combined
        // with "and", so damage in the first of several renders is not hidden by a later intact
        // one.
        if (output) result.guardsIntact = result.guardsIntact && output->guardsIntact();
        output.reset();  // back to the pool first, as a host reuses its frame buffers
        output.emplace(width, height, depth, turned, &st.outputs, r.behaviour.markUnwrittenPixels);
        s.output = &*output;
        s.worldDepths[&output->world()] = depth;
        return *output;
    };

    PF_Err err = PF_Err_NONE;
    // Stops at the first error. The state carries over between commands, so a render uses the size
    // left by the latest frame setup, and a second render without a new setup uses it again.
    for (const PF_Cmd cmd : r.behaviour.commands) {
        if (cmd == PF_Cmd_RENDER) {
            const bool enlarged = r.behaviour.enlargeOutput;
            const int width = enlarged ? s.out->width : input.cols, height = enlarged ? s.out->height : input.rows;
            // A negative size cannot be allocated, so it is recorded as a violation and ends the
            // script before the render is sent.
            if (width < 0 || height < 0) {
                s.violation("frame setup answered a size of " + std::to_string(width) + " x " + std::to_string(height));
                err = PF_Err_INTERNAL_STRUCT_DAMAGED;
                break;
            }
            GuardedWorld& world = newOutput(width, height, bottomUp);
            result.origin = enlarged ? cv::Point(s.out->origin.h, s.out->origin.v) : cv::Point(0, 0);
            err = send(st, s, PF_Cmd_RENDER, s.defPointers.data(), &world.world(), nullptr);
            result.rendered = true;
            if (err == PF_Err_NONE) result.image = world.picture();
        } else if (cmd == PF_Cmd_SMART_PRE_RENDER) {
            // Pre-rendering again overwrites the record, so the earlier data is released first,
            // while its pointer and delete function are still known.
            disposePreRenderData(s, pre.output);
            pre.output = PF_PreRenderOutput{};
            err = sendPreRender(st, s, pre);
            preRendered = true;
        } else if (cmd == PF_Cmd_SMART_RENDER) {
            const PF_LRect world = preRendered ? smartOutputRect(r, pre) : PF_LRect{0, 0, input.cols, input.rows};
            // err is still PF_Err_NONE here, since an error would have ended the loop, so skipping
            // the check below loses nothing.
            if (isEmpty(world)) continue;  // nothing to render: the host does not ask
            GuardedWorld& out = newOutput(world.right - world.left, world.bottom - world.top, false);
            result.origin = cv::Point(-world.left, -world.top);
            err = sendSmartRender(st, s, pre);
            result.rendered = true;
            if (err == PF_Err_NONE) result.image = out.picture();
        } else {
            // Other commands get the parameters but no output world and no extra record.
            err = send(st, s, cmd, s.defPointers.data(), nullptr, nullptr);
        }
        if (err != PF_Err_NONE) break;
    }
    // Covers scripts that end after a pre-render or break off on an error; the data is kept until
    // here because several smart renders may use one pre-render.
    disposePreRenderData(s, pre.output);
    if (output) result.guardsIntact = result.guardsIntact && output->guardsIntact();
    // An earlier render's picture is dropped when a later command fails: a good render followed by
    // a failing setdown gives no image, as in renderLegacy.
    if (err != PF_Err_NONE) result.image = cv::Mat();
    finish(s, err, result);
}

}  // namespace quobrel::emulator::detail
