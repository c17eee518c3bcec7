// The transcendental operations of imagingArithmetic.h: calls into the kernels of the
// active path (quobrel/mathPath.h), one call per row.

#include "imaging/imagingArithmetic.h"
#include "imaging/imagingMathKernels.h"
#include "support/rowAddressing.h"

namespace quobrel::imaging {

// Applies exp, log1p, powers and roots in place to one row or to a rectangle of floats, by handing
// each row to the kernels of the currently active path. The single-row calls look the kernels up
// every time; the rectangle calls look them up once and then step through the rows by byte stride.
void expRow(float* row, int width) { activeMathKernels().exp(row, width); }
void log1pRow(float* row, int width) { activeMathKernels().log1p(row, width); }
void powRow(float* row, int width, float exponent) { activeMathKernels().pow(row, width, exponent); }
void twoThirdsPowerRow(float* row, int width) { activeMathKernels().twoThirdsPower(row, width); }
void cbrtRow(float* row, int width) { activeMathKernels().cbrt(row, width); }
void sqrtRow(float* row, int width) { activeMathKernels().sqrt(row, width); }

void expRect(float* data, int strideBytes, int width, int rows) {
    const MathKernels& kernels = activeMathKernels();
    // The stride counts bytes and the width floats: at strideBytes 64 and width 10, row 2 starts
    // 128 bytes past data, and the 6 spare floats of each row are left out of the count.
    for (int y = 0; y < rows; ++y) kernels.exp(rowAt(data, strideBytes, y), width);
}

void log1pRect(float* data, int strideBytes, int width, int rows) {
    const MathKernels& kernels = activeMathKernels();
    for (int y = 0; y < rows; ++y) kernels.log1p(rowAt(data, strideBytes, y), width);
}

void powRect(float* data, int strideBytes, int width, int rows, float exponent) {
    const MathKernels& kernels = activeMathKernels();
    for (int y = 0; y < rows; ++y) kernels.pow(rowAt(data, strideBytes, y), width, exponent);
}

void twoThirdsPowerRect(float* data, int strideBytes, int width, int rows) {
    const MathKernels& kernels = activeMathKernels();
    // With rows zero or negative the body never runs, so data is not touched.
    for (int y = 0; y < rows; ++y) kernels.twoThirdsPower(rowAt(data, strideBytes, y), width);
}

void cbrtRect(float* data, int strideBytes, int width, int rows) {
    const MathKernels& kernels = activeMathKernels();
    for (int y = 0; y < rows; ++y) kernels.cbrt(rowAt(data, strideBytes, y), width);
}

void sqrtRect(float* data, int strideBytes, int width, int rows) {
    const MathKernels& kernels = activeMathKernels();
    for (int y = 0; y < rows; ++y) kernels.sqrt(rowAt(data, strideBytes, y), width);
}

}  // namespace quobrel::imaging
