#pragma once
// Test images in host values: four channels of 8-bit codes, 16-bit codes 0 ... 32768, or
// floats 0 ... 1.

#include <cstdint>
#include <opencv2/core.hpp>

namespace quobrel::testsupport {

// The channel maximum of a depth: 255, 32768 or 1.
double hostMaxValue(int depth);

// Uniform random values over the whole range of the depth (alpha included), the same
// for the same seed.
cv::Mat randomHostImage(int rows, int cols, int depth, std::uint32_t seed);

}  // namespace quobrel::testsupport
