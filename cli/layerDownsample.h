#pragma once
// The layer as a host hands it to the effect at a reduced resolution.

#include <opencv2/core.hpp>

#include "emulator.h"

namespace quobrel::cli {

// Each side becomes ceil(side x N / D) (at least one pixel); each new pixel averages the
// area it covers, colours weighted by alpha so that transparent pixels lend no colour.
// RGBA host codes in and out, straight alpha, same depth. The image itself at 1/1.
cv::Mat downsampleLayer(const cv::Mat& rgba, emulator::Downsample factor);

}  // namespace quobrel::cli
