// The test-only instances of lensBlur with knobs (testKnobs.h), baseline kernel family.
#include "pipeline/lensBlurDriver.h"
#include "pipeline/testKnobs.h"

namespace quobrel {
QUOBREL_FOR_EACH_INSTANCE_OF(QUOBREL_LENS_BLUR_WITH_KNOBS, , CpuPath::Baseline)
}
