// The twelve blur driver instances of the baseline kernel family.
#include "pipeline/lensBlurDriver.h"

namespace quobrel {
QUOBREL_LENS_BLUR_INSTANCES(, CpuPath::Baseline)
}
