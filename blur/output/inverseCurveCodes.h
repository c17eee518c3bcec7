#pragma once
// The Exp and Gamma curves' inverses at 8 and 16 bits as a lookup: the code a blurred
// value y will round to, found from y's bits through a table instead of the logarithm
// or the power. The table (output/inverseCurveThresholds.h) is built from that function
// itself, so the lookup gives today's code for every float.
//
// Why it works: for y >= 0 the rounded code of log1p(y) x factor never decreases as y
// grows (for y^(1 / gain) x maxVal the build checks this near every threshold, where it
// matters), and a non-negative float's bit pattern u grows with its value. So the code
// is the number of thresholds t_1 <= ... <= t_(N-1) at or below u, where t_c is the
// smallest u that gives code c or more. The lookup finds it in two steps:
//  - u is clamped to [lowest, highest]: below t_1 everything is code 0, at or above
//    highest (= t_(N-1)) everything is the top code, and negative floats fall to
//    `lowest` (code 0);
//  - segment j = (u - lowest) >> segmentShift names a run of buckets of 2^shift bit
//    patterns each, the shift chosen per segment so that no bucket holds more than one
//    threshold; the bucket gives the code at its start and the one threshold inside it
//    (or none), one comparison away from the code of u.
// Segments and buckets are aligned to `lowest`, so the last segment starts at highest.
// A not-a-number gives not-a-number (the rounding to codes writes it as 0, as today).
//
// The 8-lane form estimates 8-bit codes before it looks them up: gathers are slow on
// the processors we meet (two of them cost about as much as the logarithm), while the
// code of factor x ln(1 + y) is plain arithmetic wherever that product lies clearly
// between two half-codes. Its own logarithm is within a few units in the last place of
// the exact one, and today's (the math path's log1pf, within one unit, times factor) is
// as close; so where the estimate lies farther than a margin (`estimateMargin`,
// inverseCurveCodesAvx2.cpp) from every half-code, both round to the same code. Eight
// values of which any lies nearer go through the table instead. At 16 bits the margin
// would have to be 128 times as wide, a sixteenth of a code (the same relative error at
// code 32768) and most groups of eight would need the table: there the 8-lane form only
// looks codes up (and renders keep the logarithm, lensBlurDriver.h).
//
// Before either, the 8-lane form tries runs of 32 neighbouring 8-bit values: the table's
// code of the run's least value plus the thresholds between it and the greatest, one
// comparison a group each (inverseCurveCodesAvx2.cpp). Blurred rows change slowly, so
// that is mostly one lookup for 32 values and the codes are the table's by definition.
//
// Trap: the 8-lane unit (inverseCurveCodesAvx2.cpp) includes this header: it must stay
// free of inline functions and templates, and the view an aggregate without member
// initialisers (kernel/hexagonPass.h says why).

#include <cstdint>

namespace quobrel {

// A read-only view of a built table (InverseCodeTable::codes()).
struct InverseCurveCodes {
    // Per segment: (index of its first bucket << 5) | its shift.
    const std::int32_t* segments;
    // Per bucket, one word: the code at the bucket's first bit pattern above codeShift;
    // below it the threshold inside the bucket as its distance from the segment's start
    // minus 1, or all ones when the bucket holds none. One word, so that the 8-lane form
    // needs one gather for it.
    const std::int32_t* buckets;
    std::int32_t lowest;   // bit pattern of the segments' start, at most t_1 - 1
    std::int32_t highest;  // t_(N-1): the start of the last segment, a bucket of its own
    int segmentShift;  // segments of 2^segmentShift bit patterns
    int codeShift;     // at least segmentShift
    // For the 8-lane form's estimate (8 bits only): the curve's factor, as the output
    // stage multiplies by it, and the top code, or 0 where codes are never estimated.
    float factor;
    int estimatedTop;
    // t_c for c = 1 ... estimatedTop (thresholds[c - 1]), for the 8-lane form's runs of
    // values within a few codes of each other; null where codes are never estimated.
    const std::int32_t* thresholds;
    // Nonzero where the lookup leaves negative floats (sign bit set) as they are, for the
    // caller to invert by the curve itself (invertKeptNegatives, gainCurves.h): Gamma's
    // power gives some of them codes above 0 (pow(-infinity) is infinity, and an even
    // integer exponent squares a negative value), while the table knows only code 0
    // below zero. Blurred values are not negative but by rounding, so this is rare.
    int keepsNegatives;
};

// The code of bit pattern `u`, clamped to [lowest, highest] already: plain code, on any
// x86-64 processor (the 8-lane form's runs look up two a run).
std::uint32_t inverseCodeOfPattern(const InverseCurveCodes& codes, std::int32_t u);
// Replaces each of `width` floats of a row by its code as a float (not-a-number stays
// one, and so do negative floats where `keepsNegatives`): plain code, on any x86-64
// processor. Returns whether it kept a negative float.
bool inverseCodesRow(const InverseCurveCodes& codes, float* row, int width);
// The same in 8-lane AVX2 code (only where the processor has AVX2 and FMA): exactly
// `width` floats, like the plain form.
bool inverseCodesRowAvx2(const InverseCurveCodes& codes, float* row, int width);

}  // namespace quobrel
