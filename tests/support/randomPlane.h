#pragma once
// Seeded random test planes.

#include <cstdint>
#include <opencv2/core.hpp>

namespace quobrel::testsupport {

// A CV_32FC1 plane of uniform values in [low, high), the same for the same seed.
cv::Mat randomPlane(int rows, int cols, std::uint32_t seed, float low = 0.0f, float high = 1.0f);

}  // namespace quobrel::testsupport
