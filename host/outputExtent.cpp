// Frame setup and smart pre-render: how large the output is and where it lies, the
// parameter values of a smart frame, and whether its output is opaque.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "commands.h"
#include "effectParams.h"
#include "extentRules.h"
#include "hostError.h"
#include "preRenderHandle.h"
#include "quobrel/blurExtent.h"
#include "suiteScope.h"

namespace quobrel::host {

namespace {

// A parameter checked out until checkIn, or the end of its scope when a failure leaves
// it early (the check-in's own error is then dropped: the command already has one).
class CheckedOutParam {
public:
    CheckedOutParam(PF_InData* in_data, int index) : in_data_(in_data) {
        std::memset(&def_, 0, sizeof def_);
        checkCallback(in_data->inter.checkout_param(in_data->effect_ref, index, in_data->current_time,
                                                    in_data->time_step, in_data->time_scale, &def_));
        checkedOut_ = true;
    }
    ~CheckedOutParam() {
        if (checkedOut_) in_data_->inter.checkin_param(in_data_->effect_ref, &def_);
    }
    void checkIn() {
        checkedOut_ = false;
        checkCallback(in_data_->inter.checkin_param(in_data_->effect_ref, &def_));
    }
    CheckedOutParam(const CheckedOutParam&) = delete;
    CheckedOutParam& operator=(const CheckedOutParam&) = delete;
    const PF_ParamDef& def() const { return def_; }

private:
    PF_InData* in_data_;
    PF_ParamDef def_;
    bool checkedOut_ = false;
};

// Moves a coordinate or grows a size, saturating instead of wrapping at the ends of the
// 32-bit range: the host's values may lie anywhere in it.
A_long moved(A_long v, std::int64_t by) {
    return static_cast<A_long>(std::clamp<std::int64_t>(std::int64_t{v} + by, INT32_MIN, INT32_MAX));
}

// What smart pre-render checks out for a request: the whole layer at the current
// resolution, and the request grown by the aperture's reach wherever it goes beyond that
// (an earlier effect may have grown the layer; the host clips to what it has).
PF_LRect inputRequest(const PF_InData* in_data, const PF_LRect& request, int r, A_long shape) {
    // Rounded up: a host that rounds the downsampled layer up as well is still covered,
    // and what lies beyond the layer the host clips away.
    const auto current = [](A_long full, const PF_RationalScale& f) {
        const std::int64_t den = std::max<std::int64_t>(f.den, 1);
        return static_cast<A_long>(std::clamp<std::int64_t>((std::int64_t{full} * f.num + den - 1) / den, 0, INT32_MAX));
    };
    const A_long cw = current(in_data->width, in_data->downsample_x);
    const A_long ch = current(in_data->height, in_data->downsample_y);
    // The aperture's reach is how far an expanded result grows.
    const std::int64_t reachX = expandedColumnShift(r);
    const std::int64_t reachY = expandedRowShift(r, isRegularHexagon(shape));
    PF_LRect rect{0, 0, cw, ch};
    if (!isEmptyRect(request)) {
        unionRect(rect, PF_LRect{moved(request.left, -reachX), moved(request.top, -reachY),
                                 moved(request.right, reachX), moved(request.bottom, reachY)});
    }
    return rect;
}

bool sameRect(const PF_LRect& a, const PF_LRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void growForExpansion(PF_LRect& rect, int r, A_long shape) {
    const A_long rows = expandedRowShift(r, isRegularHexagon(shape));
    rect.left = moved(rect.left, -expandedColumnShift(r));
    rect.top = moved(rect.top, -rows);
    rect.right = moved(rect.right, expandedColumnsFor(r) - expandedColumnShift(r));
    rect.bottom = moved(rect.bottom, rows);
}

}  // namespace

PF_Err frameSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]) {
    const PF_LayerDef& input = params[inputParam]->u.ld;
    const EffectParamValues values = valuesFromParams(params);
    checkDownsample(in_data->downsample_x, "horizontal");
    checkDownsample(in_data->downsample_y, "vertical");
    const A_long w = input.width, h = input.height;
    out_data->width = w;
    out_data->height = h;
    out_data->origin = {0, 0};

    const int r = pixelRadius(values.radius, in_data->downsample_x.num, in_data->downsample_x.den, values.shape);
    if (r == 0) return PF_Err_NONE;
    // The layer at the current resolution, and how far an earlier effect has moved or
    // grown the buffer: one placement rule for every Edge, the column shift of the
    // expanded result added for Expand.
    const A_long cw = static_cast<A_long>(std::int64_t{in_data->width} * in_data->downsample_x.num /
                                          static_cast<std::int64_t>(in_data->downsample_x.den));
    const A_long ch = static_cast<A_long>(std::int64_t{in_data->height} * in_data->downsample_y.num /
                                          static_cast<std::int64_t>(in_data->downsample_y.den));
    const A_long px = moved(in_data->pre_effect_source_origin_x, -((std::int64_t{w} - cw) / 2));
    const A_long py = moved(in_data->pre_effect_source_origin_y, -((std::int64_t{h} - ch) / 2));
    if (values.edge == edgeExpand) {
        const A_long rows = expandedRowShift(r, isRegularHexagon(values.shape));
        out_data->width = moved(w, expandedColumnsFor(r));
        out_data->height = moved(h, 2 * std::int64_t{rows});
        out_data->origin = {moved(px, expandedColumnShift(r)), moved(py, rows)};
    } else {
        out_data->origin = {px, py};
    }
    return PF_Err_NONE;
}

