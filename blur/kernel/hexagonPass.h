#pragma once
// The main pass of the hexagonal-aperture blur on plain pointers: the one part of the
// blur that each kernel family writes for itself, plain loops (hexagonPass.cpp) and
// 8-lane AVX2+FMA code (hexagonPassAvx2.cpp). hexagonBlur.h runs it for either family
// over matrix headers and work buffers.
//
// Trap: the AVX2 unit includes this header. It must stay free of inline functions and
// templates, and that unit must call no inline function of any other header (OpenCV's
// matrix members, std::array, exactFma, std::min ...): the linker keeps one copy of each
// inline function, and if it kept the one compiled for AVX2, code outside the family
// would run AVX2 instructions on processors without them. Hence raw pointers and
// strides, and aggregates without member initialisers (no implicit inline
// constructor); the build's objects check verifies the AVX2 objects.
//
// Half-row sums: each source row covers two half-rows, so an impulse gives the same
// products at two steps running, and on alternate steps for impulses of odd and of even
// half-row offset. A step therefore computes only the impulses that move to a new source
// row (its half-row sum) and adds the half-row sum of the step before, kept in a fifth
// row after the four accumulator rows: half the multiply-adds and source loads.
//
// Exactness: every result value is a fixed sequence of operations (the half-row sum, one
// fused multiply-add per impulse in key order from +0; its addition to the step before's;
// the running sums' plain additions; one final product), in single precision or with the
// running sums in double (sumPrecision.h), so the two families give the same floats bit
// for bit in every result column below resultCols.

#include <cstddef>

namespace quobrel {

// The most impulses an aperture has: the blend of two hexagons, 12 each.
inline constexpr int maxImpulses = 24;

// The rows at a pass's `ring`, each ringStride bytes: slots 0 to 3 the accumulator rows
// of the running sums, then the half-row sum of the last step run.
inline constexpr int ringAccumulatorRows = 4;
inline constexpr int ringHalfRow = 4;
inline constexpr int ringRows = 5;

struct Impulse {
    int ky;   // half-row offset
    int kx;   // column offset
    float w;  // weight
};

// One pass, as makeHexagonPass (hexagonKernelSetup.h) prepares it.
struct HexagonPass {
    const Impulse* impulses;  // in key order
    int impulseCount;
    int H;                     // integer radius ceil(r)
    float scale;               // the normalisation, applied on the way out
    const std::byte* source;   // row 0 of the source plane
    std::size_t sourceStride;  // [bytes]
    // Where source row t is stored: row sourceRows[t] from `source`, or row t itself where
    // null (rows a padded plane repeats, a frame's, are stored once).
    const int* sourceRows;
    int rows, cols;            // source size
    std::byte* result;         // result row keepBegin
    std::size_t resultStride;  // [bytes]
    int keepBegin, keepEnd;    // the result rows written; the pass ends after the last
    int resultCols;
    std::byte* ring;           // the ringRows rows, 64-byte aligned
    std::size_t ringStride;    // [bytes], multiple of 64: the window + the family's spare elements
    int ringColumns;           // cols + 2H + 2: the columns the running sums cover
    int steps;                 // half-row steps of a whole pass
    int firstResultStep;       // result row j is complete after step 2j + firstResultStep + 1
    int resultColumnOffset;    // ring column of result column 0
    // What of the pass this call runs (kernel/teamPass.h shares a pass out this way;
    // makeHexagonPass sets the whole pass):
    //  - the ring rows at `ring` hold ring columns [windowBegin, windowEnd) (multiples of
    //    8, or windowEnd the row's end), element 0 being windowBegin, and the call
    //    computes every one of them;
    //  - it runs steps [stepBegin, stepEnd) on the ring as the steps before left it (the
    //    half row included);
    //  - it writes result columns [resultBegin, resultEnd), whose ring columns must lie in
    //    the window.
    int windowBegin, windowEnd;
    int stepBegin, stepEnd;
    int resultBegin, resultEnd;
    // The result column that element 0 of a result row holds: rows may store only the
    // columns [resultBegin, resultEnd) a caller reads.
    int resultColumnBase;
};

// Plain loops. Read `cols` floats of each source row; write the window's elements and
// one spill element past them or past ringColumns, whichever comes first, and result
// columns [resultBegin, resultEnd) of each result row.
void hexagonPass(const HexagonPass& pass);
void hexagonPassDoubleSums(const HexagonPass& pass);

// 8-lane AVX2+FMA code, only where the processor has both. Source rows must be readable
// for ceil(cols / 8) x 8 floats (at least 8); the floats past cols are read but never
// used. Writes every element of the window in the ring's rows and the 8 spare ones
// past it, and result columns [resultBegin, resultEnd), where a resultEnd of resultCols
// stands for ceil(resultCols / 8) x 8: the floats past resultCols receive whatever the
// accumulator holds there.
void hexagonPassAvx2(const HexagonPass& pass);
void hexagonPassDoubleSumsAvx2(const HexagonPass& pass);

}  // namespace quobrel
