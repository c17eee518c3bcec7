// The AVX2+FMA decision at load. Built once per module: the test-only modules define
// QUOBREL_SIMULATE_NO_AVX2_FMA, so that on this machine the decision is made on the
// registers of a processor without AVX2 and FMA, and everything chosen from it (the
// kernel family, the imaging primitives' path) is that processor's.
#include "processorFeatures.h"

#include "quobrel/avx2FmaSupport.h"
#include "quobrel/mathPath.h"

namespace quobrel::host {

namespace {

bool decideAvx2Fma() {
    CpuidFeatureWords words = readCpuidFeatureWords();
#if defined(QUOBREL_SIMULATE_NO_AVX2_FMA)
    words.leaf7Ebx &= ~avx2FmaBits::avx2;
    words.leaf1Ecx &= ~avx2FmaBits::fma;
#endif
    return avx2FmaUsable(words, readXcr0);
}

const bool avx2FmaDecidedAtLoad = decideAvx2Fma();

}  // namespace

bool avx2FmaAtLoad() { return avx2FmaDecidedAtLoad; }

void initialiseImagingPrimitives() {
    imaging::selectMathPath(avx2FmaDecidedAtLoad ? imaging::MathPath::Avx2 : imaging::MathPath::Sse2);
}

}  // namespace quobrel::host
