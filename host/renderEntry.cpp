// The render entries: legacy render (After Effects without smart render, and Premiere
// Pro) and smart render. Each finds the channel order, the depth and the pixels, and
// ends in one render dispatch of the kernel family it was built for.
#include <cstring>
#include <mutex>

#include "commands.h"
#include "effectParams.h"
#include "extentRules.h"
#include "hostIds.h"
#include "preRenderHandle.h"
#include "quobrel/blurExtent.h"
#include "renderDispatch.h"
#include "suiteScope.h"

namespace quobrel::host {

namespace {

// Every blur driver instance keeps working buffers of its own, and Premiere Pro may
// render on several threads at once: its renders run one after another.
std::mutex& premiereRenderLock() {
    static std::mutex lock;
    return lock;
}

int premiereDepth(PrPixelFormat format) {
    switch (format) {
        case PrPixelFormat_BGRA_4444_8u: return 8;
        case PrPixelFormat_BGRA_4444_16u: return 16;
        case PrPixelFormat_BGRA_4444_32f: return 32;
    }
    const auto c = [format](int i) {
        const char ch = static_cast<char>((format >> (8 * i)) & 0xFF);
        return ch >= 0x20 && ch < 0x7F ? ch : '?';
    };
    fail(PF_Err_BAD_CALLBACK_PARAM,
         "Quobrel: Premiere Pro pixel format 0x%08X ('%c%c%c%c') is none of BGRA_4444 8u, 16u and 32f, the ones the "
         "effect declared; render at 8, 16 or 32 bits.",
         static_cast<unsigned>(format), c(0), c(1), c(2), c(3));
}

int smartDepth(PF_PixelFormat format) {
    if (format == PF_PixelFormat_ARGB128) return 32;
    if (format == PF_PixelFormat_ARGB64) return 16;
    return 8;
}

// The legacy output is either the enlarged world frame setup asked for, or, from a host
// that kept the layer's size, a world aligned with the input.
RenderPixels legacyPixels(PF_InData* in_data, const PF_LayerDef& input, const PF_LayerDef& output,
                          const EffectParamValues& values, int depth) {
    RenderPixels p;
    p.source = pixelView(input, bytesPerPixel(depth), "input");
    p.destination = pixelView(output, bytesPerPixel(depth), "output");
    const int r = pixelRadius(values.radius, in_data->downsample_x.num, in_data->downsample_x.den, values.shape);
    const A_long rows = expandedRowShift(r, isRegularHexagon(values.shape));
    const bool enlarged = values.edge == edgeExpand && r > 0 &&
                          output.width == std::int64_t{input.width} + expandedColumnsFor(r) &&
                          output.height == std::int64_t{input.height} + 2 * std::int64_t{rows};
    p.inputX = enlarged ? expandedColumnShift(r) : 0;
    p.inputY = enlarged ? rows : 0;
    return p;
}

// The smart output world is sized by the host from the rectangles pre-render answered:
// the whole result rectangle when it takes the extra pixels, else the part of it within
// the request.
RenderPixels smartPixels(const PreRenderData& data, const PF_EffectWorld& input, const PF_EffectWorld& output,
                         int depth) {
    RenderPixels p;
    p.source = pixelView(input, bytesPerPixel(depth), "input");
    p.destination = pixelView(output, bytesPerPixel(depth), "output");
    const PF_LRect& result = data.resultRect;
    PF_LRect world = result;
    if (output.width != std::int64_t{result.right} - result.left ||
        output.height != std::int64_t{result.bottom} - result.top) {
        world = intersectRect(result, data.requestRect);
    }
    p.inputX = std::int64_t{data.inputRect.left} - world.left;
    p.inputY = std::int64_t{data.inputRect.top} - world.top;
    return p;
}

template <CpuPath path>
PF_Err renderCheckedOut(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra,
                        const PreRenderData& data) {
    PF_EffectWorld* input = nullptr;
    checkCallback(extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input));
    PF_EffectWorld* output = nullptr;
    checkCallback(extra->cb->checkout_output(in_data->effect_ref, &output));
    if (output == nullptr) {
        fail(PF_Err_BAD_CALLBACK_PARAM, "Quobrel: the host checked out no output world; render again.");
    }
    SuiteScope<PF_WorldSuite2> worlds(in_data, kPFWorldSuite, worldSuiteVersion, out_data);
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    checkCallback(worlds->PF_GetPixelFormat(input != nullptr ? input : output, &format));
    const int depth = smartDepth(format);
    if (input == nullptr) {
        // Nothing of the layer lies in the request: nothing to spread either.
        clearPixels(pixelView(*output, bytesPerPixel(depth), "output"), bytesPerPixel(depth));
        return PF_Err_NONE;
    }
    return renderDispatch<path, PixelOrder::ARGB>(in_data, input, output, smartPixels(data, *input, *output, depth),
                                                  data.values, depth);
}

}  // namespace

