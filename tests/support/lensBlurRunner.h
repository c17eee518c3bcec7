#pragma once
// Runs any of the 24 lensBlur instances from run-time selectors, so that tests can walk
// tables of cases.

#include <opencv2/core.hpp>
#include <string>

#include "pipeline/renderKnobs.h"
#include "quobrel/blurSelectors.h"

namespace quobrel::testsupport {

struct BlurCall {
    float radius = 0;
    int edgeMode = 1;
    int gainMode = 2;
    float gain = 2.5f;
    bool regularHexagon = false;
};

struct Instance {
    CpuPath path = CpuPath::Baseline;
    PixelOrder order = PixelOrder::ARGB;
    int depth = CV_8U;  // CV_8U, CV_16U or CV_32F
    bool opaque = false;
    std::string name() const;
};

// The result of the instance on `in` (whose depth must be the instance's), copied out of
// the instance's buffers. With `destination` given, the result is written there in place
// (retPtr) and a header over it is returned.
cv::Mat runLensBlur(const Instance& instance, const cv::Mat& in, const BlurCall& call, cv::Mat* destination = nullptr);

// The same without the copy: the header over the instance's own result (retPtr null),
// valid until the instance's next call. Allocates nothing besides the render's own.
cv::Mat runLensBlurUncopied(const Instance& instance, const cv::Mat& in, const BlurCall& call);

// The same with knobs the shipped renders never take (pipeline/testKnobs.h).
cv::Mat runLensBlurWithKnobs(const RenderKnobs& knobs, const Instance& instance, const cv::Mat& in,
                             const BlurCall& call);

// All 24 instances.
std::vector<Instance> allInstances();

// Whether every value of a float render is finite.
bool allFinite(const cv::Mat& floats);

}  // namespace quobrel::testsupport
