#pragma once
// Image files through OpenImageIO: PNG, TIFF, EXR and whatever else it reads and writes.
//
// Straight alpha stays as it is: files are read with the hint, and written with the
// attribute, "oiio:UnassociatedAlpha" = 1, so that nothing is premultiplied on the way in
// or out. A file without alpha reads as opaque; a grey file reads as equal R, G and B.
// Images are RGBA file values (see pixelCodes.h). `what` names the file in messages
// ("INPUT", "OUTPUT"); every failure is a one-line WorkError or UsageError that starts
// with it and the path.

#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "atomicFile.h"

namespace quobrel::cli {

// What a file's header says of its pixels.
struct ImageHeader {
    long width = 0, height = 0;
    int channels = 0;
    int depth = 0;  // as fileDepth(): 8, 16 or 32
};

// The render depth the file calls for, from its header: 8 for 8-bit files, 16 for
// 16-bit ones, 32 for half, float and every other type.
int fileDepth(const std::string& path, const std::string& what);
ImageHeader readHeader(const std::string& path, const std::string& what);

// RGBA at the file's own depth: CV_8UC4, CV_16UC4 or CV_32FC4. With `colourSpace`, the
// colour space the file's values are in: the one it names ("oiio:ColorSpace"), else sRGB
// for 8- and 16-bit files and linear light for half and float ones. `beforeDecode` sees
// the header before any pixel is allocated, and may throw to refuse the file.
cv::Mat readImage(const std::string& path, const std::string& what, std::string* colourSpace = nullptr,
                  const std::function<void(const ImageHeader&)>& beforeDecode = {});

// Whether `path` can take an RGBA image at `depth`, without writing it: the format is
// known by the extension, has alpha and stores that depth, and the directory takes a new
// file. UsageError when the format cannot hold the render, WorkError when the place
// cannot be written.
void checkWritable(const std::string& path, int depth, const std::string& what);

// How hard the lossless formats compress. Fast: PNG at zlib level 4 with the "up" row
// filter and TIFF deflate at level 4, a fraction larger than at the libraries' own level
// 6 and quicker to write; EXR PIZ. Standard: the libraries' own defaults (PNG and TIFF at level 6, EXR ZIP), as
// the tool wrote before it chose. Smallest: level 9, EXR ZIP at level 9; several times
// slower.
enum class Compression { Fast, Standard, Smallest };
extern const std::vector<std::string> compressionChoices;  // fast, standard, smallest

// Writes RGBA file values (CV_8UC4, CV_16UC4 or CV_32FC4) to `path` completely or not
// at all.
void writeImage(const std::string& path, const cv::Mat& rgba, const std::string& what,
                Compression compression = Compression::Fast);

// The same, written and flushed under the hidden name, for the caller to commit.
std::unique_ptr<PendingFile> writePendingImage(const std::string& path, const cv::Mat& rgba, const std::string& what,
                                               Compression compression = Compression::Fast);

// The threads OpenImageIO and OpenEXR may use within one file (EXR compresses its blocks
// in parallel), 1 or more.
void useImageThreads(int threads);

}  // namespace quobrel::cli
