// The records the host fills for each command, and their sending to the entry point.
#include <cstring>
#include <stdexcept>
#include <string>

#include "emulatorDetail.h"

namespace quobrel::emulator::detail {

namespace {

// param_type tells the effect which member of the union u to read, so the two are set together.
PF_ParamDef fixedParam(double value) {
    PF_ParamDef d{};
    d.param_type = PF_Param_FIX_SLIDER;
    d.u.fd.value = toFixed(value);
    return d;
}

PF_ParamDef popupParam(int value) {
    PF_ParamDef d{};
    d.param_type = PF_Param_POPUP;
    d.u.pd.value = value;
    return d;
}

}  // namespace

// Describes the image's pixels without copying them, so the image must outlive the record. The
// flags tell 16-bit from the rest but not 8-bit from float, which is why callers also enter the
// depth in worldDepths. rowbytes is the matrix's step, so padded rows work.
PF_EffectWorld layerWorld(const cv::Mat& image) {
    PF_EffectWorld w{};
    w.world_flags = image.depth() == CV_16U ? PF_WorldFlag_DEEP : 0;
    w.data = reinterpret_cast<PF_PixelPtr>(image.data);
    w.rowbytes = static_cast<A_long>(image.step);
    w.width = image.cols;
    w.height = image.rows;
    w.pix_aspect_ratio = {1, 1};
    return w;
}

// Fills the input record and the parameters that later commands read. A bad downsample factor
// throws before the session is changed. effect_ref and defPointers hold addresses of the session
// and its definitions, so the session must stay where it is while commands are sent.
void prepare(Session& s, cv::Size layer) {
    const RenderRequest& r = s.request;
    if (r.downsample.num <= 0 || r.downsample.den == 0) {
        throw std::invalid_argument("downsample " + std::to_string(r.downsample.num) + "/" +
                                    std::to_string(r.downsample.den) + ": give a positive factor such as 1/2");
    }
    PF_InData& in = s.in;
    in.inter = {checkoutParam, checkinParam, addParam};
    in.utils = &utilCallbacks;
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(&s);
    in.appl_id = r.host == Host::PremierePro ? fourCharCode("PrMr") : fourCharCode("FXTC");
    in.num_params = 6;
    in.current_time = 0;
    in.time_step = 1;
    in.time_scale = 24;
    // The full-resolution layer, of which `layer` is the downsampled image.
    const auto full = [&](int n) {
        // Rounds the division up, in 64 bits so that the product cannot overflow: 101 pixels at
        // 2/3 give (303 + 1) / 2 = 152, and at 1/2 they give 202.
        return static_cast<A_long>((std::int64_t{n} * r.downsample.den + r.downsample.num - 1) / r.downsample.num);
    };
    in.width = full(layer.width);
    in.height = full(layer.height);
    in.downsample_x = in.downsample_y = {r.downsample.num, r.downsample.den};
    in.pre_effect_source_origin_x = r.behaviour.sourceOrigin.h;
    in.pre_effect_source_origin_y = r.behaviour.sourceOrigin.v;
    in.pixel_aspect_ratio = {1, 1};
    in.pica_basicP = &basicSuite;
    s.layerSize = layer;

    const EffectParams& p = r.params;
    // The position in defs is the parameter's index, so this order and num_params have to change
    // together.
    s.defs[0] = PF_ParamDef{};
    s.defs[0].param_type = PF_Param_LAYER;
    s.defs[1] = fixedParam(p.radius);
    s.defs[2] = popupParam(p.gainType);
    s.defs[3] = fixedParam(p.gain);
    s.defs[4] = popupParam(p.edge);
    s.defs[5] = popupParam(p.shape);
    for (int i = 0; i < 6; ++i) s.defPointers[i] = &s.defs[i];
}

PF_Err send(Emulator::State& st, Session& s, PF_Cmd cmd, PF_ParamDef** params, PF_LayerDef* output, void* extra) {
    Active active(s);
    try {
        return st.entry(cmd, &s.in, s.out.get(), params, output, extra);
    } catch (...) {
        // An exception is recorded as a violation and becomes an error code, so callers handle it
        // like an error the effect returned.
        s.violation("an exception left the entry point");
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

void finish(Session& s, PF_Err err, Outcome& o) {
    o.error = err;
    // The message may fill its array with no terminating zero, so the length is bounded by the
    // array's size.
    o.message.assign(s.out->return_msg, strnlen(s.out->return_msg, sizeof s.out->return_msg));
    o.showsMessage = (s.out->out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) != 0;
    o.ledger = s.ledger;
    // What the session still holds at this moment is counted as outstanding: handles, their locks
    // and acquired suites. Finishing before the pre-render data is disposed of would count
    // whatever its delete function releases.
    o.ledger.handles = static_cast<int>(s.handles.size());
    for (const HandleBlock* b : s.handles) o.ledger.locks += b->locks;
    for (const auto& [name, count] : s.held) o.ledger.suites += count;
    o.suitesAcquired = s.requested;
    o.injectedFailures = s.injectedFailures;
    o.injectedErrors = s.injectedErrors;
}

void disposePreRenderData(Session& s, PF_PreRenderOutput& out) {
    if (out.pre_render_data != nullptr && out.delete_pre_render_data_func != nullptr) {
        Active active(s);
        const Phase phase = std::exchange(s.phase, Phase::Disposal);
        out.delete_pre_render_data_func(out.pre_render_data);
        s.phase = phase;
    }
    // Cleared even when there was no delete function, so a second call on the same record does
    // nothing.
    out.pre_render_data = nullptr;
}

// Makes the input parameter 0 and the session's current layer. For a bottom-up host the layer is
// taken from `stored`, which belongs to the caller because it has to live as long as commands read
// the layer.
bool installLayer(Session& s, const cv::Mat& input, std::optional<GuardedWorld>& stored) {
    const bool bottomUp = s.request.host == Host::PremierePro && s.request.behaviour.bottomUp;
    PF_EffectWorld layer = layerWorld(input);
    if (bottomUp) {
        stored.emplace(input, true);
        layer = stored->world();
        layer.world_flags &= ~PF_WorldFlag_WRITEABLE;
    }
    s.defs[0].u.ld = layer;
    s.layer = &s.defs[0].u.ld;
    s.worldDepths[s.layer] = depthOf(input);
    // The output size starts as the input's, so a frame setup that leaves it alone asks for a
    // frame of the same size.
    s.out->width = input.cols;
    s.out->height = input.rows;
    return bottomUp;
}

PF_Err sendPreRender(Emulator::State& st, Session& s, PreRenderRecords& pre) {
    s.phase = Phase::PreRender;
    const PF_Err err = send(st, s, PF_Cmd_SMART_PRE_RENDER, nullptr, nullptr, &pre.extra);
    s.phase = Phase::Other;
    return err;
}

PF_LRect smartOutputRect(const RenderRequest& r, const PreRenderRecords& pre) {
    const bool extraPixels = (pre.output.flags & PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS) != 0;
    if (extraPixels && r.behaviour.honourExtraPixels) return pre.output.result_rect;
    // Without both the flag and the host's consent, the answer is cut to the request: a result of
    // -5 to 105 against a request of 0 to 100 gives 0 to 100.
    return intersect(pre.output.result_rect, pre.input.output_request.rect);
}

PF_Err sendSmartRender(Emulator::State& st, Session& s, const PreRenderRecords& pre) {
    PF_SmartRenderInput smartInput{};
    smartInput.output_request = pre.input.output_request;
    smartInput.bitdepth = pre.input.bitdepth;
    // Hands the effect the data its pre-render left, so that data must not be disposed of before
    // this command returns. The records built here live only for the call.
    smartInput.pre_render_data = pre.output.pre_render_data;
    PF_SmartRenderCallbacks smartCallbacks{checkoutLayerPixels, checkoutOutput, checkinLayerPixels};
    PF_SmartRenderExtra smartExtra{&smartInput, &smartCallbacks};
    s.phase = Phase::SmartRender;
    const PF_Err err = send(st, s, PF_Cmd_SMART_RENDER, nullptr, nullptr, &smartExtra);
    s.phase = Phase::Other;
    return err;
}

}  // namespace quobrel::emulator::detail
