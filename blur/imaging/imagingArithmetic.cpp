// The path-independent arithmetic of imagingArithmetic.h: plain loops that GCC
// vectorises with the baseline (SSE2) instruction set.

#include "imaging/imagingArithmetic.h"

#include <cmath>

#include "support/rowAddressing.h"

namespace quobrel::imaging {

// The stride is in bytes, the width in floats: with width 5 and a stride of 32, floats 5 to 7 of
// each row keep their values.
void setRect(float* data, int strideBytes, int width, int rows, float value) {
    for (int y = 0; y < rows; ++y) {
        float* row = rowAt(data, strideBytes, y);
        for (int x = 0; x < width; ++x) row[x] = value;
    }
}

void multiplyByPlane(float* data, int strideBytes, const float* factors, int factorStrideBytes,
                     int width, int rows) {
    for (int y = 0; y < rows; ++y) {
        float* row = rowAt(data, strideBytes, y);
        const float* factorRow = rowAt(factors, factorStrideBytes, y);
        for (int x = 0; x < width; ++x) row[x] *= factorRow[x];
    }
}

// Only a factor equal to 1 takes the early return; a not-a-number factor compares unequal and
// turns the whole row into not-a-numbers.
void multiplyRow(float* row, int width, float factor) {
    if (factor == 1.0f) return;
    for (int x = 0; x < width; ++x) row[x] *= factor;
}

void multiplyRect(float* data, int strideBytes, int width, int rows, float factor) {
    // multiplyRow would return for each row anyway; testing here as well saves the walk over the
    // rows.
    if (factor == 1.0f) return;
    for (int y = 0; y < rows; ++y) multiplyRow(rowAt(data, strideBytes, y), width, factor);
}

// An infinity less an equal infinity gives not-a-number, so infinite input can introduce new ones
// here.
void subtractRow(float* row, int width, float value) {
    for (int x = 0; x < width; ++x) row[x] -= value;
}

void subtractRect(float* data, int strideBytes, int width, int rows, float value) {
    for (int y = 0; y < rows; ++y) subtractRow(rowAt(data, strideBytes, y), width, value);
}

// Magnitudes above about 1.8e19 overflow to infinity, and -0 becomes +0.
void squareRow(float* row, int width) {
    for (int x = 0; x < width; ++x) row[x] *= row[x];
}

void squareRect(float* data, int strideBytes, int width, int rows) {
    for (int y = 0; y < rows; ++y) squareRow(rowAt(data, strideBytes, y), width);
}

// Relies on IEEE comparisons: under GCC's -ffast-math the compiler may take v != v as false and
// drop the replacement.
void replaceNanRow(float* row, int width, float value) {
    // v != v holds for not-a-number only; written as a select so that it vectorises.
    for (int x = 0; x < width; ++x) row[x] = row[x] != row[x] ? value : row[x];
}

void replaceNanRect(float* data, int strideBytes, int width, int rows, float value) {
    for (int y = 0; y < rows; ++y) replaceNanRow(rowAt(data, strideBytes, y), width, value);
}

void limitRow(float* row, int width, float bound) {
    // The comparison is false for not-a-number, which therefore keeps its bits.
    for (int x = 0; x < width; ++x) row[x] = row[x] > bound ? bound : row[x];
}

// Only the upper side is bounded, so negative infinity passes through. A not-a-number `bound`
// changes nothing, since every comparison with it is false.
void limitRect(float* data, int strideBytes, int width, int rows, float bound) {
    for (int y = 0; y < rows; ++y) limitRow(rowAt(data, strideBytes, y), width, bound);
}

void raiseRow(float* row, int width, float bound) {
    // As limitRow: the comparison is false for not-a-number.
    for (int x = 0; x < width; ++x) row[x] = row[x] < bound ? bound : row[x];
}

void raiseRect(float* data, int strideBytes, int width, int rows, float bound) {
    for (int y = 0; y < rows; ++y) raiseRow(rowAt(data, strideBytes, y), width, bound);
}

float largestMagnitudeRect(const float* data, int strideBytes, int width, int rows) {
    // Eight independent maxima so that the loop vectorises without reassociating a float
    // reduction; a not-a-number loses every comparison.
    constexpr int lanes = 8;
    // The zeros are the result for an empty rectangle or one of not-a-numbers only. The maxima
    // carry over from row to row, and since a lane takes a value only when it wins a comparison,
    // no lane ever becomes not-a-number.
    float largest[lanes] = {};
    for (int y = 0; y < rows; ++y) {
        const float* row = rowAt(data, strideBytes, y);
        int x = 0;
        for (; x + lanes <= width; x += lanes) {
            for (int i = 0; i < lanes; ++i) {
                const float m = std::fabs(row[x + i]);
                largest[i] = m > largest[i] ? m : largest[i];
            }
        }
        // The rest of the row goes into lane 0, which is harmless because the lanes are merged in
        // the end. With width 19, two blocks cover floats 0 to 15 and this loop takes 16 to 18.
        for (; x < width; ++x) {
            const float m = std::fabs(row[x]);
            largest[0] = m > largest[0] ? m : largest[0];
        }
    }
    float result = 0;
    // Merging needs no check for not-a-number, as the lanes hold none; an infinity in the plane
    // wins and is returned.
    for (float m : largest) result = m > result ? m : result;
    return result;
}

}  // namespace quobrel::imaging
