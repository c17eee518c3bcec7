// The lookup of inverseCurveCodes.h in 8-lane AVX2 code: the plain form's steps with
// gathers, behind the 8-bit estimate that header describes. Compiled with -mavx2 -mfma:
// it includes nothing but intrinsics and that header (kernel/hexagonPass.h says why).
#include <immintrin.h>

#include "output/inverseCurveCodes.h"

namespace quobrel {
namespace {

constexpr int lanes = 8;

// `code` where v is a number, v (a not-a-number) elsewhere.
inline __m256 keepingNan(__m256 code, __m256 v) {
    return _mm256_blendv_ps(code, v, _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
}

// The same, and v also where it is negative and `negatives` is -0 (keepsNegatives in a
// row that has some; 0 elsewhere).
inline __m256 keeping(__m256 code, __m256 v, __m256 negatives) {
    return _mm256_blendv_ps(code, v, _mm256_or_ps(_mm256_cmp_ps(v, v, _CMP_UNORD_Q), _mm256_and_ps(v, negatives)));
}

inline __m256 codesOf(const InverseCurveCodes& codes, __m256 v, __m256 negatives = _mm256_setzero_ps()) {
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
    return keeping(code, v, negatives);
}

// Codes nearer than this to a half-code are looked up. The estimate of ln(1 + y) is
// within 3.93 x 2^-24 of the exact value, relatively, for every non-negative float
// (measured over all of them; subnormals come out exact), the product adds 2^-24; today's
// log1pf is within one unit in the last place (2^-23) and its product adds 2^-24. So the
// two products lie within 8 x 2^-24 of each other, 1.2e-4 codes at code 255: the margin
// is four times that. About one value in 1024 falls inside it (one group of eight in
// 128), and each such group costs more than ten groups' estimates.
constexpr float estimateMargin = 0x1p-11f;

// ln(1 + y) for 0 <= y <= FLT_MAX. w = 1 + y loses y's low bits; (y - (w - 1)) / w puts
// them back (w - 1 is exact below 2, and past it the loss is below 2^-24 of the result).
// ln w = e ln 2 + ln m with m in [sqrt(1/2), sqrt(2)), and ln m = 2 atanh(s), s = f / (2 +
// f), f = m - 1 (exact): |s| < 0.172, so the series to s^9 leaves less than 1e-9.
inline __m256 log1pEstimate(__m256 y) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 w = _mm256_add_ps(one, y);
    // 1 / w: the approximate reciprocal and one Newton step, so that y's low bits keep
    // their relative precision where they are all of ln(1 + y) (y below 2^-24).
    const __m256 guess = _mm256_rcp_ps(w);
    const __m256 reciprocal = _mm256_fmadd_ps(guess, _mm256_fnmadd_ps(w, guess, one), guess);
    const __m256 lost = _mm256_mul_ps(_mm256_sub_ps(y, _mm256_sub_ps(w, one)), reciprocal);
    const __m256i shifted = _mm256_sub_epi32(_mm256_castps_si256(w), _mm256_set1_epi32(0x3f3504f3));
    const __m256i exponent = _mm256_srai_epi32(shifted, 23);
    const __m256 m = _mm256_castsi256_ps(_mm256_sub_epi32(_mm256_castps_si256(w), _mm256_slli_epi32(exponent, 23)));
    const __m256 f = _mm256_sub_ps(m, one);
    const __m256 s = _mm256_div_ps(f, _mm256_add_ps(_mm256_set1_ps(2.0f), f));
    const __m256 z = _mm256_mul_ps(s, s);
    __m256 series = _mm256_set1_ps(1.0f / 9.0f);
    series = _mm256_fmadd_ps(series, z, _mm256_set1_ps(1.0f / 7.0f));
    series = _mm256_fmadd_ps(series, z, _mm256_set1_ps(1.0f / 5.0f));
    series = _mm256_fmadd_ps(series, z, _mm256_set1_ps(1.0f / 3.0f));
    series = _mm256_mul_ps(series, z);
    const __m256 twoS = _mm256_add_ps(s, s);
    const __m256 lnM = _mm256_fmadd_ps(twoS, series, twoS);
    const __m256 e = _mm256_cvtepi32_ps(exponent);
    return _mm256_fmadd_ps(e, _mm256_set1_ps(0.693147180559945f), _mm256_add_ps(lnM, lost));
}

// The codes of eight values by the estimate, and in `unsure` the lanes it cannot vouch
// for (a mask; all clear where every lane is sure).
inline __m256 estimatedCodes(const InverseCurveCodes& codes, __m256 v, __m256& unsure) {
    const __m256 zero = _mm256_setzero_ps();
    // Negative values and not-a-numbers to 0 (maxps gives its second operand then),
    // infinity to the largest float; the top code is set apart below.
    const __m256 y = _mm256_min_ps(_mm256_max_ps(v, zero), _mm256_set1_ps(3.40282347e38f));
    const __m256 r = _mm256_mul_ps(log1pEstimate(y), _mm256_set1_ps(codes.factor));
    const __m256 nearest = _mm256_round_ps(r, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 distance = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(r, nearest));
    unsure = _mm256_cmp_ps(distance, _mm256_set1_ps(0.5f - estimateMargin), _CMP_GT_OQ);
    const __m256 top = _mm256_set1_ps(static_cast<float>(codes.estimatedTop));
    // At and above the top code's threshold the table gives the top code; below it the
    // estimate can reach the top only where it is unsure.
    const __m256 atTop = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_castps_si256(v),
                                                                _mm256_set1_epi32(codes.highest - 1)));
    return _mm256_blendv_ps(_mm256_min_ps(nearest, top), top, atTop);
}

