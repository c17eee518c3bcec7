/*
 * Chooses single or double precision for sums from a process-wide policy or, under ByRange, from
 * the largest value against a limit that depends on maxVal.
 */
#include "sumPrecision.h"

#include <atomic>

namespace quobrel {

namespace {
std::atomic<SumPolicy> currentPolicy{SumPolicy::ByRange};
}

float largestSingleSumValue(float maxVal) {
    if (maxVal == 255.0f) return 32768.0f;
    if (maxVal == 32768.0f) return 256.0f;
    return 512.0f;
}

void setSumPolicy(SumPolicy policy) { currentPolicy.store(policy, std::memory_order_relaxed); }
SumPolicy sumPolicy() { return currentPolicy.load(std::memory_order_relaxed); }

SumPrecision sumPrecisionFor(float largestValue, float maxVal) {
    switch (sumPolicy()) {
        case SumPolicy::AlwaysSingle: return SumPrecision::Single;
        case SumPolicy::AlwaysDouble: return SumPrecision::Double;
        case SumPolicy::ByRange: break;
    }
    // A value equal to the limit stays single: with maxVal 255, 32768 gives Single and anything
    // larger Double.
    return largestValue > largestSingleSumValue(maxVal) ? SumPrecision::Double : SumPrecision::Single;
}

}  // namespace quobrel
