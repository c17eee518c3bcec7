// CPUID at load. Built once per module: the test-only module defines
// QUOBREL_SIMULATE_NO_AVX2_FMA, so that on this machine its reading, and everything
// chosen from it, is that of a processor without AVX2 and FMA.
#include "processorFeatures.h"

#include <cpuid.h>

#include "imagingDispatch.h"

namespace quobrel::host {

namespace {

ProcessorFeatures readProcessorFeatures() {
    ProcessorFeatures f;
    const unsigned highestLeaf = __get_cpuid_max(0, nullptr);
    if (highestLeaf >= 1) __cpuid_count(1, 0, f.leaf1[0], f.leaf1[1], f.leaf1[2], f.leaf1[3]);
    if (highestLeaf >= 7) __cpuid_count(7, 0, f.leaf7[0], f.leaf7[1], f.leaf7[2], f.leaf7[3]);
#if defined(QUOBREL_SIMULATE_NO_AVX2_FMA)
    f.leaf7[1] &= ~(1u << 5);
    f.leaf1[2] &= ~(1u << 12);
#endif
    return f;
}

const ProcessorFeatures featuresAtLoad = readProcessorFeatures();

}  // namespace

const ProcessorFeatures& processorFeatures() { return featuresAtLoad; }

void initialiseImagingPrimitives() {
#if defined(QUOBREL_SIMULATE_NO_AVX2_FMA)
    imaging::selectMathPath(imaging::MathPath::Sse2);
#else
    imaging::initialise();
#endif
}

}  // namespace quobrel::host
