#include "pipeline/sumPrecisionChoice.h"

namespace quobrel {

// Measured by tests/tools/sumPrecisionSweep on 1920 x 1080 frames, radius 20.3, 40 lights
// over codes 20 to 29 (Glow over codes 0 to 2): single sums stay within a code at 8 bits up to e^8 (Glow; Exp up to e^12)
// and at 16 bits up to e^4 (Glow; Exp up to e^7), and within 2.5e-5 in float up to e^7.
float largestSingleSumValue(float maxVal) {
    if (maxVal == 255.0f) return 8192.0f;
    if (maxVal == 32768.0f) return 128.0f;
    return 1024.0f;
}

int largestSingleSumRadius(float maxVal) {
    if (maxVal == 255.0f) return 512;
    if (maxVal == 32768.0f) return 24;
    return 1;
}

SumChoice sumChoiceFor(float largestValue, float maxVal, int R, SumPolicy policy) {
    // Lights too bright for single sums (NaN counts as small).
    const bool bright = largestValue > largestSingleSumValue(maxVal);
    SumPrecision sums = SumPrecision::Double;
    switch (policy) {
        case SumPolicy::AlwaysSingle: sums = SumPrecision::Single; break;
        case SumPolicy::AlwaysDouble: break;
        case SumPolicy::ByRange:
            if (R <= largestSingleSumRadius(maxVal) && !bright) sums = SumPrecision::Single;
            break;
    }
    return {sums, sums == SumPrecision::Double && bright};
}

}  // namespace quobrel
