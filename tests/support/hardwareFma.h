#pragma once
// The processor's own fused multiply-add of floats (the FMA instruction set): correctly
// rounded by the IEEE 754 definition of the instruction, whatever the C library's fmaf
// does, and so the tests' reference for a correctly rounded fma.

namespace quobrel::testsupport {

// Whether this processor has the instruction.
bool processorHasFma();

// a * b + c with one rounding; only where processorHasFma().
float hardwareFma(float a, float b, float c);

}  // namespace quobrel::testsupport
