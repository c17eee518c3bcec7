#pragma once
// The regular-hexagon squeeze and stretch, 8-lane AVX2+FMA form: the twins of
// squeezeRows, stretchRows and their out-of-place forms (rowResampling.h), with the same
// arguments and the same schedules of rows and weights. Call them only where the
// processor has AVX2 and FMA.
//
// Exactness: the same floats as squeezeRows and stretchRows, bit for bit (the blends are
// fma(w, p, fma(m, p + 1, l x p + 2)) and fma(x, near, rest x far) in both).
//
// Extra precondition: every row must be readable and writable for ceil(width / 8) x 8
// floats; the floats past `width` in that range are blended like the others (zeros stay
// zeros). The rows below the squeezed content are cleared, and the stretch's whole-row
// copies made, for `width` floats only. squeezeRowOfPlanesAvx2 writes with streaming
// stores (its rows are read only by a later phase), so its output rows must start on
// 32-byte boundaries (asserted).

#include "resampling/rowResampling.h"

namespace quobrel {

void squeezeRowsAvx2(float* data, int strideBytes, int rows, int width);
void stretchRowsAvx2(float* data, int strideBytes, const StretchTable& table, int height, int width, int origin);
void squeezeRowOfPlanesAvx2(const SqueezeEntry& entry, float* const out[], const float* const p0Rows[],
                            const float* const p1Rows[], const float* const p2Rows[], int planes, int width);
void stretchRowsIntoAvx2(const float* source, int sourceStrideBytes, float* destination, int destinationStrideBytes,
                         const StretchTable& table, int origin, int begin, int end, int width);

}  // namespace quobrel
