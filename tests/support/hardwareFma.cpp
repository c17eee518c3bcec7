#include "support/hardwareFma.h"

#include <immintrin.h>

namespace quobrel::testsupport {

bool processorHasFma() { return __builtin_cpu_supports("fma"); }

// Compiled for FMA here alone; called only once processorHasFma() said yes.
[[gnu::target("fma")]] float hardwareFma(float a, float b, float c) {
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
}

}  // namespace quobrel::testsupport
