#pragma once
// The blends of the regular-hexagon squeeze and stretch on plain rows: the one part of
// the resampling that each kernel family writes for itself, plain loops (blendRows.cpp)
// and 8-lane AVX2+FMA code (blendRowsAvx2.cpp, the only unit of this folder compiled
// with -mavx2 -mfma; see kernel/hexagonPass.h for why this header holds no inline code).
// rowResampling.h runs them over the schedules for either family.
//
// Exactness: both families blend with fused multiply-adds in the same order,
// fma(w, a, fma(m, b, l x c)) and fma(x, near, rest x far), so they agree bit for bit.
//
// Widths: the plain blends process exactly `width` floats. The 8-lane ones process
// ceil(width / 8) x 8 floats of every row from its start (reading and writing up to 7
// past `width`), which the caller's rows must hold.

namespace quobrel {

// One squeezed row, in place (out may be a):
//   l > 0: out = fma(w, a, fma(m, b, l x c));  l == 0: out = fma(w, a, m x b), c unused.
void squeezeBlendRow(float* out, const float* a, const float* b, const float* c, float w, float m, float l,
                     int width);
void squeezeBlendRowAvx2(float* out, const float* a, const float* b, const float* c, float w, float m, float l,
                         int width);

// The same out of place (out must not be a, b or c), for rows read only by a later phase.
// The 8-lane form writes with streaming stores (the row is not brought into the cache)
// and ends with a store fence, and needs `out` 32-byte aligned; the plain form is the
// plain blend.
void squeezeBlendRowStreaming(float* out, const float* a, const float* b, const float* c, float w, float m,
                              float l, int width);
void squeezeBlendRowStreamingAvx2(float* out, const float* a, const float* b, const float* c, float w, float m,
                                  float l, int width);

// One blended row of the stretch, in place (out may be a or b): out = fma(x, a, rest x b).
void stretchBlendRow(float* out, const float* a, const float* b, float x, float rest, int width);
void stretchBlendRowAvx2(float* out, const float* a, const float* b, float x, float rest, int width);

}  // namespace quobrel
