#pragma once
// The dispatch record of the transcendental row kernels, one per code path
// (imagingMathSse2.cpp, imagingMathAvx2.cpp); imagingDispatch.cpp holds the active one.
//
// Trap: this header is included by the AVX2 translation unit, which is compiled with
// -mavx2 -mfma. It must stay free of inline functions and templates: the linker keeps
// one copy of an inline function, and if it kept the AVX2 one, code outside the AVX2
// path would run AVX2 instructions on processors without them.

#include "quobrel/mathPath.h"

namespace quobrel::imaging {

// Every kernel works in place on `width` >= 0 floats starting at `row` and touches no
// float outside them, whatever the alignment of `row`.
struct MathKernels {
    MathPath path;
    int (*lanes)();
    void (*exp)(float* row, int width);
    void (*log1p)(float* row, int width);
    void (*pow)(float* row, int width, float exponent);
    void (*twoThirdsPower)(float* row, int width);
    void (*cbrt)(float* row, int width);
    void (*sqrt)(float* row, int width);
};

extern const MathKernels sse2MathKernels;
extern const MathKernels avx2MathKernels;

// The record of the active path; a relaxed atomic read.
const MathKernels& activeMathKernels();

}  // namespace quobrel::imaging
