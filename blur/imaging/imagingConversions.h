#pragma once
// Conversions between integer codes (8-bit and 16-bit unsigned, in planes or interleaved
// 4-channel pixels) and float planes.
//
// Strides are in bytes, widths in elements; nothing outside width x rows of either plane
// is read or written. No allocation, no state: threads may work on disjoint rows at once.

#include <cstdint>

namespace quobrel::imaging {

// dst = the code as a float (exact: every 16-bit code is a float).
void convertToFloat(const std::uint8_t* src, int srcStrideBytes, float* dst, int dstStrideBytes,
                    int width, int rows);
void convertToFloat(const std::uint16_t* src, int srcStrideBytes, float* dst, int dstStrideBytes,
                    int width, int rows);

// dst = table[code], indexed by the whole code: `table` must hold 256 floats for 8-bit
// and 65536 for 16-bit codes. No clamping, no interpolation; the entries are copied bit
// for bit.
void lookUp(const std::uint8_t* src, int srcStrideBytes, float* dst, int dstStrideBytes, int width,
            int rows, const float* table);
void lookUp(const std::uint16_t* src, int srcStrideBytes, float* dst, int dstStrideBytes, int width,
            int rows, const float* table);

// dst = v rounded to the nearest integer, ties to even, saturated to 0 ... 255 or
// 0 ... 65535; not-a-number gives 0, +infinity the maximum. Rounding follows the
// processor's rounding mode, which is round-to-nearest unless a host changed it.
void roundAndSaturate(const float* src, int srcStrideBytes, std::uint8_t* dst, int dstStrideBytes,
                      int width, int rows);
void roundAndSaturate(const float* src, int srcStrideBytes, std::uint16_t* dst, int dstStrideBytes,
                      int width, int rows);

// The split of interleaved 4-channel codes and the table lookup in one pass: channel k of
// pixel (y, x) of `src` (a row holds 4 x width codes) becomes tables[k][code] in
// planes[k] at (y, x). A null tables[k] leaves plane k unread and unwritten.
void lookUpChannels(const std::uint8_t* src, int srcStrideBytes, float* const planes[4], int planeStrideBytes,
                    int width, int rows, const float* const tables[4]);
void lookUpChannels(const std::uint16_t* src, int srcStrideBytes, float* const planes[4], int planeStrideBytes,
                    int width, int rows, const float* const tables[4]);

// roundAndSaturate of planes[k] at (y, x) becomes channel k of pixel (y, x) of the
// interleaved `dst`: the rounding and the interleave in one pass, the same codes.
void roundAndInterleave(const float* const planes[4], int planeStrideBytes, std::uint8_t* dst, int dstStrideBytes,
                        int width, int rows);
void roundAndInterleave(const float* const planes[4], int planeStrideBytes, std::uint16_t* dst,
                        int dstStrideBytes, int width, int rows);

}  // namespace quobrel::imaging
