#pragma once
// What the effect declares about itself, in one place: the PiPL resource (pipl.h) and
// global setup's answers are both produced from this description, so the host never
// sees two versions of the flags.

#include "hostSdk.h"

namespace quobrel::host {

struct EffectDescription {
    const char* name;         // shown in the effect menu and the about text
    const char* category;
    const char* matchName;    // identifies the effect in saved projects
    const char* entryPoint;   // the exported function the PiPL names
    const char* description;  // second line of the about text
    int majorVersion, minorVersion, bugVersion, stage, build;
    PF_OutFlags outFlags;
    PF_OutFlags2 outFlags2;
    A_u_short piplMajor, piplMinor;  // the PiPL format the hosts read
    A_u_short specMajor, specMinor;  // the effect interface the module is written against
};

inline constexpr EffectDescription quobrelEffect{
    .name = "Quobrel",
    .category = "Kestrane Plug-ins",
    .matchName = "Kestrane Quobrel",
    .entryPoint = "EntryPointFunc",
    .description = "Quobrel Effect.",
    .majorVersion = 3,
    .minorVersion = 10,
    .bugVersion = 0,
    .stage = PF_Stage_DEVELOP,
    .build = 1,
    .outFlags = PF_OutFlag_I_EXPAND_BUFFER | PF_OutFlag_PIX_INDEPENDENT | PF_OutFlag_DEEP_COLOR_AWARE |
                PF_OutFlag_SEND_UPDATE_PARAMS_UI,
    .outFlags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                 PF_OutFlag2_PPRO_DO_NOT_CLONE_SEQUENCE_DATA_FOR_RENDER,
    .piplMajor = 2,
    .piplMinor = 0,
    .specMajor = 13,
    .specMinor = 14,
};

constexpr A_u_long effectVersion(const EffectDescription& d) {
    return PF_VERSION(d.majorVersion, d.minorVersion, d.bugVersion, d.stage, d.build);
}

static_assert(effectVersion(quobrelEffect) == 0x001D0001);
static_assert(quobrelEffect.outFlags == 0x06000600);
static_assert(quobrelEffect.outFlags2 == 0x00009400);

}  // namespace quobrel::host
