// The blends of the regular-hexagon squeeze and stretch in 8-lane AVX2+FMA code.
// Compiled with -mavx2 -mfma: see kernel/hexagonPass.h for what this unit may call. The
// schedules (which rows, which weights) are the baseline's, run by rowResampling.h.
#include <immintrin.h>

#include "resampling/blendRows.h"

namespace quobrel {

namespace {

// Streaming stores send the row to memory without first reading it into the cache.
template <bool streaming>
inline void storeRow(float* p, __m256 v) {
    if constexpr (streaming) _mm256_stream_ps(p, v);
    else _mm256_storeu_ps(p, v);
}

// The association fma(w, a, fma(m, b, l x c)) is the baseline squeeze's too, so the two
// agree bit for bit. Each block loads before it stores, so out may be a.
template <bool streaming>
void blendRow(float* out, const float* a, const float* b, const float* c, float w, float m, float l, int width) {
    constexpr int lanes = 8;
    const __m256 wv = _mm256_set1_ps(w);
    const __m256 mv = _mm256_set1_ps(m);
    if (l > 0.0f) {
        const __m256 lv = _mm256_set1_ps(l);
        for (int x = 0; x < width; x += lanes) {
            const __m256 third = _mm256_mul_ps(lv, _mm256_loadu_ps(c + x));
            const __m256 second = _mm256_fmadd_ps(mv, _mm256_loadu_ps(b + x), third);
            storeRow<streaming>(out + x, _mm256_fmadd_ps(wv, _mm256_loadu_ps(a + x), second));
        }
    } else {
        for (int x = 0; x < width; x += lanes) {
            const __m256 second = _mm256_mul_ps(mv, _mm256_loadu_ps(b + x));
            storeRow<streaming>(out + x, _mm256_fmadd_ps(wv, _mm256_loadu_ps(a + x), second));
        }
    }
}

}  // namespace

void squeezeBlendRowAvx2(float* out, const float* a, const float* b, const float* c, float w, float m, float l,
                         int width) {
    blendRow<false>(out, a, b, c, w, m, l, width);
}

// The fence makes the streaming stores visible before the caller's next barrier, like
// ordinary ones.
void squeezeBlendRowStreamingAvx2(float* out, const float* a, const float* b, const float* c, float w, float m,
                                  float l, int width) {
    blendRow<true>(out, a, b, c, w, m, l, width);
    _mm_sfence();
}

void stretchBlendRowAvx2(float* out, const float* a, const float* b, float x, float rest, int width) {
    constexpr int lanes = 8;
    const __m256 xv = _mm256_set1_ps(x);
    const __m256 restv = _mm256_set1_ps(rest);
    for (int c = 0; c < width; c += lanes) {
        const __m256 far = _mm256_mul_ps(restv, _mm256_loadu_ps(b + c));
        _mm256_storeu_ps(out + c, _mm256_fmadd_ps(xv, _mm256_loadu_ps(a + c), far));
    }
}

}  // namespace quobrel
