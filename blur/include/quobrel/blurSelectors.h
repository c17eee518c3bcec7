#pragma once
// The four selectors that pick one of the blur driver's 24 instances: kernel family,
// channel order, depth (the pixel's element type) and opacity.

#include <cstdint>

namespace quobrel {

// The kernel family, fixed once from the processor's features.
enum class CpuPath : std::uint8_t {
    Baseline,  // plain loops: any x86-64 processor
    Avx2Fma,   // explicit 8-lane AVX2 and FMA code
};

// The host's channel order in memory; planes keep it, so the alpha plane is plane 0 for
// ARGB (After Effects) and plane 3 for BGRA (Premiere Pro).
enum class PixelOrder : std::uint8_t { ARGB, BGRA };

constexpr int alphaPlane(PixelOrder order) { return order == PixelOrder::ARGB ? 0 : 3; }

// The colour planes in memory order: R, G, B for ARGB; B, G, R for BGRA.
constexpr int colourPlane(PixelOrder order, int c) { return order == PixelOrder::ARGB ? c + 1 : c; }

// The channel maximum of a depth: 255, 32768 (the hosts' 16-bit range) or 1.0.
template <class Pixel>
constexpr float maxValue() {
    if constexpr (sizeof(Pixel) == 1) return 255.0f;
    else if constexpr (sizeof(Pixel) == 2) return 32768.0f;
    else return 1.0f;
}

}  // namespace quobrel
