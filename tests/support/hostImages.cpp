#include "support/hostImages.h"

namespace quobrel::testsupport {

double hostMaxValue(int depth) { return depth == CV_8U ? 255 : depth == CV_16U ? 32768 : 1.0; }

cv::Mat randomHostImage(int rows, int cols, int depth, std::uint32_t seed) {
    cv::Mat image(rows, cols, CV_MAKETYPE(depth, 4));
    cv::RNG rng(seed);
    // The upper bound is exclusive: integer depths reach their maximum code.
    rng.fill(image, cv::RNG::UNIFORM, 0, hostMaxValue(depth) + (depth == CV_32F ? 0 : 1));
    return image;
}

}  // namespace quobrel::testsupport
