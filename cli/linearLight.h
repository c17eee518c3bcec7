#pragma once
// The tool's linear working space (--working-space linear): file values decoded to linear
// light before the effect, which renders them as floats, and the result encoded back to
// the output file's colour space, through the shared conversions of workingSpace.h.

#include <opencv2/core.hpp>
#include <string>

namespace quobrel::cli {

// RGBA floats in linear light for RGBA file values (CV_8UC4, CV_16UC4 or CV_32FC4) in
// `colourSpace`; alpha is the file's, scaled to 0 to 1, never converted. 8-bit sRGB goes
// through the 256-entry table the frei0r filter uses. WorkError, starting with `lead`,
// for a colour space OpenImageIO cannot convert.
cv::Mat linearFromFile(const cv::Mat& fileRgba, const std::string& colourSpace, const std::string& lead);

// File values at `depth` for a linear RGBA float render: floats as they are (linear
// light, above white kept); 8- and 16-bit sRGB codes, rounded, with values above white
// written as white. Alpha is rounded to codes, not converted.
cv::Mat fileFromLinear(const cv::Mat& linearRgba, int depth);

}  // namespace quobrel::cli
