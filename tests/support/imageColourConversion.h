#pragma once
// The reference conversion between colour spaces for the linear-light tests: OpenImageIO's
// image routine (ImageBufAlgo::colorconvert), not the code under test. Tests that include
// this link OpenImageIO.

#include <OpenImageIO/imagebufalgo.h>

#include <opencv2/core.hpp>
#include <stdexcept>

namespace quobrel::testsupport {

// The colours of RGBA floats through ImageBufAlgo::colorconvert; alpha stays, straight.
inline cv::Mat colourConverted(const cv::Mat& rgba, const char* from, const char* to) {
    cv::Mat in = rgba.clone(), out(rgba.size(), CV_32FC4);
    const OIIO::ImageSpec layout(rgba.cols, rgba.rows, 4, OIIO::TypeDesc::FLOAT);
    const OIIO::ImageBuf source(layout, in.data);
    OIIO::ImageBuf converted(layout, out.data);
    if (!OIIO::ImageBufAlgo::colorconvert(converted, source, from, to, false)) {
        throw std::runtime_error(converted.geterror());
    }
    return out;
}

}  // namespace quobrel::testsupport
