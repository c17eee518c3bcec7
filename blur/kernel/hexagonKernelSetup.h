#pragma once
// What both kernel families compute before their main pass: the impulses of the
// aperture, its normalisation and the geometry of the result and the accumulator ring.

#include <array>
#include <cstddef>

#include "kernel/sumPrecision.h"

namespace quobrel {

struct Impulse {
    int ky;    // half-row offset
    int kx;    // column offset
    float w;   // weight
};

struct HexagonKernelSetup {
    int H = 0;                 // integer radius ceil(r)
    float scale = 0;           // s: 0.5 / weighted pixel count
    std::array<Impulse, 24> impulses{};  // in key order
    int impulseCount = 0;
    int outRows = 0, outCols = 0;
    std::size_t outStride = 0;   // [bytes], multiple of 64
    int Q = 0;                   // working width cols + 2H + 2 [floats]
    std::size_t ringStride = 0;  // [bytes], multiple of 64; floats or doubles by the sums
    int halfRows = 0;            // T: steps of the main pass
    int firstOut = 0;            // step after which result rows start
    int colOff = 0;              // ring column of result column 0

    // Bytes of the caller's work buffer: the result plane (floats), then the four ring rows.
    std::size_t workBytes() const { return static_cast<std::size_t>(outRows) * outStride + ringBytes(); }
    std::size_t ringBytes() const { return 4 * ringStride; }
    // The steps after which result rows [0, end) are complete: row j is at step
    // 2j + firstOut + 1.
    int stepsFor(int end) const { return 2 * end + firstOut < halfRows ? 2 * end + firstOut : halfRows; }
};

// Result rows [begin, end) of a blur, written where the caller wants them: row j at
// data + (j - begin) x stride bytes.
struct ResultRows {
    float* data;
    std::size_t stride;  // [bytes]
    int begin, end;
};

// `ringSpareFloats` is the number of elements past column Q that a family's ring rows
// must hold: 1 for the baseline loops (the spill column Q), 8 for whole 8-lane blocks.
// `sums` sets the ring's element size.
HexagonKernelSetup makeHexagonKernelSetup(int rows, int cols, float r, bool expand, int ringSpareFloats,
                                          SumPrecision sums = SumPrecision::Single);

inline std::size_t roundUpTo64(std::size_t bytes) { return (bytes + 63) & ~std::size_t{63}; }

}  // namespace quobrel
