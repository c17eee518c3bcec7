#pragma once
// Frames of a high dynamic range for the precision tests: a dark background with a few
// bright lights, and the error of a render against the direct convolution of the
// aperture at sampled pixels.

#include <opencv2/core.hpp>
#include <vector>

#include "support/lensBlurRunner.h"

namespace quobrel::testsupport {

struct BrightLightsFrame {
    int depth = CV_8U;             // CV_8U, CV_16U or CV_32F
    cv::Size size{640, 400};
    double darkLow = 20 / 255.0;   // background colours, uniform on the unit scale
    double darkHigh = 29 / 255.0;
    double light = 1.0;            // the lights' colour on the unit scale (float frames: any value)
    int lights = 12;
    unsigned seed = 1;
    bool bgra = false;             // alpha in channel 3, else in channel 0
};

// Opaque alpha; colour codes rounded from the unit scale (16-bit: 0 ... 32768). The lights
// are 3 x 3 pixels at random places.
cv::Mat brightLightsFrame(const BrightLightsFrame& f);

// Every `step`-th pixel in both directions, the columns shifted from row to row. The
// residue of a light's cancellation runs down from it, as wide as the aperture, so
// a step well below the radius meets it.
std::vector<cv::Point> samplePixels(const cv::Mat& frame, int step);

// The reference result at the sampled pixels (referenceLensBlurAt) of a call of an
// instance.
std::vector<cv::Vec4d> referenceAt(const cv::Mat& frame, const BlurCall& call, bool bgra, bool opaque,
                                   const std::vector<cv::Point>& pixels);

// The largest difference over the colour channels at the sampled pixels between a render
// and that reference: codes at 8 and 16 bits (against the reference rounded as the final
// conversion rounds), the unit scale in float.
double largestColourError(const cv::Mat& render, const std::vector<cv::Vec4d>& expected, bool bgra,
                          const std::vector<cv::Point>& pixels);

}  // namespace quobrel::testsupport
