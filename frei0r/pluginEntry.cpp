// The frei0r entry points. Nothing here may throw into the host: a frame that cannot be
// rendered is passed through unchanged, with a line on standard error.
//
// Instances share nothing mutable: each owns its parameters and buffers, the blur
// driver's instances serialise their own calls, and the kernel family is fixed once,
// before the first instance exists.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "effectDescription.h"
#include "filterParameters.h"
#include "frameRender.h"
#include "frei0rApi.h"
#include "hostError.h"
#include "processorFeatures.h"

namespace quobrel::frei0r {

namespace {

struct FilterInstance {
    FilterInstance(unsigned width, unsigned height, CpuPath path) : renderer(width, height, path) {}

    FilterParameters params;
    FrameRenderer renderer;
    // A host may set every parameter before every frame: each refused value and each
    // failure is reported once, not per frame.
    std::array<std::string, filterParamCount> lastRefused;
    std::string lastFailure;
};

// The processor's kernel family and the imaging primitives' code path, chosen once.
// f0r_init does it; a host that constructs without it still gets a consistent choice.
std::once_flag processorChoice;
CpuPath chosenPath = CpuPath::Baseline;

CpuPath kernelFamily() {
    std::call_once(processorChoice, [] {
        chosenPath = host::cpuPathAtLoad();
        host::initialiseImagingPrimitives();
    });
    return chosenPath;
}

void reportOnce(std::string& last, const std::string& message) {
    if (message == last) return;
    last = message;
    std::fprintf(stderr, "quobrel: %s\n", message.c_str());
}

std::string numberText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

void setParam(FilterInstance& f, const void* param, int index) {
    const ParamDescription* d = paramDescription(index);
    if (d == nullptr || param == nullptr) return;
    if (d->type == F0R_PARAM_DOUBLE) {
        const double value = *static_cast<const f0r_param_double*>(param);
        if (!f.params.setNumber(index, value)) {
            reportOnce(f.lastRefused[index], std::string(d->name) + " " + numberText(value) + " is not a number; it stays " +
                                                 numberText(f.params.number(index)) + ".");
        }
        return;
    }
    const char* name = *static_cast<const f0r_param_string*>(param);
    if (!f.params.setChoice(index, name)) {
        reportOnce(f.lastRefused[index], std::string(d->name) + " \"" + (name ? name : "") +
                                             "\" is not a choice; it stays " + f.params.choice(index) + ". " +
                                             d->explanation + ".");
    }
}

void getParam(FilterInstance& f, void* param, int index) {
    const ParamDescription* d = paramDescription(index);
    if (d == nullptr || param == nullptr) return;
    if (d->type == F0R_PARAM_DOUBLE) {
        *static_cast<f0r_param_double*>(param) = f.params.number(index);
    } else {
        // The host reads the instance's copy and must not change it (frei0r's rule).
        *static_cast<f0r_param_string*>(param) = const_cast<char*>(f.params.choice(index));
    }
}

void update(FilterInstance& f, const std::uint32_t* inframe, std::uint32_t* outframe) {
    if (outframe == nullptr) return;
    auto* out = reinterpret_cast<std::uint8_t*>(outframe);
    if (inframe == nullptr) {
        reportOnce(f.lastFailure, "the host passed no input frame; the output is transparent.");
        std::memset(out, 0, f.renderer.frameBytes());
        return;
    }
    const auto* in = reinterpret_cast<const std::uint8_t*>(inframe);
    std::string failure;
    try {
        f.renderer.render(f.params.effectValues(), in, out, f.params.linearLight());
        return;
    } catch (const host::HostError& e) {
        failure = e.message;
    } catch (const std::bad_alloc&) {
        failure = "not enough memory for the blur's buffers at this radius";
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "an unknown error";
    }
    reportOnce(f.lastFailure, "the frame is passed through unblurred: " + failure + ".");
    if (in != out) std::memmove(out, in, f.renderer.frameBytes());
}

}  // namespace

}  // namespace quobrel::frei0r

using quobrel::frei0r::FilterInstance;

extern "C" {

int f0r_init() {
    quobrel::frei0r::kernelFamily();
    return 1;
}

void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    const auto& effect = quobrel::host::quobrelEffect;
    info->name = effect.name;
    info->author = "Kestrane";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = effect.majorVersion;
    info->minor_version = effect.minorVersion;
    info->num_params = quobrel::frei0r::filterParamCount;
    info->explanation =
        "Hexagonal lens blur (bokeh): every pixel spreads into a hexagonal disc of the chosen radius, so bright "
        "points become hexagonal highlights";
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    const quobrel::frei0r::ParamDescription* d = quobrel::frei0r::paramDescription(param_index);
    if (info == nullptr || d == nullptr) return;
    info->name = d->name;
    info->type = d->type;
    info->explanation = d->explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    try {
        return new FilterInstance(width, height, quobrel::frei0r::kernelFamily());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quobrel: no filter for %u x %u frames: %s.\n", width, height, e.what());
        return nullptr;
    }
}

void f0r_destruct(f0r_instance_t instance) { delete static_cast<FilterInstance*>(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr) return;
    try {
        quobrel::frei0r::setParam(*static_cast<FilterInstance*>(instance), param, param_index);
    } catch (...) {
        // Only the report can throw (out of memory for its text); the value is set or kept.
    }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr) return;
    quobrel::frei0r::getParam(*static_cast<FilterInstance*>(instance), param, param_index);
}

void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe, uint32_t* outframe) {
    if (instance == nullptr) return;
    try {
        quobrel::frei0r::update(*static_cast<FilterInstance*>(instance), inframe, outframe);
    } catch (...) {
        // Only a report can throw here, after the frame was handled.
    }
}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1, const uint32_t* /*inframe2*/,
                 const uint32_t* /*inframe3*/, uint32_t* outframe) {
    f0r_update(instance, time, inframe1, outframe);
}

}  // extern "C"
