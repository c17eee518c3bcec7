#pragma once
// In-place float arithmetic over a row or a rectangle of a float plane.
//
// Row forms take the address of the first float and a width [floats] >= 0. Rectangle
// forms take the address of the top-left float, the row stride [bytes], the width
// [floats] and the number of rows, and apply the row form to each row: floats between
// `width` and the stride are never touched.
//
// Exactness:
//  - set, multiply, subtract, square, multiplyByPlane, replaceNan, limit and raise are
//    single IEEE operations per float, bit-identical on every path; so is sqrt (the
//    processor's correctly rounded square root on both paths).
//  - exp, log1p, pow, cbrt are SLEEF's 1-ULP functions; twoThirdsPower is within
//    1 + 1/3 ULP. The SSE2 and AVX2 paths (quobrel/mathPath.h) may differ by an ULP.
//  - Special values follow the C library: a root, power or logarithm out of its domain
//    gives not-a-number; overflow gives infinity.
// Nothing allocates or keeps state; any number of threads may work on disjoint rows.

namespace quobrel::imaging {

// ---- plain operations (no path dependence) ----

void setRect(float* data, int strideBytes, int width, int rows, float value);

// data[x] *= factors[x] over the rectangle; `factors` is a second plane of the same
// size with its own stride (it may be `data` itself).
void multiplyByPlane(float* data, int strideBytes, const float* factors, int factorStrideBytes,
                     int width, int rows);

// v * factor. A factor of exactly 1 returns without touching the row, so even a
// signalling not-a-number keeps its bits.
void multiplyRow(float* row, int width, float factor);
void multiplyRect(float* data, int strideBytes, int width, int rows, float factor);

// v - value.
void subtractRow(float* row, int width, float value);
void subtractRect(float* data, int strideBytes, int width, int rows, float value);

// v * v.
void squareRow(float* row, int width);
void squareRect(float* data, int strideBytes, int width, int rows);

// Every not-a-number becomes `value`; other floats keep their bits.
void replaceNanRow(float* row, int width, float value);
void replaceNanRect(float* data, int strideBytes, int width, int rows, float value);

// min(v, bound): larger values, infinity included, become `bound`; a not-a-number stays
// one (the output stage deals with those).
void limitRow(float* row, int width, float bound);
void limitRect(float* data, int strideBytes, int width, int rows, float bound);

// max(v, bound): smaller values, -infinity included, become `bound`; a not-a-number
// stays one.
void raiseRow(float* row, int width, float bound);
void raiseRect(float* data, int strideBytes, int width, int rows, float bound);

// The largest |v| over the rectangle, not-a-numbers ignored; 0 for an empty one.
float largestMagnitudeRect(const float* data, int strideBytes, int width, int rows);

// ---- transcendental operations (SLEEF, per path) ----

// e^v.
void expRow(float* row, int width);
void expRect(float* data, int strideBytes, int width, int rows);

// ln(1 + v), accurate for small v.
void log1pRow(float* row, int width);
void log1pRect(float* data, int strideBytes, int width, int rows);

// v^exponent, C pow semantics (negative v gives not-a-number unless the exponent is
// an integer).
void powRow(float* row, int width, float exponent);
void powRect(float* data, int strideBytes, int width, int rows, float exponent);

// The real cube root of v squared: v^(2/3) for v >= 0, and even in v (a negative v
// gives the positive value of -v, not a not-a-number).
void twoThirdsPowerRow(float* row, int width);
void twoThirdsPowerRect(float* data, int strideBytes, int width, int rows);

// The real cube root (negative for negative v).
void cbrtRow(float* row, int width);
void cbrtRect(float* data, int strideBytes, int width, int rows);

// Correctly rounded square root; -0 stays -0, negative v gives not-a-number.
void sqrtRow(float* row, int width);
void sqrtRect(float* data, int strideBytes, int width, int rows);

}  // namespace quobrel::imaging
