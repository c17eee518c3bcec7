#include "frameMemory.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "toolErrors.h"

namespace quobrel::cli {

namespace {

// Sums of many pixels in doubles: a header may claim sides up to 2^31, whose products
// overflow 64-bit integers once multiplied by the bytes a pixel takes.
double bytesPerChannel(int depth) { return depth == 8 ? 1 : depth == 16 ? 2 : 4; }

std::uint64_t saturated(double bytes) {
    constexpr double most = 1.8e19;  // below 2^64
    return static_cast<std::uint64_t>(std::min(std::max(bytes, 0.0), most));
}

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

std::optional<std::uint64_t> availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kilobytes = 0;
        if (fields >> name >> kilobytes && name == "MemAvailable:") return kilobytes * 1024;
    }
    return std::nullopt;
}

std::string memoryText(std::uint64_t bytes) {
    const double b = static_cast<double>(bytes);
    const char* unit = "MB";
    double value = b / 1e6;
    if (b >= 1e12) {
        unit = "TB";
        value = b / 1e12;
    } else if (b >= 1e9) {
        unit = "GB";
        value = b / 1e9;
    }
    char text[48];
    if (value < 10) std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    else std::snprintf(text, sizeof text, "%.0f %s", value, unit);
    return text;
}

void checkFrameFits(const std::string& path, const std::string& what, const ImageHeader& file, const MemoryNeed& need,
                    std::uint64_t available) {
    if (need.frame <= available) return;
    throw WorkError(what + " " + path + ": is " + std::to_string(file.width) + " x " + std::to_string(file.height) +
                    " pixels; rendering it needs about " + memoryText(need.frame) + " of memory and this machine has " +
                    memoryText(available) + " available; crop or scale the image down first");
}

}  // namespace quobrel::cli
