#pragma once
// 16-bit file values (0 to 65535) and the hosts' 16-bit codes (0 to 32768), one value at
// a time: c = round(v x 32768 / 65535) and back v = round(c x 65535 / 32768), so every
// host code survives a round trip through a file. The effect's 16-bit results may pass
// white (its Exp and Gamma curves do not clamp at 32768, as After Effects allows); a file
// cannot hold more than white, so they become 65535. The tool's files (pixelCodes.h) and
// the Python module's uint16 arrays both go through these, so that the two agree.

#include <algorithm>
#include <cstdint>

namespace quobrel::cli {

inline constexpr std::uint32_t hostWhite16 = 32768;  // the host's 16-bit white
inline constexpr std::uint32_t fileWhite16 = 65535;  // a 16-bit file's white

// Integer rounding of v x num / den for non-negative values.
constexpr std::uint32_t scaledRounded(std::uint32_t v, std::uint32_t num, std::uint32_t den) {
    return static_cast<std::uint32_t>((std::uint64_t{v} * num + den / 2) / den);
}

constexpr std::uint16_t hostCodeFromFile16(std::uint16_t v) {
    return static_cast<std::uint16_t>(scaledRounded(v, hostWhite16, fileWhite16));
}

constexpr std::uint16_t fileValueFromHostCode16(std::uint16_t c) {
    return static_cast<std::uint16_t>(scaledRounded(std::min<std::uint32_t>(c, hostWhite16), fileWhite16, hostWhite16));
}

static_assert(hostCodeFromFile16(65535) == hostWhite16 && fileValueFromHostCode16(hostWhite16) == fileWhite16);
// v x 32768 / 65535 is never half-way (65535 is odd); on the way back 16384 is the one
// half-way code, and it rounds up as round() does.
static_assert(fileValueFromHostCode16(1) == 2 && scaledRounded(16384, fileWhite16, hostWhite16) == 32768);
static_assert(fileValueFromHostCode16(40000) == fileWhite16);

}  // namespace quobrel::cli
