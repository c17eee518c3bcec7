#pragma once
// One fuzz input decoded into what a host does: which module and host, the layer (size,
// row padding, depth, pixel values), the parameter values as raw host values (in and
// out of their ranges), downsampling, the output request, host behaviour, injected host
// failures, a refused allocation, and the command order.

#include <cstddef>
#include <cstdint>
#include <string>

#include "emulator.h"

namespace quobrel::fuzz {

enum class PixelFill { Random, Opaque, Clear, Special, Constant, Points };

// The ranges the effect declares at parameter setup, as raw 16.16 values.
inline constexpr std::int32_t declaredRadiusMax = 10000 * 0x10000, declaredGainMax = 50 * 0x10000;

struct FuzzCase {
    int module = 0;  // 0: the module's own kernel family; 1: the one without AVX2 and FMA
    emulator::RenderRequest request;
    int depth = 8;
    int width = 0, height = 0;
    int rowPaddingBytes = 0;  // past each input row's pixels
    PixelFill fill = PixelFill::Random;
    std::uint32_t seed = 0;
    long refuseAllocation = 0;  // the n-th blur allocation of the render is refused; 0: none
    // Render again after a different frame, into a world holding other bytes: the same
    // pixels must come back.
    bool renderAgain = false;

    // A request a host can make of a working effect: parameters in their ranges, a
    // downsampling that reduces, the host's own command order, no failure injected and
    // no pixel format the effect never declared. It must render (or run out of memory
    // when an allocation is refused).
    bool proper() const;
    std::string describe() const;
};

FuzzCase decodeFuzzCase(const std::uint8_t* data, std::size_t size);

}  // namespace quobrel::fuzz
