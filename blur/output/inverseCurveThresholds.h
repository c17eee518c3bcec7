#pragma once
// The table behind the lookup of the Exp and Gamma inverses (inverseCurveCodes.h), built
// from today's computation itself: the active math path's log1pRow or power row, the
// multiply by the curve's factor (applyInverseCurve) and the rounding to codes of the
// output (imaging::roundAndSaturate, the rounding roundAndInterleave does). A threshold is
// found by bisection over bit patterns with those very row functions, so the lookup
// reproduces their codes wherever their result does not decrease as y grows.
//
// Monotonicity is what the bisection cannot see. The build checks what it can (code 0
// at y = 0, the top code at infinity, thresholds in order, at most one in each bucket's
// interior) and refuses otherwise, and the caller then keeps the curve. That log1pRow
// never decreases was checked over every float of both math paths (not in the suite: it
// takes minutes), and so the Exp codes never do, whatever the gain. Gamma's power changes
// with its exponent, so no such check covers it: there the build checks every bit
// pattern near each threshold instead, as far as the power's error bound lets a code
// stray (orderedAroundThresholds), and refuses a table where one does.
//
// One table per instance, rebuilt only when the curve, the gain, the depth or the math path
// changes. Its storage is reserved at the first build for the largest table of the
// depth, so later builds allocate nothing. Not thread-safe: built before the render's
// parallel region, only read inside it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "output/inverseCurveCodes.h"
#include "quobrel/gainMode.h"
#include "quobrel/mathPath.h"

namespace quobrel {

class InverseCodeTable {
public:
    // Makes the table of `mode` (Exp or Gamma) with `gain` at maxVal 255 or 32768 for the
    // active math path, unless it holds that one already. Returns whether the lookup is
    // exact; when not (and for other modes), the caller applies the curve.
    bool prepare(float gain, int maxVal, GainMode mode = GainMode::Exp);

    // The bytes a table of maxVal 255 or 32768 reserves at its first prepare() (its
    // storage never grows past them).
    static std::size_t reservedBytes(int maxVal);

    InverseCurveCodes codes() const;

    // t_c for codes c = 1 ... top (thresholds()[c - 1]): the smallest bit pattern of a
    // non-negative float that gives code c or more; 0x7f800000 (infinity) where no
    // finite value does. Empty before the first successful prepare().
    const std::vector<std::int32_t>& thresholds() const { return thresholds_; }

private:
    void estimateThresholds();
    bool findThresholds();
    bool orderedAroundThresholds();
    bool fillBuckets();
    void evaluate(const std::int32_t* patterns, std::size_t count, std::int32_t* codes);

    float gain_ = 0.0f;
    int maxVal_ = 0;
    GainMode mode_ = GainMode::Exp;
    imaging::MathPath path_ = imaging::MathPath::Sse2;
    bool built_ = false;  // gain_, maxVal_, path_ describe the contents
    bool exact_ = false;  // and the lookup is exact for them
    std::vector<std::int32_t> thresholds_;
    std::vector<std::int32_t> segments_;
    std::vector<std::int32_t> buckets_;
    std::int32_t lowest_ = 0, highest_ = 0;
    // The bisection's scratch: a bracket per code, the codes still open, one batch.
    std::vector<std::int32_t> below_, above_, open_, probes_, probeCodes_;
    std::vector<float> values_;
};

}  // namespace quobrel
