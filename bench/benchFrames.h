#pragma once
// Frames and peers shared by the benchmarks.

#include <opencv2/core.hpp>

namespace quobrel::bench {

inline constexpr int frameRows = 2160;  // 4K UHD
inline constexpr int frameCols = 3840;

// A seeded random opaque 4-channel frame (ARGB: channel 0 is alpha) of the given depth.
cv::Mat randomFrame(int depth, int rows = frameRows, int cols = frameCols);

// The aperture as a 2-D kernel for cv::filter2D: the library's own blur (and, for the
// regular hexagon, squeeze and stretch) applied to a single pixel.
cv::Mat apertureKernel(float radius, bool regularHexagon);

// The general-purpose alternative a user would pick: cv::filter2D with that kernel on
// four float planes, edges replicated.
void filter2DPeer(const std::vector<cv::Mat>& planes, std::vector<cv::Mat>& results, const cv::Mat& kernel);

// The largest difference between lensBlur (float, opaque, no curve, Repeat, hexagon)
// and the peer on a small frame: the two compute the same blur, so this is float
// rounding only. Benchmarks check it before they time.
double peerDisagreement(float radius);

}  // namespace quobrel::bench
