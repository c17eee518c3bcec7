#pragma once
// The gain curves: the forward transfer that makes bright colour values outweigh dark
// ones in the blur, and its inverse after the blur.
//
// Values are on the unit scale v = code / maxVal (maxVal 255 at 8 bits, 32768 at
// 16 bits, 1 for float images). The integer depths take the forward curve through a
// lookup table indexed by the code; float images apply it in place. Alpha never goes
// through a curve. Special gains are recognised within 2^-17, compared in single
// precision, and replaced by cheaper exact operations.

#include "quobrel/gainMode.h"

namespace quobrel {

inline constexpr float specialGainTolerance = 0x1p-17f;

// The Exp curves take e^t - 1 with t = gain x v at most this: e^80 (5.5e34) keeps the
// curve and everything the blur and the output stage do with it finite in single
// precision, with a factor of 6000 to spare. A brighter value weighs like one at the
// bound, so in Exp the output comes back at most 80 / gain, and the glow at most e^80.
// The Gamma curve is bounded alike: v^gain at most e^80 (largestGammaValue).
inline constexpr float largestCurveExponent = 80.0f;

// The largest |v| the Gamma curve takes: e^(largestCurveExponent / gain), computed in
// double and rounded to float, so that |v^gain| is at most e^80 and a brighter value
// comes back at this bound. Infinity (no bound) where it would exceed the largest float
// (gains below 0.902) and for gains of 0 or less.
float largestGammaValue(float gain);

// The Exp inverse takes the blurred value at least this, the float next above -1: the
// curve is above -1 for every value, but a region of values below about -17 / gain gives
// exactly -1 (e^t underflows next to 1), whose logarithm is -infinity. Such a region
// comes back at ln(2^-24) / gain = -16.6 / gain.
inline constexpr float smallestExpInverseValue = -0x1.fffffep-1f;

// abs(gain - special) < 2^-17, in single precision.
bool isSpecialGain(float gain, float special);

// Number of table entries filled for a depth: 256 for maxVal 255, 65536 for 32768
// (every 16-bit code, including those above 32768).
int curveTableEntries(int maxVal);

// table[i] = i / maxVal (divided in double, stored as float) for i = 0 ... maxVal. The
// entries above maxVal are not written, so 16-bit codes above 32768 keep what the table
// held (zero for a fresh table). Asserts maxVal is 255 or 32768.
void fillLinearTable(float* table, int maxVal);

// The forward curve of `mode` for every code i < curveTableEntries(maxVal):
//  - None:                 i (the code itself);
//  - Gamma:                pow(min(i / maxVal, largestGammaValue(gain)), gain) in double
//                          precision;
//  - Exp, Glow, GlowShineOnly: expm1(min(i x q, largestCurveExponent)) in double
//                          precision, q = gain / maxVal divided in single precision;
// each rounded to float. Codes above 32768 follow the same formula (v > 1). A mode
// outside 0 ... 4 asserts "false" and leaves the table unchanged. Asserts maxVal is 255
// or 32768.
void fillCurveTable(float* table, int maxVal, GainMode mode, float gain);

// Forward curves of float images, in place on the three colour planes of one band:
// colour[p] is the address of row 0, column 0 of plane p; the band is rows
// [rowBegin, rowEnd), `width` floats each; `strideBytes` is shared by the planes.
// Gamma: v clamped to +/- largestGammaValue(gain), then v x v for a gain of 2, sqrt(v)
// for 0.5, otherwise pow(v, gain), then a not-a-number becomes 0: a negative value, whose
// power has no real value at most gains, weighs nothing instead of turning its whole
// aperture into not-a-numbers.
void applyGammaCurve(float* const colour[3], int strideBytes, int rowBegin, int rowEnd, int width, float gain);
// Exp (and the glow modes): v x gain, then the bound largestCurveExponent (a
// not-a-number stays one), then e^v, then v - 1, as passes over the band. Trap: this is e^t - 1, not expm1, so where v x gain is tiny the result keeps
// only the absolute accuracy of e^t (about 6e-8), not a relative one.
void applyExpCurve(float* const colour[3], int strideBytes, int rowBegin, int rowEnd, int width, float gain);

// The inverse transfer of one mode, prepared once per output band and applied row by
// row: a root, power or logarithm (Log1p of values raised to smallestExpInverseValue
// first), then a multiply by `factor` (skipped when 1).
struct InverseCurve {
    enum class Form { Identity, TwoThirdsPower, SquareRoot, CubeRoot, Power, Log1p };
    Form form = Form::Identity;
    float exponent = 1.0f;  // Power only: 1 / gain in single precision
    float factor = 1.0f;
};

// y^(1/gain) x maxVal, with the exact forms y^(2/3), sqrt(y) and cbrt(y) for gains
// within 2^-17 of 1.5, 2 and 3, tested in that order; otherwise pow(y, 1 / gain).
// With maxVal 1 the multiply is left out.
InverseCurve inverseGammaCurve(float gain, float maxVal);

// log1p(max(y, smallestExpInverseValue)) x k with k = (1 / gain) x maxVal formed in
// single precision: the exact inverse of the forward expm1 at the integer depths.
InverseCurve inverseExpCurve(float gain, float maxVal);

// Gamma and Exp as above. None, Glow and GlowShineOnly give the identity: those modes
// do not invert the curve (the output stage scales or adds the glow itself). Any other
// mode asserts "false".
InverseCurve inverseCurve(GainMode mode, float gain, float maxVal);

// Applies `curve` in place to `width` floats of a row.
void applyInverseCurve(const InverseCurve& curve, float* row, int width);
// Applies it to the row's negative floats only (sign bit set), each as applyInverseCurve
// would within a row: what the lookup of codes leaves for the curve
// (inverseCurveCodes.h, keepsNegatives).
void invertKeptNegatives(const InverseCurve& curve, float* row, int width);

}  // namespace quobrel
