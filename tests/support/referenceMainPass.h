#pragma once
// The kernel's main pass in double precision, for planes too large for a direct
// convolution: the same impulses and running sums, with a rounding unit of 2^-53, so
// that its own error stays far below that of the float32 pass on any plane a user
// renders. It is itself checked against the direct convolution on small planes.

#include <opencv2/core.hpp>

namespace quobrel::testsupport {

// CV_32FC1 or CV_64FC1 in, CV_64FC1 out, placed as the kernel places its result.
cv::Mat referenceMainPass(const cv::Mat& in, float r, bool expand);

}  // namespace quobrel::testsupport