// Exp's estimate never meets `negatives` (keepsNegatives is Gamma's).
inline __m256 codesOfRow(const InverseCurveCodes& codes, __m256 v, __m256 negatives) {
    if (codes.estimatedTop == 0) return codesOf(codes, v, negatives);
    __m256 unsure;
    const __m256 code = estimatedCodes(codes, v, unsure);
    if (_mm256_movemask_ps(unsure) != 0) return codesOf(codes, v);
    return keepingNan(code, v);
}

// Two groups at a time where codes are estimated: the estimate is a long chain of
// dependent steps, and two chains side by side keep the processor busy while each
// waits (about 1.2 times as fast as one group at a time, inverseCurveBench).
inline void estimatedPairInPlace(const InverseCurveCodes& codes, float* at) {
    const __m256 a = _mm256_loadu_ps(at), b = _mm256_loadu_ps(at + lanes);
    __m256 unsureA, unsureB;
    const __m256 codeA = estimatedCodes(codes, a, unsureA);
    const __m256 codeB = estimatedCodes(codes, b, unsureB);
    if (_mm256_movemask_ps(_mm256_or_ps(unsureA, unsureB)) != 0) {
        _mm256_storeu_ps(at, codesOfRow(codes, a, _mm256_setzero_ps()));
        _mm256_storeu_ps(at + lanes, codesOfRow(codes, b, _mm256_setzero_ps()));
        return;
    }
    _mm256_storeu_ps(at, keepingNan(codeA, a));
    _mm256_storeu_ps(at + lanes, keepingNan(codeB, b));
}

// Runs of 32 values whose codes span at most this many thresholds take them by
// comparison (below): each costs a comparison a group, and eight of them less than four
// groups' estimates. Wider runs, rare in blurred images but common in sharp ones, go
// to the estimate (Exp) or the gathers (Gamma), and so do the next few runs after one
// (`runsSkippedAfterWide`): wide
// runs come in stretches, and each costs its two lookups for nothing. Tuning knobs; the
// codes do not depend on them.
constexpr int runThresholdsMax = 8;
constexpr int runsSkippedAfterWide = 3;
constexpr int runValues = 4 * lanes;

inline __m256i clampedPatterns(const InverseCurveCodes& codes, __m256 v) {
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_castps_si256(v), _mm256_set1_epi32(codes.lowest)),
                            _mm256_set1_epi32(codes.highest));
}

// The least (or greatest) of eight lanes, by `pick` (_mm_min_epi32 or _mm_max_epi32).
template <class Pick>
inline std::int32_t acrossLanes(__m256i a, Pick pick) {
    __m128i m = pick(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    m = pick(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtsi128_si32(pick(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1))));
}

