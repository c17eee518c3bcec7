#pragma once
// Splitting 4-channel interleaved pixels into 4 planes and interleaving them back.
//
// Strides are in bytes; `width` counts pixels, so a source row of the split holds
// 4 x width elements and each plane row `width` elements. Element types are kept: the
// split and the interleave only move values, bit for bit, and are exact inverses (the
// cleaned split changes only the values outside its bounds).
// Nothing outside width x rows of each image is read or written. No allocation, no
// state: threads may work on disjoint rows at once.

#include <cstdint>

namespace quobrel::imaging {

// Channel k of pixel (y, x) of `src` lands in planes[k] at (y, x).
void splitChannels(const std::uint8_t* src, int srcStrideBytes, std::uint8_t* const planes[4],
                   int planeStrideBytes, int width, int rows);
void splitChannels(const std::uint16_t* src, int srcStrideBytes, std::uint16_t* const planes[4],
                   int planeStrideBytes, int width, int rows);
void splitChannels(const float* src, int srcStrideBytes, float* const planes[4], int planeStrideBytes,
                   int width, int rows);

// The bounds of each channel of a cleaned split (splitChannelsCleaned).
struct ChannelBounds {
    float lower[4];
    float upper[4];
};

// splitChannels of float pixels with every value cleaned on the way: a not-a-number
// becomes +0, any other value of channel k is clamped to [lower[k], upper[k]] (the
// infinities to the bounds). Values within the bounds keep their bits, -0 included.
void splitChannelsCleaned(const float* src, int srcStrideBytes, float* const planes[4], int planeStrideBytes,
                          int width, int rows, const ChannelBounds& bounds);

// Element (y, x) of planes[k] becomes channel k of pixel (y, x) of `dst`.
void interleaveChannels(const std::uint8_t* const planes[4], int planeStrideBytes, std::uint8_t* dst,
                        int dstStrideBytes, int width, int rows);
void interleaveChannels(const std::uint16_t* const planes[4], int planeStrideBytes, std::uint16_t* dst,
                        int dstStrideBytes, int width, int rows);
void interleaveChannels(const float* const planes[4], int planeStrideBytes, float* dst,
                        int dstStrideBytes, int width, int rows);

}  // namespace quobrel::imaging
