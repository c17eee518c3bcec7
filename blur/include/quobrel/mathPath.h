#pragma once
// The code path of the transcendental row kernels (exp, ln(1 + x), powers, roots).
//
// They run as SLEEF vector code: 8 lanes of AVX2 (with FMA) where the processor has
// both, 4 SSE2 lanes otherwise. initialise() picks the path once, at global setup,
// before the render threads start; until it is called the SSE2 path is active, so the
// primitives work from the first call on any x86-64 processor. Every other primitive
// is plain code that does not depend on the path.
//
// The two paths agree to within SLEEF's 1-ULP bound of the exact result (see
// imagingArithmetic.h for each function), not bit for bit: their polynomial
// evaluations round differently (FMA against separate multiply and add).

namespace quobrel::imaging {

enum class MathPath { Sse2, Avx2 };

// Selects AVX2 when avx2FmaUsable() (avx2FmaSupport.h), SSE2 otherwise, and returns the
// choice. Call it before any other thread uses the primitives; calling it again is
// harmless.
MathPath initialise();

// Forces a path: for the modules, whose choice may be that of a simulated processor, and
// for tests and benchmarks that pit the two against each other. Asserts avx2FmaUsable()
// for MathPath::Avx2. Same threading rule as initialise().
void selectMathPath(MathPath path);

MathPath activeMathPath();

// The vector width [floats] of the active kernels, reported by the kernel family's own
// translation unit through the dispatch record: proof of which code actually runs.
int activeMathLanes();

const char* mathPathName(MathPath path);

}  // namespace quobrel::imaging
