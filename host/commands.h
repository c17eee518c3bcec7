#pragma once
// The handlers of the commands the effect answers; the entry point (QuobrelAE.cpp)
// routes to them. Each gets exactly the records it needs and either returns
// PF_Err_NONE or throws HostError.

#include "hostSdk.h"
#include "quobrel/blurSelectors.h"

namespace quobrel::host {

PF_Err about(PF_InData* in_data, PF_OutData* out_data);
PF_Err globalSetup(PF_InData* in_data, PF_OutData* out_data);
PF_Err paramsSetup(PF_InData* in_data, PF_OutData* out_data);
PF_Err frameSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]);
PF_Err preRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra);

// One copy of each render entry per kernel family.
template <CpuPath path>
PF_Err legacyRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
template <CpuPath path>
PF_Err smartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);

// The kernel family global setup chose; CpuPath::Baseline until then.
CpuPath currentCpuPath();

}  // namespace quobrel::host
