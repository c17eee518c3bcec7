/*
 * Builds the benchmarks' seeded input frames and a cv::filter2D rival to the library's blur.
 * apertureKernel records how the blur spreads a single bright pixel, filter2DPeer applies that
 * response as a kernel to separate float planes, and peerDisagreement runs both routes on one
 * image and returns their largest difference.
 */
#include "benchFrames.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "kernel/hexagonBlur.h"
#include "pipeline/kernelFamily.h"
#include "quobrel/blurMain.h"
#include "resampling/rowResampling.h"
#include "support/alignedBuffer.h"

namespace quobrel::bench {

cv::Mat randomFrame(int depth, int rows, int cols) {
    cv::Mat image(rows, cols, CV_MAKETYPE(depth, 4));
    cv::RNG rng(7);
    const double maxValue = depth == CV_8U ? 255 : depth == CV_16U ? 32768 : 1.0;
    // The uniform upper bound is exclusive, so integer depths add 1 to reach their maximum: 8-bit
    // draws from [0, 256) and yields 0 to 255.
    rng.fill(image, cv::RNG::UNIFORM, 0, depth == CV_32F ? maxValue : maxValue + 1);
    image.reshape(1).col(0).setTo(maxValue);
    return image;
}

cv::Mat apertureKernel(float radius, bool regularHexagon) {
    const int R = static_cast<int>(std::ceil(radius));
    // An odd size gives the impulse an exact centre, with 2R + 4 pixels on each side: radius 50
    // makes 209, centre index 104.
    const int size = 4 * R + 9;
    cv::Mat impulse = cv::Mat::zeros(size, size, CV_32FC1);
    impulse.at<float>(size / 2, size / 2) = 1.0f;
    if (regularHexagon) squeezeRows<BaselineFamily>(impulse.ptr<float>(), static_cast<int>(impulse.step), size, size);
    AlignedBuffer work;
    cv::Mat out;
    hexagonBlur<BaselineFamily>(out, impulse, radius, work, false);
    if (regularHexagon) {
        StretchTable table;
        extendStretchTable(table, size);
        stretchRows<BaselineFamily>(out.ptr<float>(), static_cast<int>(out.step), table, out.rows, out.cols, 0);
    }
    const cv::Mat nonZero = out > 1e-9f;
    cv::Mat kernel;
    // filter2DPeer anchors the kernel at its centre, so this crop has to stay symmetric about the
    // impulse.
    out(cv::boundingRect(nonZero)).copyTo(kernel);
    return kernel;
}

void filter2DPeer(const std::vector<cv::Mat>& planes, std::vector<cv::Mat>& results, const cv::Mat& kernel) {
    results.resize(planes.size());
    for (std::size_t p = 0; p < planes.size(); ++p)
        cv::filter2D(planes[p], results[p], CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}

double peerDisagreement(float radius) {
    cv::Mat in(300, 400, CV_32FC4);
    cv::randu(in, 0.0f, 1.0f);
    in.reshape(1).col(0).setTo(1.0f);
    // Exp with gain 0 is no curve: the opaque instance blurs the plain values.
    const cv::Mat blurred =
        lensBlur<CpuPath::Baseline, PixelOrder::ARGB, float, true>(in, radius, EdgeMode::Repeat, GainMode::Exp, 0.0f,
                                                                   false, nullptr, 0);
    std::vector<cv::Mat> source, ours, peer;
    cv::split(in, source);
    cv::split(blurred, ours);
    filter2DPeer(source, peer, apertureKernel(radius, false));
    double worst = 0;
    // Starts at 1 because channel 0 is alpha in ARGB order.
    for (int p = 1; p < 4; ++p) worst = std::max(worst, cv::norm(peer[p], ours[p], cv::NORM_INF));
    return worst;
}

}  // namespace quobrel::bench
