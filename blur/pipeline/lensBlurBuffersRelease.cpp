// The test-only release of every instance's working storage (testKnobs.h).
#include "pipeline/lensBlurDriver.h"
#include "pipeline/testKnobs.h"

namespace quobrel {

void releaseLensBlurBuffers() {
#define QUOBREL_RELEASE_INSTANCE(prefix, path, order, Pixel, opaque) \
    lensBlurDetail::instanceState<path, order, Pixel, opaque>().release();
    QUOBREL_FOR_EACH_INSTANCE_OF(QUOBREL_RELEASE_INSTANCE, , CpuPath::Baseline)
    QUOBREL_FOR_EACH_INSTANCE_OF(QUOBREL_RELEASE_INSTANCE, , CpuPath::Avx2Fma)
#undef QUOBREL_RELEASE_INSTANCE
}

}  // namespace quobrel
