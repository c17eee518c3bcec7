// A stand-in for the effect module whose every frame fails, so that the tool's tests can
// see how an error the module returns reaches the user. It carries the real PiPL and
// answers global setup as the real module does, so the emulator accepts it; frame setup
// and smart pre-render return an error with a message.
#include <cstdio>

#include "hostSdk.h"
#include "pipl.h"

namespace {

[[gnu::section(".pipl"), gnu::used]] constexpr auto piplResource = quobrel::host::buildPipl();

constexpr PF_Err frameError = PF_Err_BAD_CALLBACK_PARAM;

PF_Err refuse(PF_OutData* out) {
    std::snprintf(out->return_msg, sizeof out->return_msg, "Quobrel: this test module renders no frame.");
    out->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    return frameError;
}

}  // namespace

extern "C" DllExport PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData*, PF_OutData* out, PF_ParamDef*[], PF_LayerDef*, void*) {
    using quobrel::host::quobrelEffect;
    switch (cmd) {
        case PF_Cmd_GLOBAL_SETUP:
            out->my_version = quobrel::host::effectVersion(quobrelEffect);
            out->out_flags = quobrelEffect.outFlags;
            out->out_flags2 = quobrelEffect.outFlags2;
            return PF_Err_NONE;
        case PF_Cmd_FRAME_SETUP:
        case PF_Cmd_SMART_PRE_RENDER:
            return refuse(out);
    }
    return PF_Err_NONE;
}