PF_Err preRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra) {
    PF_RenderRequest request = extra->input->output_request;
    checkDownsample(in_data->downsample_x, "horizontal");
    SuiteScope<PF_HandleSuite1> handles(in_data, kPFHandleSuite, handleSuiteVersion, out_data);

    PF_Handle handle = handles->host_new_handle(sizeof(PreRenderData));
    if (handle == nullptr) {
        fail(PF_Err_OUT_OF_MEMORY, "Quobrel: the host could not allocate %u bytes for the frame's settings; free memory and render again.",
             static_cast<unsigned>(sizeof(PreRenderData)));
    }
    OwnedHandle owned(*handles, handle);
    LockedHandle locked(*handles, handle);
    if (locked.data() == nullptr) {
        fail(PF_Err_OUT_OF_MEMORY, "Quobrel: the host could not lock the frame's settings handle; free memory and render again.");
    }

    PreRenderData data{};
    for (int i = radiusParam; i < paramCount; ++i) {
        CheckedOutParam param(in_data, i);
        data.values.slot(i) = paramValue(param.def(), i);
        param.checkIn();
    }
    checkValues(data.values);

    const EffectParamValues& v = data.values;
    const int r = pixelRadius(v.radius, in_data->downsample_x.num, in_data->downsample_x.den, v.shape);

    // The input is checked out for the whole layer, whatever part of the output the host
    // asks for: a render's rounding depends on where its planes start and end, so only a
    // blur of the whole layer gives every pixel of a partial request exactly as the whole
    // frame has it (and with Tile an aperture near one border reaches the opposite one).
    PF_RenderRequest layerRequest = request;
    layerRequest.rect = inputRequest(in_data, request.rect, r, v.shape);
    PF_CheckoutResult checkout;
    std::memset(&checkout, 0, sizeof checkout);
    checkCallback(extra->cb->checkout_layer(in_data->effect_ref, inputParam, 0, &layerRequest, in_data->current_time,
                                            in_data->time_step, in_data->time_scale, &checkout));

    const bool expand = decideLayerOpacity(data.values, checkout.solid != 0);
    if (data.values.opaqueOutput) extra->output->solid = true;

    // The answer follows the request: the part of the layer it covers, grown by the
    // expansion, and the part of the expanded border it covers beyond the layer.
    PF_LRect res = intersectRect(request.rect, checkout.result_rect);
    if (isEmptyRect(res)) res = PF_LRect{0, 0, 0, 0};
    PF_LRect max = checkout.max_result_rect;
    if (expand && r != 0 && !isEmptyRect(checkout.result_rect) && !isEmptyRect(max)) {
        PF_LRect whole = checkout.result_rect;
        growForExpansion(whole, r, v.shape);
        if (!isEmptyRect(res)) growForExpansion(res, r, v.shape);
        unionRect(res, intersectRect(request.rect, whole));
        if (isEmptyRect(res)) res = PF_LRect{0, 0, 0, 0};
        growForExpansion(max, r, v.shape);
        if (!isEmptyRect(res) && !sameRect(intersectRect(res, request.rect), res)) {
            extra->output->flags |= PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS;
        }
    }
    unionRect(extra->output->result_rect, res);
    unionRect(extra->output->max_result_rect, max);

    data.requestRect = request.rect;
    data.inputRect = checkout.result_rect;
    data.resultRect = extra->output->result_rect;
    std::memcpy(locked.data(), &data, sizeof data);

    keepBasicSuiteForDisposal(in_data->pica_basicP);
    extra->output->pre_render_data = owned.release();
    extra->output->delete_pre_render_data_func = disposePreRenderData;
    return PF_Err_NONE;
}

}  // namespace quobrel::host
