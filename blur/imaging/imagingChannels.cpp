/*
 * Moves pixels between one interleaved four-channel buffer and four separate planes, for 8-bit,
 * 16-bit and float elements. The public overloads only fix the element type and forward to split
 * or interleave, which hold the loops. Both walk the image row by row, finding each row's start
 * through rowAt, then step along it one pixel at a time. The four planes share one stride; the
 * interleaved image has its own.
 */
#include "imaging/imagingChannels.h"

#include "support/rowAddressing.h"

namespace quobrel::imaging {
namespace {

// One template for the three element types; the copies are plain element moves, so
// floats keep their bits (a not-a-number payload included).
template <class T>
void split(const T* src, int srcStrideBytes, T* const planes[4], int planeStrideBytes, int width, int rows) {
    for (int y = 0; y < rows; ++y) {
        // __restrict promises the compiler that the five rows do not overlap, which lets it
        // vectorise the loop. Splitting into a plane that overlaps the source would be undefined
        // behaviour.
        const T* __restrict in = rowAt(src, srcStrideBytes, y);
        T* __restrict p0 = rowAt(planes[0], planeStrideBytes, y);
        T* __restrict p1 = rowAt(planes[1], planeStrideBytes, y);
        T* __restrict p2 = rowAt(planes[2], planeStrideBytes, y);
        T* __restrict p3 = rowAt(planes[3], planeStrideBytes, y);
        for (int x = 0; x < width; ++x) {
            // Pixel x starts at element 4 * x: for x = 2, in[8] to in[11] go to index 2 of the
            // four planes.
            p0[x] = in[4 * x];
            p1[x] = in[4 * x + 1];
            p2[x] = in[4 * x + 2];
            p3[x] = in[4 * x + 3];
        }
    }
}

template <class T>
void interleave(const T* const planes[4], int planeStrideBytes, T* dst, int dstStrideBytes, int width, int rows) {
    // With zero rows or zero width the loops do not run and nothing is written.
    for (int y = 0; y < rows; ++y) {
        const T* __restrict p0 = rowAt(planes[0], planeStrideBytes, y);
        const T* __restrict p1 = rowAt(planes[1], planeStrideBytes, y);
        const T* __restrict p2 = rowAt(planes[2], planeStrideBytes, y);
        const T* __restrict p3 = rowAt(planes[3], planeStrideBytes, y);
        // The output row must not overlap a plane row, so interleaving in place is not allowed.
        T* __restrict out = rowAt(dst, dstStrideBytes, y);
        for (int x = 0; x < width; ++x) {
            // For x = 2 the four plane values at index 2 fill out[8] to out[11].
            out[4 * x] = p0[x];
            out[4 * x + 1] = p1[x];
            out[4 * x + 2] = p2[x];
            out[4 * x + 3] = p3[x];
        }
    }
}

}  // namespace

void splitChannels(const std::uint8_t* src, int srcStrideBytes, std::uint8_t* const planes[4],
                   int planeStrideBytes, int width, int rows) {
    split(src, srcStrideBytes, planes, planeStrideBytes, width, rows);
}
void splitChannels(const std::uint16_t* src, int srcStrideBytes, std::uint16_t* const planes[4],
                   int planeStrideBytes, int width, int rows) {
    split(src, srcStrideBytes, planes, planeStrideBytes, width, rows);
}
void splitChannels(const float* src, int srcStrideBytes, float* const planes[4], int planeStrideBytes,
                   int width, int rows) {
    split(src, srcStrideBytes, planes, planeStrideBytes, width, rows);
}

void interleaveChannels(const std::uint8_t* const planes[4], int planeStrideBytes, std::uint8_t* dst,
                        int dstStrideBytes, int width, int rows) {
    interleave(planes, planeStrideBytes, dst, dstStrideBytes, width, rows);
}
void interleaveChannels(const std::uint16_t* const planes[4], int planeStrideBytes, std::uint16_t* dst,
                        int dstStrideBytes, int width, int rows) {
    interleave(planes, planeStrideBytes, dst, dstStrideBytes, width, rows);
}
void interleaveChannels(const float* const planes[4], int planeStrideBytes, float* dst,
                        int dstStrideBytes, int width, int rows) {
    interleave(planes, planeStrideBytes, dst, dstStrideBytes, width, rows);
}

}  // namespace quobrel::imaging
