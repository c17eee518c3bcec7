// The test-only instances of lensBlur with knobs (testKnobs.h) of the AVX2+FMA kernel
// family.
#include "pipeline/lensBlurDriver.h"
#include "pipeline/testKnobs.h"

namespace quobrel {

template <CpuPath path, PixelOrder order, class Pixel, bool opaqueOutput>
cv::Mat lensBlurWithKnobs(const RenderKnobs& knobs, const cv::Mat& in, float radius, EdgeMode edgeMode,
                          GainMode gainMode, float gain, bool regularHexagon, std::uint8_t* retPtr, int retPtrSrep) {
    return renderLensBlur<path, order, Pixel, opaqueOutput>(knobs, in, radius, edgeMode, gainMode, gain,
                                                            regularHexagon, retPtr, retPtrSrep);
}

QUOBREL_FOR_EACH_INSTANCE_OF(QUOBREL_LENS_BLUR_WITH_KNOBS, , CpuPath::Avx2Fma)

}  // namespace quobrel
