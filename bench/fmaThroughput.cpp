// Compiled with -mavx2 -mfma (bench/CMakeLists.txt).
#include "fmaThroughput.h"

#include <immintrin.h>
#include <omp.h>

namespace quobrel::bench {

namespace {

// Chains per thread: enough to cover the multiply-add latency on any core, few enough to
// stay in registers.
constexpr int chains = 12;
constexpr long steps = 10'000'000;

}  // namespace

double fmaLaneRate(int threads) {
    float total = 0;
    const double start = omp_get_wtime();
#pragma omp parallel num_threads(threads) reduction(+ : total)
    {
        __m256 a[chains];
        for (int i = 0; i < chains; ++i) a[i] = _mm256_set1_ps(1.0f + static_cast<float>(i) * 1e-3f);
        const __m256 m = _mm256_set1_ps(0.999999f);
        const __m256 c = _mm256_set1_ps(1e-7f);
        for (long k = 0; k < steps; ++k) {
#pragma GCC unroll 12
            for (int i = 0; i < chains; ++i) a[i] = _mm256_fmadd_ps(a[i], m, c);
        }
        __m256 s = a[0];
        for (int i = 1; i < chains; ++i) s = _mm256_add_ps(s, a[i]);
        total += _mm256_cvtss_f32(s);
    }
    const double seconds = omp_get_wtime() - start;
    // The sums are used, so the chains are not optimised away.
    volatile float sink = total;
    (void)sink;
    return static_cast<double>(threads) * steps * chains * 8 / seconds;
}

}  // namespace quobrel::bench
