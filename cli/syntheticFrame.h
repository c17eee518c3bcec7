#pragma once
// The frame the benchmark renders: the same on every run and every machine.

#include <opencv2/core.hpp>

namespace quobrel::cli {

// A textured scene (gradients, stripes and value noise) with a bright point every
// 40 pixels or so, opaque, as RGBA host codes at `depth` (8, 16 or 32).
cv::Mat syntheticFrame(cv::Size size, int depth);

}  // namespace quobrel::cli
