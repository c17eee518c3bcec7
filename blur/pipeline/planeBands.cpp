/*
 * Splits a range of result rows into bands and finds the source rows for each. The constructor
 * fixes the height and count once, from the limit bandRowsFor sets; band(k) then works out a band
 * by arithmetic alone. Neighbouring bands' result rows meet without overlapping.
 */
#include "pipeline/planeBands.h"

#include <algorithm>
#include <limits>

namespace quobrel {

// At H = 10 the reach is 12: single sums get 8 x 12 = 96 rows, double sums 3 x 12 = 36.
int bandRowsFor(int H, SumPrecision sums) {
    const long long reach = static_cast<long long>(H) + 2;
    const bool shortDoubleBands = sums == SumPrecision::Double && H <= largestShortBandRadius;
    const long long multiple =
        shortDoubleBands ? doubleSumBandReachMultiple
                         : std::clamp<long long>(reach + 1, bandReachMultipleMin, bandReachMultipleMax);
    return static_cast<int>(std::min<long long>(multiple * reach, std::numeric_limits<int>::max()));
}

PlaneBands::PlaneBands(int planeRows, int H, bool expand, int resultBegin, int resultEnd, BandPolicy policy,
                       SumPrecision sums)
    : planeRows_(planeRows),
      reach_(H + 2),
      shift_(expand ? H : 0),
      resultBegin_(resultBegin),
      resultEnd_(std::max(resultBegin, resultEnd)) {
    const int rows = resultEnd_ - resultBegin_;
    if (rows <= 0) {
        bandRows_ = 1;
        count_ = 0;
        return;
    }
    if (policy == BandPolicy::WholePlanes) {
        divide(1);
        return;
    }
    // The cap at rows keeps the rounding sum below under twice rows, even where bandRowsFor
    // returns the largest int.
    const int tallest = std::min(bandRowsFor(H, sums), rows);
    divide((rows + tallest - 1) / tallest);
}

// `count` bands of even height (fewer where whole rows would leave the last one empty).
void PlaneBands::divide(int count) {
    // Both divisions round up: 9 rows in 4 bands give height 3, which 3 bands cover.
    const int rows = resultEnd_ - resultBegin_;
    bandRows_ = (rows + count - 1) / count;
    count_ = (rows + bandRows_ - 1) / bandRows_;
}

PlaneBand PlaneBands::band(int k) const {
    PlaneBand b;
    b.resultBegin = resultBegin_ + k * bandRows_;
    b.resultEnd = std::min(b.resultBegin + bandRows_, resultEnd_);
    // Result row r is centred on plane row r - shift and reaches `reach` rows either way.
    b.sourceBegin = std::clamp(b.resultBegin - shift_ - reach_, 0, planeRows_);
    // With H = 10 and expand, result rows [36, 72) need source rows [14, 74), cut to the plane.
    b.sourceEnd = std::clamp(b.resultEnd - shift_ + reach_, 0, planeRows_);
    return b;
}

}  // namespace quobrel
