#pragma once
// How much memory a lensBlur render takes in the blur's own buffers: what a face weighs
// against the machine's memory before it renders a frame, told from the frame's size and
// settings alone.

#include <cstdint>

#include "quobrel/edgeMode.h"
#include "quobrel/gainMode.h"

namespace quobrel {

// The figure for a render too large to count: more than any machine holds.
inline constexpr std::uint64_t lensBlurMemorySaturated = UINT64_MAX;

// The bytes that one lensBlur call with these arguments makes its instance hold in its
// working buffers: the float planes and kernel results, the own result when the caller
// gives none, every thread's work buffer, phase 2's team links, and the tables (frame
// rows, squeeze and stretch, curves, inverse codes). The sizes come from the very plan
// the driver grows its buffers by.
//
// The figure is the capacity a fresh instance reaches: every buffer as the allocator is
// asked for it (rounded up and with its alignment slack), which is an upper bound of what
// a fresh instance allocates for this render and holds after it. An instance grown by
// earlier renders allocates nothing for a render that fits its buffers; one grown by
// smaller renders may end up holding up to half as much again, since a buffer grows by at
// least half its capacity and never shrinks, and while a buffer grows its old storage is
// held beside the new. Not counted: the caller's source and result, and the OpenMP run
// time's threads and their stacks.
//  - rows, cols: the layer's size (lensBlur's `in`), each at least 1. Any 64-bit size: a
//    figure past 2^64 - 1 bytes is lensBlurMemorySaturated; sides past 2^24 are bounded
//    from the figure at 2^24 (memory grows no faster than the side).
//  - elementBytes: sizeof(Pixel), 1, 2 or 4; opaqueOutput: the instance's opaqueOutput;
//  - radius, edgeMode, gainMode, gain, regularHexagon: as lensBlur takes them, with the
//    same rules (opaque instances need Repeat, Tile or Mirror);
//  - resultToCaller: lensBlur's retPtr is not null (the result goes to the caller's rows);
//    when false the instance's own result is counted;
//  - threads: the render's team; 0 for the team lensBlur takes when called from this
//    thread (max(omp_get_max_threads(), 4)).
// Arguments lensBlur would refuse throw quobrel::AssertionFailure (blurAssert.h) naming
// the failed check.
std::uint64_t lensBlurMemoryBytes(std::int64_t rows, std::int64_t cols, int elementBytes, bool opaqueOutput,
                                  float radius, EdgeMode edgeMode, GainMode gainMode, float gain, bool regularHexagon,
                                  bool resultToCaller, int threads = 0);

}  // namespace quobrel
