#pragma once
// fma(a, b, c) on floats, correctly rounded, with SSE2 double arithmetic only.
//
// The baseline kernels must give the very floats of their AVX2+FMA twins, which use the
// processor's fused multiply-add, yet they run on processors without one; there
// std::fma is a slow library routine. The product of two floats is exact in double
// precision; the sum is formed in double with its exact error (TwoSum) and rounded to
// odd, from which a single rounding to float is correct (53 >= 2 x 24 + 2 bits).

#include <bit>
#include <cstdint>

namespace quobrel {

inline float exactFma(float a, float b, float c) {
    const double product = static_cast<double>(a) * static_cast<double>(b);  // exact
    const double addend = c;
    const double sum = product + addend;
    // TwoSum: sum + error == product + addend exactly (for finite operands).
    const double productPart = sum - addend;
    const double error = (product - productPart) + (addend - (sum - productPart));
    // Round to odd: when the sum is inexact, truncate it towards zero (one step down in
    // magnitude where it was rounded away from zero, i.e. where the error has the other
    // sign) and set its lowest bit. Written in shifts and masks only, without
    // comparisons, so that GCC vectorises the loops around it with plain SSE2; an
    // infinite or not-a-number sum is left as it is, and an inexact sum is never 0.
    const std::uint64_t sumBits = std::bit_cast<std::uint64_t>(sum);
    const std::uint64_t errorBits = std::bit_cast<std::uint64_t>(error);
    const std::uint64_t errorMagnitude = errorBits & 0x7fffffffffffffffull;
    const std::uint64_t notFinite = ((sumBits & 0x7ff0000000000000ull) + 0x0010000000000000ull) >> 63;
    const std::uint64_t inexact = ((0 - errorMagnitude) >> 63) & (notFinite ^ 1);
    const std::uint64_t awayFromZero = ((errorBits ^ sumBits) >> 63) & inexact;
    return static_cast<float>(std::bit_cast<double>((sumBits - awayFromZero) | inexact));
}

}  // namespace quobrel
