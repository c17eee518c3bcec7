// The lookup of inverseCurveCodes.h in plain code: one value at a time, since every step
// after the clamp is a load at an address of its own (SSE2 has no gather).
#include "output/inverseCurveCodes.h"

#include <bit>

namespace quobrel {

std::uint32_t inverseCodeOfPattern(const InverseCurveCodes& codes, std::int32_t u) {
    // Unsigned: highest - lowest may exceed INT32_MAX by a little.
    const std::uint32_t d = static_cast<std::uint32_t>(u) - static_cast<std::uint32_t>(codes.lowest);
    const int shift = codes.segmentShift;
    const std::int32_t segment = codes.segments[d >> shift];
    const std::uint32_t inSegment = d & ((std::uint32_t{1} << shift) - 1);
    const std::uint32_t word = static_cast<std::uint32_t>(
        codes.buckets[static_cast<std::uint32_t>(segment >> 5) + (inSegment >> (segment & 31))]);
    const std::uint32_t position = (std::uint32_t{1} << codes.codeShift) - 1;
    return (word >> codes.codeShift) + (inSegment > (word & position) ? 1 : 0);
}

bool inverseCodesRow(const InverseCurveCodes& codes, float* row, int width) {
    const std::int32_t lowest = codes.lowest, highest = codes.highest;
    bool keptNegative = false;
    for (int x = 0; x < width; ++x) {
        const float v = row[x];
        std::int32_t u = std::bit_cast<std::int32_t>(v);
        if (u < 0 && codes.keepsNegatives) {
            keptNegative = true;
            continue;
        }
        u = u < lowest ? lowest : u;
        u = u > highest ? highest : u;
        row[x] = v != v ? v : static_cast<float>(inverseCodeOfPattern(codes, u));
    }
    return keptNegative;
}

}  // namespace quobrel
