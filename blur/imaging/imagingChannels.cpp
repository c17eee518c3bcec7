#include "imaging/imagingChannels.h"

#include <emmintrin.h>
#include <xmmintrin.h>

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

// The cleaning is written with SSE2 intrinsics, as the rounding to codes is
// (imagingConversions.cpp): GCC does not if-convert a plain loop's clamps under
// -ftrapping-math. MAXPS and MINPS return their second operand when either is
// not-a-number or both are zeros: with the value second, a not-a-number comes through
// both (the ordered comparison's mask then clears it) and -0 stays -0.
inline __m128 cleaned(__m128 v, __m128 lower, __m128 upper) {
    return _mm_and_ps(_mm_cmpord_ps(v, v), _mm_min_ps(upper, _mm_max_ps(lower, v)));
}

inline float cleanedScalar(float v, float lower, float upper) {
    const __m128 s = _mm_set_ss(v);
    const __m128 clamped = _mm_min_ss(_mm_set_ss(upper), _mm_max_ss(_mm_set_ss(lower), s));
    return _mm_cvtss_f32(_mm_and_ps(_mm_cmpord_ss(s, s), clamped));
}

// Four pixels at a time: their 4 x 4 transpose gives a vector of each channel.
void splitCleanedRow(const float* __restrict in, float* const out[4], int width, const ChannelBounds& bounds) {
    __m128 lower[4], upper[4];
    for (int k = 0; k < 4; ++k) {
        lower[k] = _mm_set1_ps(bounds.lower[k]);
        upper[k] = _mm_set1_ps(bounds.upper[k]);
    }
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128 c0 = _mm_loadu_ps(in + 4 * x);
        __m128 c1 = _mm_loadu_ps(in + 4 * x + 4);
        __m128 c2 = _mm_loadu_ps(in + 4 * x + 8);
        __m128 c3 = _mm_loadu_ps(in + 4 * x + 12);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        _mm_storeu_ps(out[0] + x, cleaned(c0, lower[0], upper[0]));
        _mm_storeu_ps(out[1] + x, cleaned(c1, lower[1], upper[1]));
        _mm_storeu_ps(out[2] + x, cleaned(c2, lower[2], upper[2]));
        _mm_storeu_ps(out[3] + x, cleaned(c3, lower[3], upper[3]));
    }
    for (; x < width; ++x)
        for (int k = 0; k < 4; ++k) out[k][x] = cleanedScalar(in[4 * x + k], bounds.lower[k], bounds.upper[k]);
}

}  // namespace

void splitChannelsCleaned(const float* src, int srcStrideBytes, float* const planes[4], int planeStrideBytes,
                          int width, int rows, const ChannelBounds& bounds) {
    for (int y = 0; y < rows; ++y) {
        float* out[4];
        for (int k = 0; k < 4; ++k) out[k] = rowAt(planes[k], planeStrideBytes, y);
        splitCleanedRow(rowAt(src, srcStrideBytes, y), out, width, bounds);
    }
}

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
