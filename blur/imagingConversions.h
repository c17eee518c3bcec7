#pragma once
// Conversions between integer planes (8-bit and 16-bit unsigned codes) and float planes.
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

}  // namespace quobrel::imaging
