/*
 * Converts a range of rows of four separate planes between integer codes and floats, handing each
 * plane to one bulk imaging routine. On the way in, the pixel order tells alpha from colour, since
 * the two take different tables or alpha is skipped; on the way out all four planes are handled
 * alike. No state is kept between calls.
 */
#include "pixelConversions.h"

#include "imaging.h"
#include "imagingRows.h"

namespace quobrel {

using imaging::rowAt;

// The whole code is the index, so 16-bit input needs tables of 65536 entries, whatever the channel
// maximum.
template <PixelOrder order, class Code>
void convertByTables(const Code* const src[4], int srcStride, float* const dst[4], int dstStride,
                     const float* alphaTable, const float* colourTable, int rowBegin, int rowEnd, int width) {
    // An empty range returns before any row address is formed, so the imaging routines get only
    // positive sizes.
    if (rowEnd <= rowBegin || width <= 0) return;
    const int rows = rowEnd - rowBegin;
    const int a = alphaPlane(order);
    imaging::lookUp(rowAt(src[a], srcStride, rowBegin), srcStride, rowAt(dst[a], dstStride, rowBegin), dstStride,
                    width, rows, alphaTable);
    for (int c = 0; c < 3; ++c) {
        const int p = colourPlane(order, c);
        imaging::lookUp(rowAt(src[p], srcStride, rowBegin), srcStride, rowAt(dst[p], dstStride, rowBegin), dstStride,
                        width, rows, colourTable);
    }
}

template <PixelOrder order, class Code>
void convertPlain(const Code* const src[4], int srcStride, float* const dst[4], int dstStride, int rowBegin,
                  int rowEnd, int width) {
    if (rowEnd <= rowBegin || width <= 0) return;
    for (int c = 0; c < 3; ++c) {
        const int p = colourPlane(order, c);
        imaging::convertToFloat(rowAt(src[p], srcStride, rowBegin), srcStride, rowAt(dst[p], dstStride, rowBegin),
                                dstStride, width, rowEnd - rowBegin);
    }
}

// Plane p goes to plane p, so the source must already be in the destination's plane order.
template <class Code>
void convertToIntegers(const float* const src[4], int srcStride, int borderRows, int borderCols,
                       Code* const dst[4], int dstStride, int rowBegin, int rowEnd, int width) {
    if (rowEnd <= rowBegin || width <= 0) return;
    for (int p = 0; p < 4; ++p) {
        // The border shifts the source only: with borderRows 4 and borderCols 3, source row 14,
        // column 3 lands in destination row 10, column 0. The column offset counts floats, while
        // the strides count bytes.
        imaging::roundAndSaturate(rowAt(src[p], srcStride, rowBegin + borderRows) + borderCols, srcStride,
                                  rowAt(dst[p], dstStride, rowBegin), dstStride, width, rowEnd - rowBegin);
    }
}

// The template bodies are visible only here, so a new order or code type needs its own
// instantiation to link.
#define QUOBREL_CONVERSIONS(order, Code)                                                                     \
    template void convertByTables<order, Code>(const Code* const[4], int, float* const[4], int, const float*, \
                                               const float*, int, int, int);                                 \
    template void convertPlain<order, Code>(const Code* const[4], int, float* const[4], int, int, int, int);
QUOBREL_CONVERSIONS(PixelOrder::ARGB, std::uint8_t)
QUOBREL_CONVERSIONS(PixelOrder::ARGB, std::uint16_t)
QUOBREL_CONVERSIONS(PixelOrder::BGRA, std::uint8_t)
QUOBREL_CONVERSIONS(PixelOrder::BGRA, std::uint16_t)
#undef QUOBREL_CONVERSIONS
template void convertToIntegers<std::uint8_t>(const float* const[4], int, int, int, std::uint8_t* const[4], int, int,
                                              int, int);
template void convertToIntegers<std::uint16_t>(const float* const[4], int, int, int, std::uint16_t* const[4], int,
                                               int, int, int);

}  // namespace quobrel
