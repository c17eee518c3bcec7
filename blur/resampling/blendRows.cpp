// The blends of the squeeze and the stretch in plain loops: the reference of the 8-lane
// forms (blendRowsAvx2.cpp).
#include "resampling/blendRows.h"

#include "support/exactFma.h"

namespace quobrel {

void squeezeBlendRow(float* out, const float* a, const float* b, const float* c, float w, float m, float l,
                     int width) {
    if (l > 0.0f) {
        for (int x = 0; x < width; ++x) out[x] = exactFma(w, a[x], exactFma(m, b[x], l * c[x]));
    } else {
        for (int x = 0; x < width; ++x) out[x] = exactFma(w, a[x], m * b[x]);
    }
}

void squeezeBlendRowStreaming(float* out, const float* a, const float* b, const float* c, float w, float m,
                              float l, int width) {
    squeezeBlendRow(out, a, b, c, w, m, l, width);
}

void stretchBlendRow(float* out, const float* a, const float* b, float x, float rest, int width) {
    for (int c = 0; c < width; ++c) out[c] = exactFma(x, a[c], rest * b[c]);
}

}  // namespace quobrel
