/*
 * Draws every pixel from one seeded generator in row order, so changing the loop order would give
 * the same seed a different plane.
 */
#include "support/randomPlane.h"

#include <random>

namespace quobrel::testsupport {

cv::Mat randomPlane(int rows, int cols, std::uint32_t seed, float low, float high) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(low, high);
    cv::Mat plane(rows, cols, CV_32FC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) plane.at<float>(y, x) = value(generator);
    return plane;
}

}  // namespace quobrel::testsupport
