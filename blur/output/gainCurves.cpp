/*
 * Builds the gain curves and undoes them around the blur, on the scale where white is 1. Integer
 * depths fill a table by code before the blur, while float images run whole-band passes over three
 * colour planes. Afterwards inverseCurve turns mode and gain into a small InverseCurve value, and
 * applyInverseCurve carries it out on each row, scaling to maxVal in the same step. Nothing is
 * shared between calls, but both directions need the same mode and gain to cancel.
 */
#include "output/gainCurves.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "imaging/imagingArithmetic.h"
#include "quobrel/blurAssert.h"
#include "support/rowAddressing.h"

namespace quobrel {

bool isSpecialGain(float gain, float special) { return std::fabs(gain - special) < specialGainTolerance; }

// A gain of 2 gives exponent 40 and the bound e^40 (about 2.4e17), whose square is e^80. A gain of
// 0.5 gives exponent 160, past ln(FLT_MAX) of about 88.7, so there is no bound. Writing the test
// as !(gain > 0) also sends a not-a-number gain to infinity.
float largestGammaValue(float gain) {
    const double exponent = largestCurveExponent / static_cast<double>(gain);
    // No bound where e^exponent would round to infinity (or the gain is 0 or less).
    if (!(gain > 0.0f) || exponent >= std::log(static_cast<double>(FLT_MAX))) {
        return std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(std::exp(exponent));
}

int curveTableEntries(int maxVal) { return maxVal == 255 ? 256 : 65536; }

void fillLinearTable(float* table, int maxVal) {
    QUOBREL_ASSERT(maxVal == 255 || maxVal == 32768);
    for (int i = 0; i <= maxVal; ++i) table[i] = static_cast<float>(static_cast<double>(i) / maxVal);
}

void fillCurveTable(float* table, int maxVal, GainMode mode, float gain) {
    QUOBREL_ASSERT(maxVal == 255 || maxVal == 32768);
    const int entries = curveTableEntries(maxVal);
    switch (mode) {
    case GainMode::None:
        for (int i = 0; i < entries; ++i) table[i] = static_cast<float>(i);
        return;
    case GainMode::Gamma: {
        const double bound = largestGammaValue(gain);
        for (int i = 0; i < entries; ++i) {
            // Codes reach at most 65535 / 32768, just under 2, so the bound bites only for gains
            // above about 115, where e^(80 / gain) drops below 2.
            const double v = std::min(static_cast<double>(i) / maxVal, bound);
            table[i] = static_cast<float>(std::pow(v, static_cast<double>(gain)));
        }
        return;
    }
    case GainMode::Exp:
    case GainMode::Glow:
    case GainMode::GlowShineOnly: {
        // q is divided in single precision, as the float path would; the rest in double.
        const double q = gain / static_cast<float>(maxVal);
        const double bound = largestCurveExponent;
        // With gain 100 at 8 bits, t passes 80 just above code 204, so codes 205 to 255 share one
        // entry.
        for (int i = 0; i < entries; ++i) table[i] = static_cast<float>(std::expm1(std::min(i * q, bound)));
        return;
    }
    }
    QUOBREL_ASSERT(false);
}

void applyGammaCurve(float* const colour[3], int strideBytes, int rowBegin, int rowEnd, int width, float gain) {
    const int rows = rowEnd - rowBegin;
    if (rows <= 0) return;
    const float bound = largestGammaValue(gain);
    const bool bounded = bound < std::numeric_limits<float>::infinity();
    for (int p = 0; p < 3; ++p) {
        float* band = imaging::rowAt(colour[p], strideBytes, rowBegin);
        // An infinite bound would change no value, so both clamping passes are skipped.
        if (bounded) {
            imaging::limitRect(band, strideBytes, width, rows, bound);
            imaging::raiseRect(band, strideBytes, width, rows, -bound);
        }
        if (isSpecialGain(gain, 2.0f))
            imaging::squareRect(band, strideBytes, width, rows);
        else if (isSpecialGain(gain, 0.5f))
            imaging::sqrtRect(band, strideBytes, width, rows);
        else
            imaging::powRect(band, strideBytes, width, rows, gain);
        // Has to follow the power, since that is what turns negative values into not-a-numbers;
        // those already in the source become 0 here too.
        imaging::replaceNanRect(band, strideBytes, width, rows, 0.0f);
    }
}

void applyExpCurve(float* const colour[3], int strideBytes, int rowBegin, int rowEnd, int width, float gain) {
    const int rows = rowEnd - rowBegin;
    if (rows <= 0) return;
    for (int p = 0; p < 3; ++p) {
        float* band = imaging::rowAt(colour[p], strideBytes, rowBegin);
        imaging::multiplyRect(band, strideBytes, width, rows, gain);
        // Must come before the exponential, which would otherwise overflow. No lower limit is
        // needed: a very negative t just ends at -1. For gain 10, v = 0.5 becomes 5, then 148.4,
        // then 147.4.
        imaging::limitRect(band, strideBytes, width, rows, largestCurveExponent);
        imaging::expRect(band, strideBytes, width, rows);
        imaging::subtractRect(band, strideBytes, width, rows, 1.0f);
    }
}

InverseCurve inverseGammaCurve(float gain, float maxVal) {
    InverseCurve curve;
    curve.factor = maxVal;
    if (isSpecialGain(gain, 1.5f))
        curve.form = InverseCurve::Form::TwoThirdsPower;
    else if (isSpecialGain(gain, 2.0f))
        curve.form = InverseCurve::Form::SquareRoot;
    else if (isSpecialGain(gain, 3.0f))
        curve.form = InverseCurve::Form::CubeRoot;
    else {
        curve.form = InverseCurve::Form::Power;
        // A gain of 0.5 has no form of its own here and takes this branch with exponent 2.
        curve.exponent = 1.0f / gain;
    }
    return curve;
}

InverseCurve inverseExpCurve(float gain, float maxVal) {
    InverseCurve curve;
    curve.form = InverseCurve::Form::Log1p;
    // Two rounded steps; dividing maxVal by gain directly could differ in the last bit.
    const float reciprocal = 1.0f / gain;
    curve.factor = reciprocal * maxVal;
    return curve;
}

InverseCurve inverseCurve(GainMode mode, float gain, float maxVal) {
    switch (mode) {
    case GainMode::None:
    case GainMode::Glow:
    // For None the integer table already holds plain codes, so no factor of maxVal is due either.
    case GainMode::GlowShineOnly: return InverseCurve{};
    case GainMode::Gamma: return inverseGammaCurve(gain, maxVal);
    case GainMode::Exp: return inverseExpCurve(gain, maxVal);
    }
    QUOBREL_ASSERT(false);
    return InverseCurve{};
}

// The row functions work lane by lane (a tail through a buffer of its own), so one value
// alone gets the same result as within its row.
void invertKeptNegatives(const InverseCurve& curve, float* row, int width) {
    // The sign bit also selects -0.0, which a test for less than zero would miss.
    for (int x = 0; x < width; ++x)
        if (std::signbit(row[x])) applyInverseCurve(curve, row + x, 1);
}

void applyInverseCurve(const InverseCurve& curve, float* row, int width) {
    switch (curve.form) {
    case InverseCurve::Form::Identity: break;
    case InverseCurve::Form::TwoThirdsPower: imaging::twoThirdsPowerRow(row, width); break;
    case InverseCurve::Form::SquareRoot: imaging::sqrtRow(row, width); break;
    case InverseCurve::Form::CubeRoot: imaging::cbrtRow(row, width); break;
    case InverseCurve::Form::Power: imaging::powRow(row, width, curve.exponent); break;
    case InverseCurve::Form::Log1p:
        imaging::raiseRow(row, width, smallestExpInverseValue);
        imaging::log1pRow(row, width);
        break;
    }
    // Completes the way back: with Exp, gain 10 and maxVal 255 the factor is 25.5, so 147.4 gives
    // ln(148.4) = 5 and then 127.5, half of white.
    imaging::multiplyRow(row, width, curve.factor);
}

}  // namespace quobrel
