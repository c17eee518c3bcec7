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

// An estimate, on the generous side, measured on HD and 4K renders: the file's pixels
// and their RGBA copy while decoding; then the layer at the render's depth (`depth`; 32
// in linear light) and its copies for the host, the output world grown by the blur's
// reach and its copy, and about 32 bytes a pixel of working planes over the grown area
// when the radius blurs.
MemoryNeed memoryNeed(const ImageHeader& file, int depth, emulator::Downsample downsample, double radius);

// WorkError, naming `path` (its `what`, "INPUT"), the frame's size, the memory it needs
// and the memory available, when the frame needs more than `available`.
void checkFrameFits(const std::string& path, const std::string& what, const ImageHeader& file, const MemoryNeed& need,
                    std::uint64_t available);

}  // namespace quobrel::cli
