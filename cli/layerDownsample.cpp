#include "layerDownsample.h"

#include <algorithm>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "pixelCodes.h"

namespace quobrel::cli {

namespace {

// Rounds up, in 64 bits so that the product cannot overflow: 101 at 1/2 gives (101 + 1) / 2 = 51.
int reduced(int side, emulator::Downsample f) {
    const std::int64_t n = (std::int64_t{side} * f.num + f.den - 1) / f.den;
    return static_cast<int>(std::max<std::int64_t>(n, 1));
}

cv::Size downsampledSize(cv::Size full, emulator::Downsample factor) {
    return {reduced(full.width, factor), reduced(full.height, factor)};
}

}  // namespace

cv::Mat downsampleLayer(const cv::Mat& rgba, emulator::Downsample factor) {
    if (static_cast<A_u_long>(factor.num) == factor.den) return rgba;
    const int depth = depthOfImage(rgba);
    const double white = depth == 8 ? 255 : depth == 16 ? 32768 : 1;

    // Premultiplied floats, with alpha as a fraction.
    cv::Mat work;
    rgba.convertTo(work, CV_32FC4);
    for (int y = 0; y < work.rows; ++y) {
        auto* p = work.ptr<cv::Vec4f>(y);
        for (int x = 0; x < work.cols; ++x) {
            const float a = p[x][3] / static_cast<float>(white);
            for (int c = 0; c < 3; ++c) p[x][c] *= a;
        }
    }
    cv::Mat small;
    cv::resize(work, small, downsampledSize(rgba.size(), factor), 0, 0, cv::INTER_AREA);
    // 16-bit codes end at white, 32768, below what the type holds. Clamping the floats
    // before the rounding gives the codes a clamp after it would, and needs no
    // cv::min(Mat, Scalar), which reads a 1 x 1 four-channel result as a scalar.
    const float most = depth == 16 ? static_cast<float>(white) : std::numeric_limits<float>::infinity();
    for (int y = 0; y < small.rows; ++y) {
        auto* p = small.ptr<cv::Vec4f>(y);
        for (int x = 0; x < small.cols; ++x) {
            const float a = p[x][3] / static_cast<float>(white);
            for (int c = 0; c < 3; ++c) p[x][c] = std::min(a > 0 ? p[x][c] / a : 0.0f, most);
            p[x][3] = std::min(p[x][3], most);
        }
    }
    cv::Mat out;
    small.convertTo(out, rgba.type());  // rounds to nearest and saturates
    return out;
}

}  // namespace quobrel::cli
