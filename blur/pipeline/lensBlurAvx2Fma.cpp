// The twelve blur driver instances of the AVX2+FMA kernel family. This file itself is
// built for any x86-64 processor: only the kernels it calls use AVX2 and FMA.
#include "pipeline/lensBlurDriver.h"

namespace quobrel {
QUOBREL_LENS_BLUR_INSTANCES(, CpuPath::Avx2Fma)
}
