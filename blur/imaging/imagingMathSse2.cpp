// Transcendental row kernels, 4 SSE2 lanes of SLEEF (the path of every x86-64
// processor). The AVX2 twin, imagingMathAvx2.cpp, has the same structure with 8 lanes.

#include <emmintrin.h>
#include <sleef.h>

#include "imaging/imagingMathKernels.h"

namespace quobrel::imaging {
namespace {

constexpr int lanes = 4;

// Applies `op` to every group of 4 floats of the row and to the tail through a stack
// buffer, so no load or store goes past `width` floats. The unused tail lanes hold 1,
// a harmless argument for every kernel here.
template <class Op>
inline void forEachGroup(float* row, int width, Op op) {
    int x = 0;
    for (; x + lanes <= width; x += lanes) _mm_storeu_ps(row + x, op(_mm_loadu_ps(row + x)));
    const int rest = width - x;
    if (rest > 0) {
        alignas(16) float tail[lanes] = {1.0f, 1.0f, 1.0f, 1.0f};
        __builtin_memcpy(tail, row + x, sizeof(float) * rest);
        _mm_store_ps(tail, op(_mm_load_ps(tail)));
        __builtin_memcpy(row + x, tail, sizeof(float) * rest);
    }
}

int lanesOfPath() { return lanes; }

void expRow(float* row, int width) { forEachGroup(row, width, [](__m128 v) { return Sleef_expf4_u10sse2(v); }); }

void log1pRow(float* row, int width) {
    // SLEEF's log1pf returns infinity above 1e38; there 1 + x == x in single precision
    // and ln(1 + x) is ln(x) to far below one ULP.
    const __m128 limit = _mm_set1_ps(1e38f);
    forEachGroup(row, width, [limit](__m128 v) {
        const __m128 r = Sleef_log1pf4_u10sse2(v);
        const __m128 large = _mm_cmpgt_ps(v, limit);
        if (_mm_movemask_ps(large) == 0) return r;
        const __m128 l = Sleef_logf4_u10sse2(v);
        return _mm_or_ps(_mm_and_ps(large, l), _mm_andnot_ps(large, r));
    });
}

void powRow(float* row, int width, float exponent) {
    const __m128 p = _mm_set1_ps(exponent);
    forEachGroup(row, width, [p](__m128 v) { return Sleef_powf4_u10sse2(v, p); });
}

// x^(2/3) as the cube root of x squared (so it is even in x: a slightly negative
// blurred value gives a tiny positive result, not a not-a-number). The square is formed
// on x scaled by 2^(+-96) where |x| is beyond 2^(+-60), so it neither overflows nor
// loses bits to denormals; the result is scaled back by 2^(-+64), both exact.
// Error: the rounding of the square is divided by 3 by the root, so the total stays
// below 1 + 1/3 ULP.
void twoThirdsPowerRow(float* row, int width) {
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 big = _mm_set1_ps(0x1p60f), small = _mm_set1_ps(0x1p-60f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 downIn = _mm_set1_ps(0x1p-96f), upIn = _mm_set1_ps(0x1p96f);
    const __m128 downOut = _mm_set1_ps(0x1p-64f), upOut = _mm_set1_ps(0x1p64f);
    forEachGroup(row, width, [=](__m128 v) {
        const __m128 a = _mm_andnot_ps(signMask, v);
        const __m128 isBig = _mm_cmpgt_ps(a, big), isSmall = _mm_cmplt_ps(a, small);
        const __m128 scaleIn = _mm_or_ps(_mm_and_ps(isBig, downIn),
                                         _mm_or_ps(_mm_and_ps(isSmall, upIn),
                                                   _mm_andnot_ps(_mm_or_ps(isBig, isSmall), one)));
        const __m128 scaleOut = _mm_or_ps(_mm_and_ps(isBig, upOut),
                                          _mm_or_ps(_mm_and_ps(isSmall, downOut),
                                                    _mm_andnot_ps(_mm_or_ps(isBig, isSmall), one)));
        const __m128 s = _mm_mul_ps(a, scaleIn);
        return _mm_mul_ps(Sleef_cbrtf4_u10sse2(_mm_mul_ps(s, s)), scaleOut);
    });
}

void cbrtRow(float* row, int width) { forEachGroup(row, width, [](__m128 v) { return Sleef_cbrtf4_u10sse2(v); }); }

// The processor's square root: correctly rounded, so both paths give the same floats.
void sqrtRow(float* row, int width) { forEachGroup(row, width, [](__m128 v) { return _mm_sqrt_ps(v); }); }

}  // namespace

const MathKernels sse2MathKernels = {
    MathPath::Sse2, lanesOfPath, expRow, log1pRow, powRow, twoThirdsPowerRow, cbrtRow, sqrtRow,
};

}  // namespace quobrel::imaging
