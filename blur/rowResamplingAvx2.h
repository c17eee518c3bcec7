#pragma once
// The regular-hexagon squeeze, 8-lane AVX2+FMA form: the twin of squeezeRows
// (rowResampling.h), with the same arguments and the same schedule of rows and weights.
// Call it only where the processor has AVX2 and FMA. The stretch and its table serve
// both families unchanged.
//
// Exactness: the same floats as squeezeRows, bit for bit (the blend is
// fma(w, p, fma(m, p + 1, l x p + 2)) in both).
//
// Extra precondition: every row must be readable and writable for ceil(width / 8) x 8
// floats; the floats past `width` in that range are blended like the others (zeros stay
// zeros). The rows below the squeezed content are cleared for `width` floats only.

namespace quobrel {

void squeezeRowsAvx2(float* data, int strideBytes, int rows, int width);

}  // namespace quobrel
