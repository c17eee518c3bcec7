/*
 * Reads the memory Linux reports as available and puts byte counts into words for the refusal of a
 * render that is too large.
 */
#include "systemMemory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace quobrel::cli {

std::optional<std::uint64_t> availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kilobytes = 0;
        // Extraction stops at white space, so the name keeps its colon. The file counts in units
        // of 1024 bytes, hence the factor.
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
    // 3200000000 bytes become 3.2 and print as "3.2 GB"; 450000000 become 450 and print without a
    // decimal.
    if (value < 10) std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    else std::snprintf(text, sizeof text, "%.0f %s", value, unit);
    return text;
}

std::string tooLargeText(std::int64_t width, std::int64_t height, std::uint64_t needed, std::uint64_t available) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels; rendering it needs about " +
           memoryText(needed) + " of memory and this machine has " + memoryText(available) +
           " available; crop or scale the image down first";
}

std::uint64_t saturatedBytes(double bytes) {
    // Converting a double beyond the integer's range is undefined, so the clamp comes before the
    // cast: 2^31 x 2^31 x 16 bytes, about 7.4e19, becomes 1.8e19.
    constexpr double most = 1.8e19;  // below 2^64
    return static_cast<std::uint64_t>(std::min(std::max(bytes, 0.0), most));
}

}  // namespace quobrel::cli
