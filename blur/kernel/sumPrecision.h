#pragma once
// The precision of the kernels' running sums.
//
// The sums add every value swept and subtract it again once the aperture has passed, so
// what is left of the cancellation is about the rounding unit times the largest value
// swept. With the gain curves one bright pixel can outweigh its dark neighbours by many
// orders of magnitude, and in single precision that residue then swamps the dark values
// below it. Double-precision sums cut it by a factor of 2^29. The same rounding, of the
// impulses' products, adds up on smooth planes, where neighbouring values round alike.
// Double sums cost more, so a render takes them only where its largest working value or
// its depth and radius need them (pipeline/sumPrecisionChoice.h).
//
// Products of two floats are exact in double, so both kernel families give the same
// double sums whether they use fused multiply-adds or not, and the same floats out.

#include <cstddef>

namespace quobrel {

enum class SumPrecision { Single, Double };

// Bytes of one running-sum element.
constexpr std::size_t sumBytes(SumPrecision sums) { return sums == SumPrecision::Double ? sizeof(double) : sizeof(float); }

}  // namespace quobrel
