// The callbacks of the smart render phases: pre-render's checkout_layer, and smart
// render's checkout_layer_pixels, checkin_layer_pixels and checkout_output.
#include <algorithm>
#include <cstring>
#include <string>

#include "emulatorDetail.h"

namespace quobrel::emulator::detail {

// Takes the larger left and top and the smaller right and bottom. Rectangles that miss or merely
// touch give all zeros instead of inverted edges: {0, 0, 10, 10} with {10, 0, 20, 10} has left 10
// and right 10, so the result is {0, 0, 0, 0}.
PF_LRect intersect(const PF_LRect& a, const PF_LRect& b) {
    PF_LRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return {0, 0, 0, 0};
    return r;
}

bool isEmpty(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

PF_Err checkoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long id, const PF_RenderRequest* req, A_long, A_long,
                     A_u_long, PF_CheckoutResult* result) {
    Session* s = sessionOf(ref, "checkout_layer");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    // A wrong index or id is recorded, yet the call goes on and can still succeed.
    if (index != 0 || id != 0) s->violation("checkout_layer of parameter " + std::to_string(index) + ", id " + std::to_string(id));
    if (s->request.faults.checkoutLayerFails) return injectedFailure(*s, s->request.faults.error);
    // Both failure exits come before `result` is written and `checkedOut` is set, so a failed
    // checkout leaves the session's earlier state alone.
    if (const auto err = failingCall(*s, Callback::CheckoutLayer)) return *err;
    const PF_LRect layer{0, 0, s->layerSize.width, s->layerSize.height};
    std::memset(result, 0, sizeof *result);
    // For a 100 x 80 layer, a request of {-10, 20, 50, 200} is clipped to {0, 20, 50, 80}.
    result->result_rect = intersect(req->rect, layer);
    result->max_result_rect = layer;
    result->par = {1, 1};
    result->solid = s->layerSolid;
    result->ref_width = s->layerSize.width;
    result->ref_height = s->layerSize.height;
    // The session remembers one checkout: a second call replaces the rectangle that
    // checkoutLayerPixels will use.
    s->checkedOut = true;
    s->checkoutRect = result->result_rect;
    return PF_Err_NONE;
}

PF_Err checkoutLayerPixels(PF_ProgPtr ref, A_long id, PF_EffectWorld** pixels) {
    Session* s = sessionOf(ref, "checkout_layer_pixels");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    *pixels = nullptr;
    if (s->request.faults.checkoutLayerPixelsFails) return injectedFailure(*s, s->request.faults.error);
    if (const auto err = failingCall(*s, Callback::CheckoutLayerPixels)) return *err;
    // Unlike in checkoutLayer, a wrong id ends the call, before the ledger counts it.
    if (id != 0) {
        s->violation("checkout_layer_pixels of checkout " + std::to_string(id) + ", never checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Counted before the test for an empty checkout, so a call that succeeds with null pixels also
    // needs its checkin.
    ++s->ledger.layers;
    if (s->request.faults.noInputWorld || isEmpty(s->checkoutRect)) return PF_Err_NONE;
    // The part of the layer the checkout covers, in the layer's own memory.
    const PF_LRect& r = s->checkoutRect;
    // Four channels of depth / 8 bytes each make depth / 2: a depth of 8 gives 4 bytes.
    const int pixelBytes = s->worldDepths[s->layer] / 2;
    // The copy keeps the layer's rowbytes, so the narrower world still steps over whole layer
    // rows.
    s->smartInput = *s->layer;
    s->smartInput.data = reinterpret_cast<PF_PixelPtr>(reinterpret_cast<unsigned char*>(s->layer->data) +
                                                       std::ptrdiff_t{r.top} * s->layer->rowbytes + r.left * pixelBytes);
    s->smartInput.width = r.right - r.left;
    s->smartInput.height = r.bottom - r.top;
    // Depths are looked up by world address, so this world needs its own entry.
    s->worldDepths[&s->smartInput] = s->worldDepths[s->layer];
    *pixels = &s->smartInput;
    return PF_Err_NONE;
}

PF_Err checkinLayerPixels(PF_ProgPtr ref, A_long) {
    Session* s = sessionOf(ref, "checkin_layer_pixels");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    // Checking in a checkout whose pixels never came (a failed checkout_layer_pixels)
    // is allowed; one that pre-render never made is not.
    if (!s->checkedOut) s->violation("checkin_layer_pixels of a checkout pre-render never made");
    else if (s->ledger.layers > 0) --s->ledger.layers;
    // The ledger is already lowered here, so a checkin made to fail still counts as one.
    if (s->request.faults.checkinLayerPixelsFails) return injectedFailure(*s, s->request.faults.error);
    return failingCall(*s, Callback::CheckinLayerPixels).value_or(PF_Err_NONE);
}

PF_Err checkoutOutput(PF_ProgPtr ref, PF_EffectWorld** output) {
    Session* s = sessionOf(ref, "checkout_output");
    if (s == nullptr) return PF_Err_INVALID_CALLBACK;
    *output = nullptr;
    if (s->request.faults.checkoutOutputFails) return injectedFailure(*s, s->request.faults.error);
    if (const auto err = failingCall(*s, Callback::CheckoutOutput)) return *err;
    *output = &s->output->world();
    return PF_Err_NONE;
}

}  // namespace quobrel::emulator::detail
