#pragma once
// For tests and benchmarks only: lensBlur with knobs (renderKnobs.h) that the shipped
// renders never take, such as single or double running sums whatever the values, one
// band per plane, or a clock for the phases. Its 24 instances are built into the
// internal library of the tests and benchmarks (quobrel_blur_internal), not into the
// blur library, so the plug-ins contain none of it.

#include <cstdint>
#include <opencv2/core.hpp>

#include "pipeline/renderKnobs.h"
#include "quobrel/blurMain.h"

namespace quobrel {

template <CpuPath path, PixelOrder order, class Pixel, bool opaqueOutput>
cv::Mat lensBlurWithKnobs(const RenderKnobs& knobs, const cv::Mat& in, float radius, EdgeMode edgeMode,
                          GainMode gainMode, float gain, bool regularHexagon, std::uint8_t* retPtr, int retPtrSrep);

#define QUOBREL_LENS_BLUR_WITH_KNOBS(prefix, path, order, Pixel, opaque)                                       \
    prefix template cv::Mat lensBlurWithKnobs<path, order, Pixel, opaque>(const RenderKnobs&, const cv::Mat&, \
                                                                          float, EdgeMode, GainMode, float,   \
                                                                          bool, std::uint8_t*, int);
QUOBREL_FOR_EACH_INSTANCE_OF(QUOBREL_LENS_BLUR_WITH_KNOBS, extern, CpuPath::Baseline)
QUOBREL_FOR_EACH_INSTANCE_OF(QUOBREL_LENS_BLUR_WITH_KNOBS, extern, CpuPath::Avx2Fma)

// Frees the working storage of all 24 instances, each under its own lock: the next render
// of each starts as in a fresh process, so that a test can measure what a fresh instance
// allocates (quobrel/blurMemory.h). Renders running meanwhile finish first.
void releaseLensBlurBuffers();

}  // namespace quobrel
