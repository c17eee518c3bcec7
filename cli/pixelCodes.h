#pragma once
// Pixels between image files and the host. Files hold RGBA with straight alpha as
// CV_8UC4 (0 to 255), CV_16UC4 (0 to 65535) or CV_32FC4 (the stored floats); the host
// works on the same channels in its own order (ARGB for After Effects, BGRA for
// Premiere Pro) with 8-bit codes 0 to 255, 16-bit codes 0 to 32768 or floats.
//
// 16-bit file values and host codes map as c = round(v x 32768 / 65535) and back as
// v = round(c x 65535 / 32768), results above white written as 65535 (sixteenBitCodes.h).
// A depth change (an 8-bit file rendered at 16 bits, say) scales by the two maxima and
// rounds; floats are clipped to 0 to 1 when they become codes, not-a-number to 0.

#include <opencv2/core.hpp>

#include "emulator.h"

namespace quobrel::cli {

// The host's codes at `depth` (8, 16 or 32) for RGBA file values.
cv::Mat toHostCodes(const cv::Mat& fileRgba, int depth);

// RGBA file values for the host's codes (the depth is the image's own).
cv::Mat toFileValues(const cv::Mat& hostCodes);

// The same for pixels the caller gives up: 8-bit and float values are the codes, and
// the codes the values, at their own depth, so those pixels are handed back uncopied.
cv::Mat toHostCodes(cv::Mat&& fileRgba, int depth);
cv::Mat toFileValues(cv::Mat&& hostCodes);

// RGBA to the host's order and back; the overloads for pixels the caller gives up
// reorder them in place unless another matrix shares them.
cv::Mat toHostOrder(const cv::Mat& rgba, emulator::ChannelOrder order);
cv::Mat fromHostOrder(const cv::Mat& image, emulator::ChannelOrder order);
cv::Mat toHostOrder(cv::Mat&& rgba, emulator::ChannelOrder order);
cv::Mat fromHostOrder(cv::Mat&& image, emulator::ChannelOrder order);

// Whether every alpha of RGBA host codes is at white (255, 32768, 1.0) or above: a solid
// layer, as a host reports one.
bool everyAlphaWhite(const cv::Mat& rgbaCodes);

// The bits per channel of an image: 8, 16 or 32.
int depthOfImage(const cv::Mat& image);
const char* depthName(int depth);  // "8-bit", "16-bit", "float"

}  // namespace quobrel::cli
