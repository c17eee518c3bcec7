#pragma once
// The kernel families: for each CpuPath, only what differs between them, the row kernels
// on plain pointers with the same signatures in both, and the few numbers that follow
// from their vector width. Everything above the rows (the hexagonal blur of a plane or a
// band, the squeeze and the stretch with their schedules, the output stage with its
// branches and curves) is written once over a family: kernel/hexagonBlur.h,
// resampling/rowResampling.h, output/outputStage.h. A new family is a new set of row
// kernels and one more entry here.
//
// Trap: this header is compiled into the driver instances of both families, which must
// run on any x86-64 processor; the 8-lane kernels live in their own translation units
// (the *Avx2.cpp files, the only ones compiled for AVX2 and FMA), and the driver calls
// them only where the processor has both (quobrel/avx2FmaSupport.h).

#include <cstddef>

#include "kernel/hexagonPass.h"
#include "output/inverseCurveCodes.h"
#include "output/outputRows.h"
#include "quobrel/blurSelectors.h"
#include "resampling/blendRows.h"
#include "support/kernelCalls.h"

namespace quobrel {

template <CpuPath path>
struct KernelFamily;

// Plain loops: the reference of every kernel, on any x86-64 processor.
template <>
struct KernelFamily<CpuPath::Baseline> {
    static constexpr int ringSpareFloats = 1;  // the running sums' spill column
    static constexpr int outputLanes = 1;
    static constexpr std::size_t streamingStoreAlignment = alignof(float);

    static constexpr auto hexagonPass = quobrel::hexagonPass;
    static constexpr auto hexagonPassDoubleSums = quobrel::hexagonPassDoubleSums;
    static constexpr auto squeezeBlendRow = quobrel::squeezeBlendRow;
    static constexpr auto squeezeBlendRowStreaming = quobrel::squeezeBlendRowStreaming;
    static constexpr auto stretchBlendRow = quobrel::stretchBlendRow;
    static constexpr auto glowSumRow = quobrel::glowSumRow;
    static constexpr auto shineOnlyRow = quobrel::shineOnlyRow;
    static constexpr auto unpremultiplyRow = quobrel::unpremultiplyRow;
    static constexpr auto inverseCodesRow = quobrel::inverseCodesRow;

    static inline KernelCallCounters calls;
};

// 8-lane AVX2+FMA code: the baseline's floats, bit for bit, except for the output rules'
// two documented differences (output/outputRows.h).
template <>
struct KernelFamily<CpuPath::Avx2Fma> {
    static constexpr int ringSpareFloats = 8;  // whole 8-lane blocks past the running sums
    static constexpr int outputLanes = 8;
    static constexpr std::size_t streamingStoreAlignment = 32;

    static constexpr auto hexagonPass = hexagonPassAvx2;
    static constexpr auto hexagonPassDoubleSums = hexagonPassDoubleSumsAvx2;
    static constexpr auto squeezeBlendRow = squeezeBlendRowAvx2;
    static constexpr auto squeezeBlendRowStreaming = squeezeBlendRowStreamingAvx2;
    static constexpr auto stretchBlendRow = stretchBlendRowAvx2;
    static constexpr auto glowSumRow = glowSumRowAvx2;
    static constexpr auto shineOnlyRow = shineOnlyRowAvx2;
    static constexpr auto unpremultiplyRow = unpremultiplyRowAvx2;
    static constexpr auto inverseCodesRow = inverseCodesRowAvx2;

    static inline KernelCallCounters calls;
};

using BaselineFamily = KernelFamily<CpuPath::Baseline>;
using Avx2FmaFamily = KernelFamily<CpuPath::Avx2Fma>;

}  // namespace quobrel
