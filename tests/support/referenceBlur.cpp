/*
 * Blends two integer-radius hexagons into one weight table, then sums it directly over the source
 * for each result pixel; a separate helper reduces two planes to their largest deviation.
 */
#include "support/referenceBlur.h"

#include <cmath>
#include <cstdlib>

namespace quobrel::testsupport {

int hexagonCoverage(int a, int dy, int dx) {
    if (a < 0) return 0;
    dy = std::abs(dy);
    dx = std::abs(dx);
    if (dy <= a && dx <= a && dx <= 2 * (a - dy)) return 2;
    // The slanted edge halves this pixel: for a = 1, row dy = 1 has coverage 1, 2, 1, which makes
    // two whole pixels.
    if (dx == 2 * (a - dy) + 1 && dx <= a) return 1;
    return 0;
}

cv::Mat referenceHexagonBlur(const cv::Mat& in, double r, bool expand) {
    const int H = static_cast<int>(std::ceil(r) + 0.125);
    // Share of the smaller hexagon: r = 1.3 gives H = 2 and d = 0.7, while a whole r uses radius H
    // alone.
    const double d = H - r;
    const auto pixelCount = [](int a) { return a < 0 ? 0.0 : 3.0 * a * (a + 1) + 1; };
    // Doubled because coverage counts half-rows; the weights then sum to 1.
    const double total = 2 * (d * pixelCount(H - 1) + (1 - d) * pixelCount(H));

    const int size = 2 * H + 1;
    cv::Mat weights(size, size, CV_64FC1);
    for (int dy = -H; dy <= H; ++dy)
        for (int dx = -H; dx <= H; ++dx)
            weights.at<double>(dy + H, dx + H) =
                (d * hexagonCoverage(H - 1, dy, dx) + (1 - d) * hexagonCoverage(H, dy, dx)) / total;

    const int pad = expand ? 2 * H : 0;
    const int rowShift = expand ? H : 0;      // result pixel of source (0, 0)
    const int colShift = expand ? H + 1 : 0;
    cv::Mat out(in.rows + pad, in.cols + (expand ? pad + 1 : 0), CV_64FC1);
    for (int y = 0; y < out.rows; ++y) {
        for (int x = 0; x < out.cols; ++x) {
            double sum = 0;
            for (int dy = -H; dy <= H; ++dy) {
                const int sy = y - rowShift - dy;
                // Positions outside the source add 0 and the weights are not rescaled, so a
                // constant plane fades towards its borders.
                if (sy < 0 || sy >= in.rows) continue;
                const float* src = in.ptr<float>(sy);
                for (int dx = -H; dx <= H; ++dx) {
                    const int sx = x - colShift - dx;
                    if (sx < 0 || sx >= in.cols) continue;
                    sum += src[sx] * weights.at<double>(dy + H, dx + H);
                }
            }
            out.at<double>(y, x) = sum;
        }
    }
    return out;
}

double maxAbsDifference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat a64, b64;
    // cv::norm needs both inputs in the same type.
    a.convertTo(a64, CV_64F);
    b.convertTo(b64, CV_64F);
    return cv::norm(a64, b64, cv::NORM_INF);
}

}  // namespace quobrel::testsupport
