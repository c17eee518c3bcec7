/*
 * Copies a float row, four floats at a time, with stores that bypass the cache.
 */
#include "imaging/imagingStreaming.h"

#include <emmintrin.h>

#include <cstdint>

#include "quobrel/blurAssert.h"

namespace quobrel::imaging {

void copyRowStreaming(float* out, const float* source, std::size_t floats) {
    // A count of 6 would make the loop write 8 floats.
    QUOBREL_ASSERT(reinterpret_cast<std::uintptr_t>(out) % 16 == 0 && floats % 4 == 0);
    for (std::size_t x = 0; x < floats; x += 4) _mm_stream_ps(out + x, _mm_loadu_ps(source + x));
    _mm_sfence();
}

}  // namespace quobrel::imaging
