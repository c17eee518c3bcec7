#pragma once
// Image files through OpenImageIO: PNG, TIFF, EXR and whatever else it reads and writes.
//
// Straight alpha stays as it is: files are read with the hint, and written with the
// attribute, "oiio:UnassociatedAlpha" = 1, so that nothing is premultiplied on the way in
// or out. A file without alpha reads as opaque; a grey file reads as equal R, G and B.
// Images are RGBA file values (see pixelCodes.h). `what` names the file in messages
// ("INPUT", "OUTPUT"); every failure is a one-line WorkError or UsageError that starts
// with it and the path.

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace quobrel::cli {

// The render depth the file calls for, from its header: 8 for 8-bit files, 16 for
// 16-bit ones, 32 for half, float and every other type.
int fileDepth(const std::string& path, const std::string& what);

// RGBA at the file's own depth: CV_8UC4, CV_16UC4 or CV_32FC4. With `colourSpace`, the
// colour space the file's values are in: the one it names ("oiio:ColorSpace"), else sRGB
// for 8- and 16-bit files and linear light for half and float ones.
cv::Mat readImage(const std::string& path, const std::string& what, std::string* colourSpace = nullptr);

// Whether `path` can take an RGBA image at `depth`, without writing it: the format is
// known by the extension, has alpha and stores that depth, and the directory takes a new
// file. UsageError when the format cannot hold the render, WorkError when the place
// cannot be written.
void checkWritable(const std::string& path, int depth, const std::string& what);

// Writes RGBA file values (CV_8UC4, CV_16UC4 or CV_32FC4) to `path` completely or not
// at all.
void writeImage(const std::string& path, const cv::Mat& rgba, const std::string& what);

}  // namespace quobrel::cli