template <CpuPath path>
PF_Err legacyRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output) {
    EffectParamValues values = valuesFromParams(params);
    // Without pre-render the layer's opacity is unknown, and frame setup never expands
    // for Auto.
    if (values.edge == edgeAuto) values.edge = edgeRepeat;
    PF_LayerDef* input = &params[inputParam]->u.ld;

    if (in_data->appl_id == premiereProId) {
        SuiteScope<PF_PixelFormatSuite1> formats(in_data, kPFPixelFormatSuite, pixelFormatSuiteVersion, out_data);
        PrPixelFormat format = 0;
        checkCallback(formats->GetPixelFormat(output, &format));
        const int depth = premiereDepth(format);
        const RenderPixels pixels = legacyPixels(in_data, *input, *output, values, depth);
        std::lock_guard<std::mutex> serialised(premiereRenderLock());
        return renderDispatch<path, PixelOrder::BGRA>(in_data, input, output, pixels, values, depth);
    }
    const int depth = (output->world_flags & PF_WorldFlag_DEEP) != 0 ? 16 : 8;
    return renderDispatch<path, PixelOrder::ARGB>(in_data, input, output,
                                                  legacyPixels(in_data, *input, *output, values, depth), values, depth);
}

template <CpuPath path>
PF_Err smartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
    SuiteScope<PF_HandleSuite1> handles(in_data, kPFHandleSuite, handleSuiteVersion, out_data);
    const PF_Handle handle = static_cast<PF_Handle>(extra->input->pre_render_data);
    const void* locked = handle != nullptr ? handles->host_lock_handle(handle) : nullptr;
    if (locked == nullptr) {
        fail(PF_Err_BAD_CALLBACK_PARAM,
             "Quobrel: the host returned no usable settings from pre-render (handle %p); render the frame again.",
             static_cast<void*>(handle));
    }
    PreRenderData data;
    std::memcpy(&data, locked, sizeof data);
    handles->host_unlock_handle(handle);

    // The input is checked in whatever happens after its checkout was asked for.
    PF_Err result = PF_Err_NONE;
    try {
        result = renderCheckedOut<path>(in_data, out_data, extra, data);
    } catch (...) {
        extra->cb->checkin_layer_pixels(in_data->effect_ref, 0);
        throw;
    }
    checkCallback(extra->cb->checkin_layer_pixels(in_data->effect_ref, 0));
    return result;
}

template PF_Err legacyRender<CpuPath::Baseline>(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*);
template PF_Err legacyRender<CpuPath::Avx2Fma>(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*);
template PF_Err smartRender<CpuPath::Baseline>(PF_InData*, PF_OutData*, PF_SmartRenderExtra*);
template PF_Err smartRender<CpuPath::Avx2Fma>(PF_InData*, PF_OutData*, PF_SmartRenderExtra*);

}  // namespace quobrel::host
