#include "imaging/imagingConversions.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include "support/rowAddressing.h"

namespace quobrel::imaging {
namespace {

template <class Code>
void toFloat(const Code* src, int srcStrideBytes, float* dst, int dstStrideBytes, int width, int rows) {
    for (int y = 0; y < rows; ++y) {
        const Code* __restrict in = rowAt(src, srcStrideBytes, y);
        float* __restrict out = rowAt(dst, dstStrideBytes, y);
        for (int x = 0; x < width; ++x) out[x] = static_cast<float>(in[x]);
    }
}

// A gather: scalar by nature on SSE2 (and not faster as an AVX2 gather).
template <class Code>
void lookUpCodes(const Code* src, int srcStrideBytes, float* dst, int dstStrideBytes, int width, int rows,
                 const float* table) {
    for (int y = 0; y < rows; ++y) {
        const Code* __restrict in = rowAt(src, srcStrideBytes, y);
        float* __restrict out = rowAt(dst, dstStrideBytes, y);
        for (int x = 0; x < width; ++x) out[x] = table[in[x]];
    }
}

// Rounding to codes is written with SSE2 intrinsics: GCC does not if-convert the clamps
// of a plain loop under -ftrapping-math (the default), so that loop would stay scalar.
// MAXPS and MINPS return their second operand when the first is not-a-number, so the
// clamp maps not-a-number to 0; the clamped value then converts with CVTPS2DQ, which
// rounds to nearest, ties to even (the processor's rounding mode), and fits the type.
inline __m128i clampRound(__m128 v, __m128 upper) {
    return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), upper));
}

inline int clampRoundScalar(float v, float upper) {
    return _mm_cvtss_si32(_mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_setzero_ps()), _mm_set_ss(upper)));
}

void roundRow(const float* in, std::uint8_t* out, int width) {
    const __m128 upper = _mm_set1_ps(255.0f);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i a = clampRound(_mm_loadu_ps(in + x), upper);
        const __m128i b = clampRound(_mm_loadu_ps(in + x + 4), upper);
        const __m128i c = clampRound(_mm_loadu_ps(in + x + 8), upper);
        const __m128i d = clampRound(_mm_loadu_ps(in + x + 12), upper);
        // 0 ... 255 in every lane: the saturating packs only narrow.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
    }
    for (; x < width; ++x) out[x] = static_cast<std::uint8_t>(clampRoundScalar(in[x], 255.0f));
}

void roundRow(const float* in, std::uint16_t* out, int width) {
    const __m128 upper = _mm_set1_ps(65535.0f);
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        // SSE2 has no unsigned 32-to-16-bit pack: shift 0 ... 65535 to the signed range,
        // pack (exact there), and flip the sign bit back.
        const __m128i a = _mm_sub_epi32(clampRound(_mm_loadu_ps(in + x), upper), bias);
        const __m128i b = _mm_sub_epi32(clampRound(_mm_loadu_ps(in + x + 4), upper), bias);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_xor_si128(_mm_packs_epi32(a, b), flip));
    }
    for (; x < width; ++x) out[x] = static_cast<std::uint16_t>(clampRoundScalar(in[x], 65535.0f));
}

// The codes of pixels x ... x + 3 of the four planes, one pixel's four channels in each
// result: the 4 x 4 transpose of the rounded rows.
inline void roundPixels(const float* const row[4], int x, __m128 upper, __m128i pixel[4]) {
    __m128 c0 = _mm_castsi128_ps(clampRound(_mm_loadu_ps(row[0] + x), upper));
    __m128 c1 = _mm_castsi128_ps(clampRound(_mm_loadu_ps(row[1] + x), upper));
    __m128 c2 = _mm_castsi128_ps(clampRound(_mm_loadu_ps(row[2] + x), upper));
    __m128 c3 = _mm_castsi128_ps(clampRound(_mm_loadu_ps(row[3] + x), upper));
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    pixel[0] = _mm_castps_si128(c0);
    pixel[1] = _mm_castps_si128(c1);
    pixel[2] = _mm_castps_si128(c2);
    pixel[3] = _mm_castps_si128(c3);
}

void roundInterleavedRow(const float* const row[4], std::uint8_t* out, int width) {
    const __m128 upper = _mm_set1_ps(255.0f);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i pixel[4];
        roundPixels(row, x, upper, pixel);
        const __m128i bytes =
            _mm_packus_epi16(_mm_packs_epi32(pixel[0], pixel[1]), _mm_packs_epi32(pixel[2], pixel[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), bytes);
    }
    for (; x < width; ++x)
        for (int k = 0; k < 4; ++k) out[4 * x + k] = static_cast<std::uint8_t>(clampRoundScalar(row[k][x], 255.0f));
}

void roundInterleavedRow(const float* const row[4], std::uint16_t* out, int width) {
    const __m128 upper = _mm_set1_ps(65535.0f);
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i pixel[4];
        roundPixels(row, x, upper, pixel);
        for (int k = 0; k < 4; k += 2) {
            // As roundRow: shifted to the signed range, packed, the sign bit flipped back.
            const __m128i a = _mm_sub_epi32(pixel[k], bias);
            const __m128i b = _mm_sub_epi32(pixel[k + 1], bias);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x + 4 * k), _mm_xor_si128(_mm_packs_epi32(a, b), flip));
        }
    }
    for (; x < width; ++x)
        for (int k = 0; k < 4; ++k) out[4 * x + k] = static_cast<std::uint16_t>(clampRoundScalar(row[k][x], 65535.0f));
}

