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

double fmaLoadLaneRate(int threads, int misalignment) {
    constexpr int sources = 12, blocks = 8, rowFloats = 4096;
    constexpr long sweeps = 20'000;
    constexpr int groups = (rowFloats - 512) / (blocks * 8);
    float total = 0;
    const double start = omp_get_wtime();
#pragma omp parallel num_threads(threads) reduction(+ : total)
    {
        alignas(64) static thread_local float buffer[rowFloats];
        for (int i = 0; i < rowFloats; ++i) buffer[i] = 1e-3f * static_cast<float>(i % 97);
        // Sources 40 floats apart (plus the misalignment), as impulses at different columns.
        const float* source[sources];
        for (int k = 0; k < sources; ++k) source[k] = buffer + 40 * k + misalignment;
        // Read through a volatile, so the count is not known at compile time (as in the kernel).
        volatile int count = sources;
        const int n = count;
        for (long sweep = 0; sweep < sweeps; ++sweep) {
            for (int g = 0; g < groups; ++g) {
                __m256 sum[blocks];
                for (int b = 0; b < blocks; ++b) sum[b] = _mm256_setzero_ps();
                for (int k = 0; k < n; ++k) {
                    const float* s = source[k] + g * blocks * 8;
                    const __m256 w = _mm256_set1_ps(0.5f + static_cast<float>(k));
#pragma GCC unroll 8
                    for (int b = 0; b < blocks; ++b) sum[b] = _mm256_fmadd_ps(w, _mm256_loadu_ps(s + b * 8), sum[b]);
                }
                __m256 s = sum[0];
                for (int b = 1; b < blocks; ++b) s = _mm256_add_ps(s, sum[b]);
                total += _mm256_cvtss_f32(s);
            }
        }
    }
    const double seconds = omp_get_wtime() - start;
    volatile float sink = total;
    (void)sink;
    return static_cast<double>(threads) * sweeps * groups * sources * blocks * 8 / seconds;
}

}  // namespace quobrel::bench
