#pragma once
// The module's one process-wide choice by processor: AVX2+FMA code or not, decided once
// when the module is loaded (avx2FmaSupport.h).

#include "quobrel/blurSelectors.h"

namespace quobrel::host {

// The AVX2+FMA decision as made at load; the test-only modules decide it for a processor
// without AVX2 and FMA (processorFeatures.cpp).
bool avx2FmaAtLoad();

// The kernel family that decision selects.
inline CpuPath cpuPathAtLoad() { return avx2FmaAtLoad() ? CpuPath::Avx2Fma : CpuPath::Baseline; }

// Lets the imaging primitives pick their code by the same decision (global setup).
void initialiseImagingPrimitives();

}  // namespace quobrel::host