template <class Code>
void roundInterleaved(const float* const planes[4], int planeStrideBytes, Code* dst, int dstStrideBytes, int width,
                      int rows) {
    for (int y = 0; y < rows; ++y) {
        const float* row[4];
        for (int k = 0; k < 4; ++k) row[k] = rowAt(planes[k], planeStrideBytes, y);
        roundInterleavedRow(row, rowAt(dst, dstStrideBytes, y), width);
    }
}

// A gather, like lookUpCodes, four pixels at a time: each of them read once for all the
// planes, and each plane's four floats stored as one vector, a quarter of the stores of
// a plane at a time (phase 1 of 4K 8-bit renders, where this is most of the work, took
// 0.73 of the time in twelve runs in turn). `count` planes, those of channels
// channel[0 ... count): a constant, so that the planes' loop unrolls.
template <int count, class Code>
void lookUpRow(const Code* __restrict in, float* const out[4], const int channel[4], int width,
               const float* const tables[4]) {
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const Code* pixels = in + 4 * x;
        for (int j = 0; j < count; ++j) {
            const int k = channel[j];
            const float* table = tables[k];
            _mm_storeu_ps(out[j] + x, _mm_setr_ps(table[pixels[k]], table[pixels[4 + k]], table[pixels[8 + k]],
                                                  table[pixels[12 + k]]));
        }
    }
    for (; x < width; ++x)
        for (int j = 0; j < count; ++j) out[j][x] = tables[channel[j]][in[4 * x + channel[j]]];
}

template <class Code>
void lookUpInterleaved(const Code* src, int srcStrideBytes, float* const planes[4], int planeStrideBytes, int width,
                       int rows, const float* const tables[4]) {
    int channel[4];
    int count = 0;
    for (int k = 0; k < 4; ++k)
        if (tables[k] != nullptr) channel[count++] = k;
    for (int y = 0; y < rows; ++y) {
        const Code* in = rowAt(src, srcStrideBytes, y);
        float* out[4];
        for (int j = 0; j < count; ++j) out[j] = rowAt(planes[channel[j]], planeStrideBytes, y);
        switch (count) {
        case 4: lookUpRow<4>(in, out, channel, width, tables); break;
        case 3: lookUpRow<3>(in, out, channel, width, tables); break;
        case 2: lookUpRow<2>(in, out, channel, width, tables); break;
        case 1: lookUpRow<1>(in, out, channel, width, tables); break;
        default: break;
        }
    }
}

template <class Code>
void roundCodes(const float* src, int srcStrideBytes, Code* dst, int dstStrideBytes, int width, int rows) {
    for (int y = 0; y < rows; ++y) roundRow(rowAt(src, srcStrideBytes, y), rowAt(dst, dstStrideBytes, y), width);
}

}  // namespace

void convertToFloat(const std::uint8_t* src, int srcStrideBytes, float* dst, int dstStrideBytes,
                    int width, int rows) {
    toFloat(src, srcStrideBytes, dst, dstStrideBytes, width, rows);
}
void convertToFloat(const std::uint16_t* src, int srcStrideBytes, float* dst, int dstStrideBytes,
                    int width, int rows) {
    toFloat(src, srcStrideBytes, dst, dstStrideBytes, width, rows);
}

void lookUp(const std::uint8_t* src, int srcStrideBytes, float* dst, int dstStrideBytes, int width,
            int rows, const float* table) {
    lookUpCodes(src, srcStrideBytes, dst, dstStrideBytes, width, rows, table);
}
void lookUp(const std::uint16_t* src, int srcStrideBytes, float* dst, int dstStrideBytes, int width,
            int rows, const float* table) {
    lookUpCodes(src, srcStrideBytes, dst, dstStrideBytes, width, rows, table);
}

void roundAndSaturate(const float* src, int srcStrideBytes, std::uint8_t* dst, int dstStrideBytes,
                      int width, int rows) {
    roundCodes(src, srcStrideBytes, dst, dstStrideBytes, width, rows);
}
void roundAndSaturate(const float* src, int srcStrideBytes, std::uint16_t* dst, int dstStrideBytes,
                      int width, int rows) {
    roundCodes(src, srcStrideBytes, dst, dstStrideBytes, width, rows);
}

void lookUpChannels(const std::uint8_t* src, int srcStrideBytes, float* const planes[4], int planeStrideBytes,
                    int width, int rows, const float* const tables[4]) {
    lookUpInterleaved(src, srcStrideBytes, planes, planeStrideBytes, width, rows, tables);
}

void lookUpChannels(const std::uint16_t* src, int srcStrideBytes, float* const planes[4], int planeStrideBytes,
                    int width, int rows, const float* const tables[4]) {
    lookUpInterleaved(src, srcStrideBytes, planes, planeStrideBytes, width, rows, tables);
}

void roundAndInterleave(const float* const planes[4], int planeStrideBytes, std::uint8_t* dst, int dstStrideBytes,
                        int width, int rows) {
    roundInterleaved(planes, planeStrideBytes, dst, dstStrideBytes, width, rows);
}

void roundAndInterleave(const float* const planes[4], int planeStrideBytes, std::uint16_t* dst,
                        int dstStrideBytes, int width, int rows) {
    roundInterleaved(planes, planeStrideBytes, dst, dstStrideBytes, width, rows);
}

}  // namespace quobrel::imaging
