#pragma once
// Whether a frame fits in the machine's memory, told from its file's header before a
// pixel is decoded: a frame too large fails at once with its size and what it would
// need, instead of late, deep in an allocation.

#include <cstdint>
#include <optional>
#include <string>

#include "emulator.h"
#include "imageFiles.h"
#include "systemMemory.h"

namespace quobrel::cli {

struct MemoryNeed {
    std::uint64_t frame = 0;     // decoding and rendering the frame on its own
    std::uint64_t inFlight = 0;  // each further frame decoded ahead or waiting to be written
};

// What a frame's render is: the host, the resolution and the effect's values.
struct RenderShape {
    emulator::Host host = emulator::Host::AfterEffects;
    emulator::Downsample downsample;
    emulator::EffectParams params;
};

// An estimate, on the generous side: the file's pixels and their RGBA copy while
// decoding; then the layer at the render's depth (`depth`; 32 in linear light) and its
// copies for the host, the output world (grown by the blur's reach where the render
// expands) and its copy, and the blur's own working buffers as the blur library plans
// them for the settings the module will render with. `solid`: every alpha of the layer
// at white, which decides what Auto does on the smart render.
MemoryNeed memoryNeed(const ImageHeader& file, int depth, const RenderShape& shape, bool solid);

// The need as far as the file's header tells: a file without alpha is solid; with alpha,
// the smaller of the solid and the transparent render, since only the pixels tell which.
MemoryNeed headerMemoryNeed(const ImageHeader& file, int depth, const RenderShape& shape);

// WorkError, naming `path` (its `what`, "INPUT"), the frame's size, the memory it needs
// and the memory available, when the frame needs more than `available`.
void checkFrameFits(const std::string& path, const std::string& what, const ImageHeader& file, const MemoryNeed& need,
                    std::uint64_t available);

}  // namespace quobrel::cli
