#include "frameMemory.h"

#include <algorithm>
#include <cmath>

#include "toolErrors.h"

namespace quobrel::cli {

namespace {

// Sums of many pixels in doubles: a header may claim sides up to 2^31, whose products
// overflow 64-bit integers once multiplied by the bytes a pixel takes.
double bytesPerChannel(int depth) { return depth == 8 ? 1 : depth == 16 ? 2 : 4; }

std::uint64_t saturated(double bytes) { return saturatedBytes(bytes); }

}  // namespace

MemoryNeed memoryNeed(const ImageHeader& file, int depth, emulator::Downsample downsample, double radius) {
    const double scale = downsample.den > 0 ? static_cast<double>(downsample.num) / static_cast<double>(downsample.den) : 1;
    const double w = static_cast<double>(file.width), h = static_cast<double>(file.height);
    const double filePixels = w * h;
    const double layerW = std::max(1.0, std::ceil(w * scale)), layerH = std::max(1.0, std::ceil(h * scale));
    const double layerPixels = layerW * layerH;
    // The blur's reach, as the output grows by it: r + 1 columns on the left and r on
    // the right, and for the Regular Hexagon's stretch up to (r + 1) / (sqrt(3) / 2) rows
    // above and below; taken for both shapes, and for every Edge, since the working
    // planes cover that area whatever the Edge.
    const double reach = radius > 0 ? std::ceil(radius * scale) + 1 : 0;
    const double grownW = layerW + 2 * reach + 1;
    const double grownH = layerH + 2 * std::ceil((reach + 1) / (std::sqrt(3.0) / 2));
    const double grownPixels = radius > 0 ? grownW * grownH : layerPixels;

    const double read = 4 * bytesPerChannel(file.depth);  // a pixel of RGBA as read, at the file's depth
    const double stored = std::max(file.channels, 1) * bytesPerChannel(file.depth);
    const double pixel = 4 * bytesPerChannel(depth);      // a pixel of RGBA at the render's depth
    const double planes = radius > 0 ? 32 : 0;

    // Decoding: the RGBA copy beside the stored channels, then beside the host's codes;
    // a reduced resolution works on floats of the whole file.
    double decoding = filePixels * (read + std::max(stored, pixel));
    if (scale < 1) decoding += filePixels * 16;
    // Rendering: the layer, its copy in the host's order and the host's input world;
    // the output world and its RGBA copy; the planes.
    const double rendering = layerPixels * 3 * pixel + grownPixels * (2 * pixel + planes);
    // A frame waiting to be written holds the render and its file values.
    const double waiting = grownPixels * 2 * pixel;
    return {saturated(std::max(decoding, rendering)), saturated(std::max(decoding, waiting))};
}

void checkFrameFits(const std::string& path, const std::string& what, const ImageHeader& file, const MemoryNeed& need,
                    std::uint64_t available) {
    if (need.frame <= available) return;
    throw WorkError(what + " " + path + ": is " + tooLargeText(file.width, file.height, need.frame, available));
}

}  // namespace quobrel::cli
