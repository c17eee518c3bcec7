#include <cstring>

#include "exactFma.h"
#include "rowResampling.h"
#include "squeezeSchedule.h"

namespace quobrel {

void squeezeRows(float* data, int strideBytes, int rows, int width) {
    auto row = [&](int y) { return reinterpret_cast<float*>(reinterpret_cast<char*>(data) + static_cast<std::ptrdiff_t>(y) * strideBytes); };
    const int squeezed = runSqueezeSchedule(rows, [&](int e, int p0, int p1, int p2, float w, float m, float l) {
        float* out = row(e);
        const float* a = row(p0);
        const float* b = row(p1);
        if (l > 0.0f) {
            const float* c = row(p2);
            for (int x = 0; x < width; ++x) out[x] = exactFma(w, a[x], exactFma(m, b[x], l * c[x]));
        } else {
            for (int x = 0; x < width; ++x) out[x] = exactFma(w, a[x], m * b[x]);
        }
    });
    for (int y = squeezed; y < rows; ++y) std::memset(row(y), 0, static_cast<std::size_t>(width) * sizeof(float));
}

}  // namespace quobrel
