// The per-pixel rules of the output stage in 8-lane AVX2+FMA code, one row at a time.
// Compiled with -mavx2 -mfma: see kernel/hexagonPass.h for what this unit may call. The
// plain rules (outputRows.cpp) are the reference; the differences are listed in
// outputRows.h.
#include <immintrin.h>

#include "output/outputRows.h"

namespace quobrel {

namespace {

constexpr int lanes = 8;

// The 16-bit glow results stay within the hosts' range. min(MAX, v) returns its second
// operand when either is not a number, so a not-a-number stays one (and is written as
// 0 by the integer conversion) where the baseline's comparison gives MAX.
template <OutputDepth depth>
inline __m256 clampGlow(__m256 v, __m256 maxValue) {
    if constexpr (depth == OutputDepth::Bits16) return _mm256_min_ps(maxValue, v);
    else return v;
}

// 1 / a, as the baseline divides. Not the approximate reciprocal: even refined by a
// Newton-Raphson step (two FMAs) it stays a few units in the last place from the
// quotient, which the inverse curve of Gamma with a small gain (v^8 for 0.125)
// magnifies towards 2e-6; the division makes this step bit-identical to the baseline,
// needs no care for a = 0 or infinite, and costs nothing measurable on a 4K render
// (kernelFamiliesBench).
inline __m256 reciprocal(__m256 a) { return _mm256_div_ps(_mm256_set1_ps(1.0f), a); }

inline __m256 coveredMask(__m256 a) { return _mm256_cmp_ps(a, _mm256_set1_ps(smallestDividedAlpha), _CMP_GT_OQ); }

inline __m256i asMask(__m256 mask) { return _mm256_castps_si256(mask); }

// The float straight-alpha pixels' colours divided by their alpha where that exceeds
// smallestDividedAlpha (a masked store); elsewhere they stay premultiplied.
inline void divideCoveredColours(const OutputRow& row, int x) {
    const __m256 a = _mm256_loadu_ps(row.alpha + x);
    const __m256i covered = asMask(coveredMask(a));
    const __m256 r = reciprocal(a);
    for (int c = 0; c < 3; ++c) {
        const __m256 v = _mm256_loadu_ps(row.colour[c] + x);
        _mm256_maskstore_ps(row.colour[c] + x, covered, _mm256_mul_ps(v, r));
    }
}

template <OutputDepth depth, bool opaque>
void glowSum(const OutputRow& row, int count) {
    constexpr bool isFloat = depth == OutputDepth::Float;
    constexpr float maxValue = outputDepthMax[static_cast<int>(depth)];
    const __m256 M = _mm256_set1_ps(maxValue);
    for (int x = 0; x < count; x += lanes) {
        if constexpr (opaque) {
            _mm256_storeu_ps(row.alpha + x, M);
            for (int c = 0; c < 3; ++c) {
                const __m256 v = _mm256_loadu_ps(row.colour[c] + x);
                const __m256 w = _mm256_loadu_ps(row.copyColour[c] + x);
                if constexpr (isFloat) {
                    _mm256_storeu_ps(row.colour[c] + x, _mm256_add_ps(v, w));
                } else {
                    // MAX x w + MAX x v in one FMA (the baseline: (v + w) x MAX).
                    _mm256_storeu_ps(row.colour[c] + x, clampGlow<depth>(_mm256_fmadd_ps(M, w, _mm256_mul_ps(M, v)), M));
                }
            }
        } else {
            // (b x w + v) / (a + b - a b): the sharp copy premultiplied, added to the
            // premultiplied glow, divided once (outputRows.cpp).
            const __m256 a = _mm256_loadu_ps(row.alpha + x);
            const __m256 b = _mm256_loadu_ps(row.copyAlpha + x);
            const __m256 A = _mm256_sub_ps(_mm256_add_ps(a, b), _mm256_mul_ps(a, b));
            __m256 factor;
            if constexpr (isFloat) {
                _mm256_storeu_ps(row.alpha + x, A);
                // A multiply by 1 where the baseline leaves the premultiplied sum undivided.
                factor = _mm256_blendv_ps(_mm256_set1_ps(1.0f), reciprocal(A), coveredMask(A));
            } else {
                _mm256_storeu_ps(row.alpha + x, _mm256_mul_ps(M, A));
                factor = _mm256_div_ps(M, A);
            }
            for (int c = 0; c < 3; ++c) {
                const __m256 v = _mm256_loadu_ps(row.colour[c] + x);
                const __m256 w = _mm256_loadu_ps(row.copyColour[c] + x);
                const __m256 sum = _mm256_add_ps(_mm256_mul_ps(b, w), v);
                _mm256_storeu_ps(row.colour[c] + x, clampGlow<depth>(_mm256_mul_ps(sum, factor), M));
            }
        }
    }
}

template <OutputDepth depth, bool opaque>
void shineOnly(const OutputRow& row, int count) {
    constexpr bool isFloat = depth == OutputDepth::Float;
    constexpr float maxValue = outputDepthMax[static_cast<int>(depth)];
    const __m256 M = _mm256_set1_ps(maxValue);
    for (int x = 0; x < count; x += lanes) {
        if constexpr (opaque) {
            _mm256_storeu_ps(row.alpha + x, M);
            if constexpr (!isFloat) {
                for (int c = 0; c < 3; ++c) {
                    const __m256 v = _mm256_loadu_ps(row.colour[c] + x);
                    _mm256_storeu_ps(row.colour[c] + x, clampGlow<depth>(_mm256_mul_ps(M, v), M));
                }
            }
        } else if constexpr (isFloat) {
            divideCoveredColours(row, x);
        } else {
            const __m256 a = _mm256_loadu_ps(row.alpha + x);
            _mm256_storeu_ps(row.alpha + x, _mm256_mul_ps(M, a));
            const __m256 factor = _mm256_div_ps(M, a);
            for (int c = 0; c < 3; ++c) {
                const __m256 v = _mm256_loadu_ps(row.colour[c] + x);
                _mm256_storeu_ps(row.colour[c] + x, clampGlow<depth>(_mm256_mul_ps(v, factor), M));
            }
        }
    }
}

template <OutputDepth depth, bool opaque>
void unpremultiply(const OutputRow& row, int count) {
    constexpr bool isFloat = depth == OutputDepth::Float;
    constexpr float maxValue = outputDepthMax[static_cast<int>(depth)];
    const __m256 M = _mm256_set1_ps(maxValue);
    for (int x = 0; x < count; x += lanes) {
        if constexpr (opaque) {
            _mm256_storeu_ps(row.alpha + x, M);
        } else if constexpr (isFloat) {
            divideCoveredColours(row, x);
        } else {
            const __m256 a = _mm256_loadu_ps(row.alpha + x);
            const __m256 r = reciprocal(a);
            _mm256_storeu_ps(row.alpha + x, _mm256_mul_ps(M, a));
            for (int c = 0; c < 3; ++c) {
                const __m256 v = _mm256_loadu_ps(row.colour[c] + x);
                _mm256_storeu_ps(row.colour[c] + x, _mm256_mul_ps(v, r));
            }
        }
    }
}

}  // namespace

QUOBREL_OUTPUT_ROW_RULE(glowSumRowAvx2, glowSum)
QUOBREL_OUTPUT_ROW_RULE(shineOnlyRowAvx2, shineOnly)
QUOBREL_OUTPUT_ROW_RULE(unpremultiplyRowAvx2, unpremultiply)

}  // namespace quobrel
