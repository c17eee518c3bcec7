#pragma once
// Independent reference for the aperture kernels: a direct 2-D convolution in double
// precision of the aperture derived from the hexagon's coverage rule.

#include <opencv2/core.hpp>

namespace quobrel::testsupport {

// Half-row coverage (0, 1 or 2) of the pixel at (dy, dx) from the centre of the hexagon
// of integer radius a; a negative radius covers nothing.
int hexagonCoverage(int a, int dy, int dx);

// The blurred plane as the kernel places it (CV_64FC1): without `expand` of the source's
// size and centred on each pixel; with `expand` 2H rows and 2H + 1 columns larger, the
// aperture of source pixel (j, k) centred on (j + H, k + H + 1), so that it lies whole
// inside.
cv::Mat referenceHexagonBlur(const cv::Mat& in, double r, bool expand);

// Largest |a - b| over two planes of the same size (any float or double type).
double maxAbsDifference(const cv::Mat& a, const cv::Mat& b);

}  // namespace quobrel::testsupport
