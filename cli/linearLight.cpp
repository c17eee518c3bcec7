/*
 * Turns file pixels into linear-light RGBA floats before the effect, and its float render back
 * into file values after it. Both directions have a direct path for 8-bit sRGB, while other
 * encoded values go through convertColours, which rewrites a float buffer in place. The caller's
 * matrices are left unchanged.
 */
#include "linearLight.h"

#include <OpenImageIO/strutil.h>

#include "pixelCodes.h"
#include "srgbCodes.h"
#include "toolErrors.h"
#include "workingSpace.h"

namespace quobrel::cli {

namespace {

std::size_t pixelsOf(const cv::Mat& image) { return static_cast<std::size_t>(image.total()); }

}  // namespace

cv::Mat linearFromFile(const cv::Mat& file, const std::string& space, const std::string& lead) {
    if (!colour::knownSpace(space)) {
        throw WorkError(lead + "its colour space '" + space +
                        "' is not one OpenImageIO converts to linear light; render it with --working-space as-is");
    }
    // decodeSrgb8 gets one pointer and a pixel count, so a matrix with gaps between its rows must
    // first be packed by a copy.
    const cv::Mat values = file.isContinuous() ? file : file.clone();
    if (values.depth() == CV_8U && OIIO::Strutil::iequals(space, colour::srgbSpace)) {
        cv::Mat linear(values.size(), CV_32FC4);
        colour::decodeSrgb8(values.data, pixelsOf(values), linear.ptr<float>());
        return linear;
    }
    cv::Mat linear = toHostCodes(values, 32);  // v / max: the file's values as floats
    if (!colour::isLinear(space)) colour::convertColours(linear.ptr<float>(), pixelsOf(linear), space, colour::linearSpace);
    return linear;
}

cv::Mat fileFromLinear(const cv::Mat& linearRgba, int depth) {
    // Copying a cv::Mat only shares its pixels; without the clone the conversion in place would
    // change the caller's render.
    cv::Mat linear = linearRgba.clone();
    if (depth == 32) return linear;
    if (depth == 8) {
        cv::Mat codes(linear.size(), CV_8UC4);
        colour::encodeSrgb8(linear.ptr<float>(), pixelsOf(linear), codes.data);
        return codes;
    }
    colour::convertColours(linear.ptr<float>(), pixelsOf(linear), colour::linearSpace, colour::srgbSpace);
    cv::Mat codes(linear.size(), CV_16UC4);
    const float* v = linear.ptr<float>();
    std::uint16_t* c = codes.ptr<std::uint16_t>();
    for (std::size_t i = 0; i < pixelsOf(linear) * 4; ++i) c[i] = colour::code16(v[i]);
    return codes;
}

}  // namespace quobrel::cli
