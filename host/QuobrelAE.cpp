// The module's one export: the host calls EntryPointFunc with a command code and its
// records for every request. Commands are routed through a table, and this is the one
// place that catches: no exception leaves the module.
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "commands.h"
#include "effectDescription.h"
#include "hostError.h"

namespace quobrel::host {

namespace {

// The entry point's arguments in one bundle, so that every handler in the table has the same
// signature. The pointers are the host's and are only borrowed for the call. EntryPointFunc has
// already refused a null in_data or out_data; the other three may be null.
struct Command {
    PF_InData* in_data;
    PF_OutData* out_data;
    PF_ParamDef** params;
    PF_LayerDef* output;
    void* extra;
};

// Throws through fail when a record is missing, so it may only run inside EntryPointFunc's try
// block. The word in what completes the message the user sees.
void require(bool present, const char* what) {
    if (!present) fail(PF_Err_BAD_CALLBACK_PARAM, "Quobrel: the host passed no %s with this command.", what);
}

PF_Err onAbout(const Command& c) { return about(c.in_data, c.out_data); }
PF_Err onGlobalSetup(const Command& c) { return globalSetup(c.in_data, c.out_data); }
PF_Err onParamsSetup(const Command& c) { return paramsSetup(c.in_data, c.out_data); }

PF_Err onFrameSetup(const Command& c) {
    // frameSetup reads the input layer from params[0] before anything else. The entries after it
    // are tested later, in valuesFromParams.
    require(c.params != nullptr && c.params[0] != nullptr, "parameters");
    return frameSetup(c.in_data, c.out_data, c.params);
}

PF_Err onRender(const Command& c) {
    require(c.params != nullptr && c.params[0] != nullptr, "parameters");
    require(c.output != nullptr, "output world");
    // The kernel family is a template argument, so the run-time choice has to be a branch between
    // two instantiations.
    return currentCpuPath() == CpuPath::Avx2Fma ? legacyRender<CpuPath::Avx2Fma>(c.in_data, c.out_data, c.params, c.output)
                                                : legacyRender<CpuPath::Baseline>(c.in_data, c.out_data, c.params, c.output);
}

PF_Err onSmartPreRender(const Command& c) {
    // What extra points to depends on the command, so this cast holds only while the table routes
    // this handler to smart pre-render alone.
    auto* extra = static_cast<PF_PreRenderExtra*>(c.extra);
    require(extra != nullptr && extra->input != nullptr && extra->output != nullptr && extra->cb != nullptr,
            "pre-render records");
    return preRender(c.in_data, c.out_data, extra);
}

PF_Err onSmartRender(const Command& c) {
    auto* extra = static_cast<PF_SmartRenderExtra*>(c.extra);
    require(extra != nullptr && extra->input != nullptr && extra->cb != nullptr, "smart render records");
    return currentCpuPath() == CpuPath::Avx2Fma ? smartRender<CpuPath::Avx2Fma>(c.in_data, c.out_data, extra)
                                                : smartRender<CpuPath::Baseline>(c.in_data, c.out_data, extra);
}

using Handler = PF_Err (*)(const Command&);

// The highest index of the table. A handler for a higher command number needs this raised first.
constexpr int lastRoutedCommand = PF_Cmd_SMART_RENDER;

// Commands without a handler (global setdown, the sequence commands, parameter changes
// and the rest) do nothing.
constexpr auto handlers = [] {
    // The empty braces set every entry to null, which EntryPointFunc takes as a command without a
    // handler.
    std::array<Handler, lastRoutedCommand + 1> table{};
    table[PF_Cmd_ABOUT] = onAbout;
    table[PF_Cmd_GLOBAL_SETUP] = onGlobalSetup;
    table[PF_Cmd_PARAMS_SETUP] = onParamsSetup;
    table[PF_Cmd_FRAME_SETUP] = onFrameSetup;
    table[PF_Cmd_RENDER] = onRender;
    table[PF_Cmd_SMART_PRE_RENDER] = onSmartPreRender;
    table[PF_Cmd_SMART_RENDER] = onSmartRender;
    return table;
}();

void showMessage(PF_OutData* out_data, const char* text) {
    // Text too long for return_msg is cut and still terminated. Passing it through "%s" keeps a
    // percent sign in it from being read as a format.
    std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", text);
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
}

// Usable in a constant expression, which std::strcmp is not. The loop stops at the first
// difference or at the end of a, so "ab" against "abc" ends comparing the terminator with 'c' and
// gives false.
constexpr bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}
static_assert(sameText(quobrelEffect.entryPoint, "EntryPointFunc"), "the PiPL must name the exported function");

}  // namespace

}  // namespace quobrel::host

extern "C" DllExport PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                           PF_LayerDef* output, void* extra) {
    using namespace quobrel::host;
    // The range tests come first because cmd indexes the table. An unrouted command succeeds even
    // with null records.
    if (cmd < 0 || cmd > lastRoutedCommand || handlers[cmd] == nullptr) return PF_Err_NONE;
    // Without out_data there is nowhere to put a message, so the code goes back alone.
    if (in_data == nullptr || out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        return handlers[cmd](Command{in_data, out_data, params, output, extra});
    } catch (const HostError& e) {
        // No message: one already set, or a host callback's code going back as it came.
        if (!e.message.empty()) showMessage(out_data, e.message.c_str());
        return e.code;
    } catch (const std::bad_alloc&) {
        // This handler must stay ahead of the std::exception one, the base class of
        // std::bad_alloc, or a failed allocation would be reported as an internal error.
        showMessage(out_data, "Quobrel: not enough memory for this frame; lower the Radius or the resolution, or free memory, and render again.");
        return PF_Err_OUT_OF_MEMORY;
    } catch (const std::exception& e) {
        char text[PF_MAX_EFFECT_MSG_LEN + 1];
        std::snprintf(text, sizeof text, "Quobrel: internal error (%s); please report it with the project's settings.", e.what());
        showMessage(out_data, text);
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    } catch (...) {
        showMessage(out_data, "Quobrel: internal error; please report it with the project's settings.");
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}
