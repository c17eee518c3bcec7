// Transcendental row kernels, 8 AVX2 lanes of SLEEF. This file alone is compiled with
// -mavx2 -mfma; it runs only after initialise() or selectMathPath() found both
// features. It includes nothing but intrinsics, SLEEF and the dispatch record, and keeps
// its helpers in an unnamed namespace, so no AVX2 copy of a shared inline function can
// leak into the other paths. Structure and comments as in imagingMathSse2.cpp.

#include <immintrin.h>
#include <sleef.h>

#include "imaging/imagingMathKernels.h"

namespace quobrel::imaging {
namespace {

constexpr int lanes = 8;

// Groups of 8 floats, then the tail through a stack buffer: nothing past `width` is
// read or written. Unused tail lanes hold 1.
template <class Op>
inline void forEachGroup(float* row, int width, Op op) {
    int x = 0;
    for (; x + lanes <= width; x += lanes) _mm256_storeu_ps(row + x, op(_mm256_loadu_ps(row + x)));
    const int rest = width - x;
    if (rest > 0) {
        alignas(32) float tail[lanes] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        __builtin_memcpy(tail, row + x, sizeof(float) * rest);
        _mm256_store_ps(tail, op(_mm256_load_ps(tail)));
        __builtin_memcpy(row + x, tail, sizeof(float) * rest);
    }
}

int lanesOfPath() { return lanes; }

void expRow(float* row, int width) { forEachGroup(row, width, [](__m256 v) { return Sleef_expf8_u10avx2(v); }); }

void log1pRow(float* row, int width) {
    // Above 1e38 SLEEF's log1pf gives infinity; ln(x) is exact to far below one ULP there.
    const __m256 limit = _mm256_set1_ps(1e38f);
    forEachGroup(row, width, [limit](__m256 v) {
        const __m256 r = Sleef_log1pf8_u10avx2(v);
        const __m256 large = _mm256_cmp_ps(v, limit, _CMP_GT_OQ);
        if (_mm256_movemask_ps(large) == 0) return r;
        return _mm256_blendv_ps(r, Sleef_logf8_u10avx2(v), large);
    });
}

void powRow(float* row, int width, float exponent) {
    const __m256 p = _mm256_set1_ps(exponent);
    forEachGroup(row, width, [p](__m256 v) { return Sleef_powf8_u10avx2(v, p); });
}

// The cube root of x squared, with the square taken on x scaled by 2^(+-96) beyond
// |x| = 2^(+-60) and the result scaled back by 2^(-+64); see imagingMathSse2.cpp.
void twoThirdsPowerRow(float* row, int width) {
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 big = _mm256_set1_ps(0x1p60f), small = _mm256_set1_ps(0x1p-60f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 downIn = _mm256_set1_ps(0x1p-96f), upIn = _mm256_set1_ps(0x1p96f);
    const __m256 downOut = _mm256_set1_ps(0x1p-64f), upOut = _mm256_set1_ps(0x1p64f);
    forEachGroup(row, width, [=](__m256 v) {
        const __m256 a = _mm256_andnot_ps(signMask, v);
        const __m256 isBig = _mm256_cmp_ps(a, big, _CMP_GT_OQ);
        const __m256 isSmall = _mm256_cmp_ps(a, small, _CMP_LT_OQ);
        const __m256 scaleIn = _mm256_blendv_ps(_mm256_blendv_ps(one, upIn, isSmall), downIn, isBig);
        const __m256 scaleOut = _mm256_blendv_ps(_mm256_blendv_ps(one, downOut, isSmall), upOut, isBig);
        const __m256 s = _mm256_mul_ps(a, scaleIn);
        return _mm256_mul_ps(Sleef_cbrtf8_u10avx2(_mm256_mul_ps(s, s)), scaleOut);
    });
}

void cbrtRow(float* row, int width) { forEachGroup(row, width, [](__m256 v) { return Sleef_cbrtf8_u10avx2(v); }); }

// Correctly rounded, like the SSE2 square root: both paths give the same floats.
void sqrtRow(float* row, int width) { forEachGroup(row, width, [](__m256 v) { return _mm256_sqrt_ps(v); }); }

}  // namespace

const MathKernels avx2MathKernels = {
    MathPath::Avx2, lanesOfPath, expRow, log1pRow, powRow, twoThirdsPowerRow, cbrtRow, sqrtRow,
};

}  // namespace quobrel::imaging
