#pragma once
// The processor's feature bits, read once when the module is loaded, and the kernel
// family they select.

#include <cstdint>

#include "blurSelectors.h"

namespace quobrel::host {

struct ProcessorFeatures {
    std::uint32_t leaf1[4] = {};  // EAX, EBX, ECX, EDX of CPUID leaf 1 (0 if absent)
    std::uint32_t leaf7[4] = {};  // the same of leaf 7, sub-leaf 0
};

constexpr bool hasAvx2(const ProcessorFeatures& f) { return (f.leaf7[1] >> 5) & 1; }
constexpr bool hasFma(const ProcessorFeatures& f) { return (f.leaf1[2] >> 12) & 1; }

// Both bits or the plain kernels; the operating system is not asked.
constexpr CpuPath cpuPathFor(const ProcessorFeatures& f) {
    return hasAvx2(f) && hasFma(f) ? CpuPath::Avx2Fma : CpuPath::Baseline;
}

// The bits as read at load.
const ProcessorFeatures& processorFeatures();

// Lets the imaging primitives pick their code for the processor (global setup).
void initialiseImagingPrimitives();

}  // namespace quobrel::host
