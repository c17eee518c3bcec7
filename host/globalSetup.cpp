// About and global setup: the answers that need no image, and the one process-wide
// choice, the kernel family.
#include <atomic>
#include <cstdio>

#include "commands.h"
#include "effectDescription.h"
#include "hostIds.h"
#include "processorFeatures.h"
#include "suiteScope.h"

namespace quobrel::host {

namespace {

// Written by global setup only, which the host runs before any render; atomic so that a
// second global setup racing a render is still well defined.
std::atomic<CpuPath> cpuPath{CpuPath::Baseline};

}  // namespace

CpuPath currentCpuPath() { return cpuPath.load(std::memory_order_relaxed); }

PF_Err about(PF_InData* in_data, PF_OutData* out_data) {
    const EffectDescription& d = quobrelEffect;
    in_data->utils->ansi.sprintf(out_data->return_msg, "%s, v%d.%d\r%s", d.name, d.majorVersion, d.minorVersion,
                                 d.description);
    return PF_Err_NONE;
}

PF_Err globalSetup(PF_InData* in_data, PF_OutData* out_data) {
    const CpuPath path = cpuPathAtLoad();
    cpuPath.store(path, std::memory_order_relaxed);
    std::fputs(path == CpuPath::Avx2Fma ? "Quobrel : The plugin run  AVX 2 and FMA.\n"
                                        : "Quobrel : CPU does not support AVX 2 and FMA.\n",
               stderr);

    out_data->my_version = effectVersion(quobrelEffect);
    out_data->out_flags = quobrelEffect.outFlags;
    out_data->out_flags2 = quobrelEffect.outFlags2;

    if (in_data->appl_id == premiereProId) {
        SuiteScope<PF_PixelFormatSuite1> formats(in_data, kPFPixelFormatSuite, pixelFormatSuiteVersion, out_data);
        checkCallback(formats->ClearSupportedPixelFormats(in_data->effect_ref));
        for (PrPixelFormat format :
             {PrPixelFormat_BGRA_4444_32f, PrPixelFormat_BGRA_4444_16u, PrPixelFormat_BGRA_4444_8u}) {
            checkCallback(formats->AddSupportedPixelFormat(in_data->effect_ref, format));
        }
    }
    initialiseImagingPrimitives();
    return PF_Err_NONE;
}

}  // namespace quobrel::host
