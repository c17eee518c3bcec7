#pragma once
// The 8-lane AVX2+FMA kernels on plain pointers, defined in the *Avx2.cpp translation
// units, the only ones compiled with -mavx2 -mfma. The family's entry points
// (kernelFamilyAvx2Fma.cpp, built for any x86-64 processor) deal with matrix headers,
// work buffers and the squeeze schedule, and call these only when CpuPath is AVX2+FMA.
//
// Trap: the AVX2 units include this header. It must stay free of inline functions and
// templates, and the AVX2 units must call no inline function of any other header either
// (OpenCV's matrix members, std::array, exactFma, std::min ...): the linker keeps one
// copy of each inline function, and if it kept the one compiled for AVX2, code outside
// the family would run AVX2 instructions on processors without them. Hence raw pointers
// and strides here; the test avx2ObjectsKeepTheirCodeToThemselves checks the objects.
//
// Common rule: a loop over n floats runs ceil(n / 8) whole blocks of 8 from its start,
// so it reads (and, where it writes, writes) up to 7 floats past n; each function says
// what its caller guarantees there.

#include <cstddef>

#include "kernel/hexagonKernelSetup.h"

namespace quobrel {

// The main pass of hexagonBlurAvx2 on a prepared setup (hexagonKernelSetup.h). Like the
// other records here, a plain aggregate without member initialisers, so that it has no
// implicit inline constructor.
struct HexagonPassAvx2 {
    const Impulse* impulses;  // in key order
    int impulseCount;
    int H;
    float scale;
    const std::byte* source;   // row 0 of the source plane
    std::size_t sourceStride;  // [bytes]
    int rows, cols;            // source size
    std::byte* result;         // result row keepBegin
    std::size_t resultStride;  // [bytes], multiple of 64
    int keepBegin, keepEnd;    // the result rows written; the pass ends after the last
    int outCols;
    std::byte* ring;           // the four accumulator rows, 64-byte aligned
    std::size_t ringStride;    // [bytes], multiple of 64, >= (Q + 8) x the sum's size
    int Q, halfRows, firstOut, colOff;
};

// Source rows must be readable for ceil(cols / 8) x 8 floats (at least 8). Writes every
// element of the four ring rows, and result rows up to ceil(outCols / 8) x 8 floats.
// The first keeps the running sums in floats, the second in doubles.
void runHexagonPassAvx2(const HexagonPassAvx2& pass);
void runHexagonPassAvx2Double(const HexagonPassAvx2& pass);

// One output row of the squeeze, in place (out may be a):
//   l > 0: out = fma(w, a, fma(m, b, l x c));  l == 0: out = fma(w, a, m x b), c unused.
// The four rows are read and out is written for ceil(width / 8) x 8 floats.
void squeezeBlendRowAvx2(float* out, const float* a, const float* b, const float* c, float w, float m, float l,
                         int width);

// The same out of place, with streaming stores (the row is not brought into the cache)
// and a store fence at the end; out must be 32-byte aligned and must not be a, b or c.
void squeezeBlendRowStreamingAvx2(float* out, const float* a, const float* b, const float* c, float w, float m,
                                  float l, int width);

// One blended row of the stretch, in place (out may be a or b): out = fma(x, a, rest x b).
// The rows are read and out is written for ceil(width / 8) x 8 floats.
void stretchBlendRowAvx2(float* out, const float* a, const float* b, float x, float rest, int width);

// The depth of an output-stage instance: its maximum, whether its glow results are
// clamped (16-bit) and whether the float rules apply.
enum class OutputDepthAvx2 { Bits8, Bits16, Float };

// The pointers of one row of the output stage, all at the first column of the group
// range: blurred colour and alpha, and the unblurred copies (glow sum only; copyAlpha in
// straight-alpha instances only).
struct OutputRowAvx2 {
    float* colour[3];
    float* alpha;
    const float* copyColour[3];
    const float* copyAlpha;
};

// The per-pixel rules of the three branches for `count` floats (rounded up to whole
// groups of 8) of one row; the general branch's alpha rule and unpremultiplication come
// before its inverse curve, which the caller applies.
void glowSumRowAvx2(OutputDepthAvx2 depth, bool opaque, const OutputRowAvx2& row, int count);
void shineOnlyRowAvx2(OutputDepthAvx2 depth, bool opaque, const OutputRowAvx2& row, int count);
void unpremultiplyRowAvx2(OutputDepthAvx2 depth, bool opaque, const OutputRowAvx2& row, int count);

}  // namespace quobrel
