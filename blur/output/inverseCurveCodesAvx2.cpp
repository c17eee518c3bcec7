// The lookup of inverseCurveCodes.h in 8-lane AVX2 code: the plain form's steps with
// gathers. Compiled with -mavx2 -mfma: it includes nothing but intrinsics and that
// header (kernel/hexagonPass.h says why).
#include <immintrin.h>

#include "output/inverseCurveCodes.h"

namespace quobrel {
namespace {

constexpr int lanes = 8;

inline __m256 codesOf(const InverseCurveCodes& codes, __m256 v) {
    const __m256i lowest = _mm256_set1_epi32(codes.lowest);
    const __m256i within = _mm256_set1_epi32((1 << codes.segmentShift) - 1);
    const __m256i u = _mm256_min_epi32(_mm256_max_epi32(_mm256_castps_si256(v), lowest),
                                       _mm256_set1_epi32(codes.highest));
    // Wraps like the plain form's unsigned difference; the shifts are logical.
    const __m256i d = _mm256_sub_epi32(u, lowest);
    const __m256i segment = _mm256_i32gather_epi32(codes.segments, _mm256_srli_epi32(d, codes.segmentShift), 4);
    const __m256i bucketShift = _mm256_and_si256(segment, _mm256_set1_epi32(31));
    const __m256i inSegment = _mm256_and_si256(d, within);
    const __m256i bucket = _mm256_add_epi32(_mm256_srai_epi32(segment, 5), _mm256_srlv_epi32(inSegment, bucketShift));
    const __m256i word = _mm256_i32gather_epi32(codes.buckets, bucket, 4);
    const __m128i codeShift = _mm_cvtsi32_si128(codes.codeShift);
    const __m256i position = _mm256_set1_epi32((1 << codes.codeShift) - 1);
    // Both sides of the comparison are below 2^24, so the signed one serves; its mask is
    // -1 where the value is past the threshold.
    const __m256i past = _mm256_cmpgt_epi32(inSegment, _mm256_and_si256(word, position));
    const __m256 code = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srl_epi32(word, codeShift), past));
    return _mm256_blendv_ps(code, v, _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
}

}  // namespace

void inverseCodesRowAvx2(const InverseCurveCodes& codes, float* row, int width) {
    int x = 0;
    for (; x + lanes <= width; x += lanes) _mm256_storeu_ps(row + x, codesOf(codes, _mm256_loadu_ps(row + x)));
    const int rest = width - x;
    if (rest > 0) {
        alignas(32) float tail[lanes] = {};
        __builtin_memcpy(tail, row + x, sizeof(float) * rest);
        _mm256_store_ps(tail, codesOf(codes, _mm256_load_ps(tail)));
        __builtin_memcpy(row + x, tail, sizeof(float) * rest);
    }
}

}  // namespace quobrel
