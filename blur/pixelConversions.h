#pragma once
// The conversions between the host's integer codes and the float working planes, on the
// rows [rowBegin, rowEnd) and `width` pixels of four planes. Plane addresses are those
// of column 0 of row 0 of the operation; strides are in bytes. Nothing is reported or
// allocated; threads run them on disjoint rows at once.

#include <cstdint>

#include "blurSelectors.h"

namespace quobrel {

// dst[p](y, x) = T[src[p](y, x)], T = alphaTable for the alpha plane and colourTable for
// the colour planes, indexed by the whole 8- or 16-bit code.
template <PixelOrder order, class Code>
void convertByTables(const Code* const src[4], int srcStride, float* const dst[4], int dstStride,
                     const float* alphaTable, const float* colourTable, int rowBegin, int rowEnd, int width);

// The three colour planes only: dst = the code as a float. The alpha plane is neither
// read nor written.
template <PixelOrder order, class Code>
void convertPlain(const Code* const src[4], int srcStride, float* const dst[4], int dstStride, int rowBegin,
                  int rowEnd, int width);

// dst[p](y, x) = src[p](y + borderRows, x + borderCols) rounded to nearest (ties to even)
// and saturated to the code type; not-a-number gives 0. Saturation is at 255 or 65535,
// not at the 16-bit channel maximum.
template <class Code>
void convertToIntegers(const float* const src[4], int srcStride, int borderRows, int borderCols,
                       Code* const dst[4], int dstStride, int rowBegin, int rowEnd, int width);

}  // namespace quobrel