// The codes of 32 values from the thresholds between their least and their greatest: a
// code is the number of thresholds at or below the value's bit pattern, so the least's
// code from the table, plus one for each later threshold the value reaches, is the
// table's code exactly. Blurred rows change slowly, so 32 neighbours mostly lie within a
// code or two, and two lookups and a few comparisons cost less than four groups'
// estimates. False, with nothing written, where the run spans more thresholds.
inline bool runCodesInPlace(const InverseCurveCodes& codes, float* at, __m256 negatives) {
    __m256 v[4];
    __m256i u[4];
    for (int j = 0; j < 4; ++j) {
        v[j] = _mm256_loadu_ps(at + j * lanes);
        u[j] = clampedPatterns(codes, v[j]);
    }
    const __m256i lows = _mm256_min_epi32(_mm256_min_epi32(u[0], u[1]), _mm256_min_epi32(u[2], u[3]));
    const __m256i highs = _mm256_max_epi32(_mm256_max_epi32(u[0], u[1]), _mm256_max_epi32(u[2], u[3]));
    const std::int32_t least = acrossLanes(lows, [](__m128i a, __m128i b) { return _mm_min_epi32(a, b); });
    const std::int32_t greatest = acrossLanes(highs, [](__m128i a, __m128i b) { return _mm_max_epi32(a, b); });
    const int first = static_cast<int>(inverseCodeOfPattern(codes, least));
    const int last = static_cast<int>(inverseCodeOfPattern(codes, greatest));
    if (last - first > runThresholdsMax) return false;
    __m256i code[4];
    for (int j = 0; j < 4; ++j) code[j] = _mm256_set1_epi32(first);
    // thresholds[c] is t_(c + 1): those from the first the least value does not reach to
    // the last the greatest does.
    for (int c = first; c < last; ++c) {
        // Thresholds are positive bit patterns: minus one stays a valid pattern.
        const __m256i below = _mm256_set1_epi32(codes.thresholds[c] - 1);
        for (int j = 0; j < 4; ++j) code[j] = _mm256_sub_epi32(code[j], _mm256_cmpgt_epi32(u[j], below));
    }
    for (int j = 0; j < 4; ++j)
        _mm256_storeu_ps(at + j * lanes, keeping(_mm256_cvtepi32_ps(code[j]), v[j], negatives));
    return true;
}

// Whether any of the row's floats has its sign bit set.
inline bool anyNegative(const float* row, int width) {
    __m256 signs = _mm256_setzero_ps();
    int x = 0;
    for (; x + lanes <= width; x += lanes) signs = _mm256_or_ps(signs, _mm256_loadu_ps(row + x));
    bool any = _mm256_movemask_ps(signs) != 0;
    for (; x < width; ++x) any = any || __builtin_signbit(row[x]);
    return any;
}

}  // namespace

bool inverseCodesRowAvx2(const InverseCurveCodes& codes, float* row, int width) {
    const bool keepNegatives = codes.keepsNegatives != 0 && anyNegative(row, width);
    const __m256 negatives = keepNegatives ? _mm256_set1_ps(-0.0f) : _mm256_setzero_ps();
    int x = 0;
    if (codes.thresholds != nullptr) {
        int skipped = 0;
        for (; x + runValues <= width; x += runValues) {
            if (skipped == 0) {
                if (runCodesInPlace(codes, row + x, negatives)) continue;
                skipped = runsSkippedAfterWide + 1;
            }
            --skipped;
            if (codes.estimatedTop != 0) {
                estimatedPairInPlace(codes, row + x);
                estimatedPairInPlace(codes, row + x + 2 * lanes);
            } else {
                for (int j = 0; j < 4; ++j) {
                    float* at = row + x + j * lanes;
                    _mm256_storeu_ps(at, codesOf(codes, _mm256_loadu_ps(at), negatives));
                }
            }
        }
    }
    if (codes.estimatedTop != 0)
        for (; x + 2 * lanes <= width; x += 2 * lanes) estimatedPairInPlace(codes, row + x);
    for (; x + lanes <= width; x += lanes)
        _mm256_storeu_ps(row + x, codesOfRow(codes, _mm256_loadu_ps(row + x), negatives));
    const int rest = width - x;
    if (rest > 0) {
        alignas(32) float tail[lanes] = {};
        __builtin_memcpy(tail, row + x, sizeof(float) * rest);
        _mm256_store_ps(tail, codesOfRow(codes, _mm256_load_ps(tail), negatives));
        __builtin_memcpy(row + x, tail, sizeof(float) * rest);
    }
    return keepNegatives;
}

}  // namespace quobrel
