#include "output/inverseCurveThresholds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "imaging/imagingConversions.h"
#include "output/gainCurves.h"

namespace quobrel {
namespace {

constexpr std::int32_t infinityPattern = 0x7f800000;
// Bit patterns are handled as int32: the non-negative floats' patterns, infinity
// included, are 0 ... 0x7f800000, and a difference of two of them fits 64 bits.
// Batches through the row functions: small enough to stay in the first-level cache.
constexpr std::size_t batch = 2048;
// The first bracket's half-width [bit patterns], and its growth while it misses: the
// estimate in double precision lies within a few units of the threshold near 0 and some
// hundreds where ln(1 + y) is large (the logarithm's own rounding, magnified there).
constexpr std::int64_t firstHalfWidth = 8;
constexpr std::int64_t widthGrowth = 16;
// The farthest the Gamma tables' check reaches either side of a threshold [bit patterns]
// (orderedAroundThresholds): gains to about 1000.
constexpr std::int64_t largestReach = 1 << 12;

// The layout of a depth (inverseCurveCodes.h): a bucket's word holds the code above
// codeShift and, below it, a position within the segment, so segments span at most
// 2^codeShift bit patterns. 16 and 16 at 16 bits; at 8 bits the codes need 8 bits only,
// and wider segments keep the table small where the thresholds are far apart.
int segmentShiftOf(int maxVal) { return maxVal == 255 ? 20 : 16; }
int codeShiftOf(int maxVal) { return maxVal == 255 ? 24 : 16; }

int topCode(int maxVal) { return maxVal == 255 ? 255 : 65535; }

// The largest table of a depth [buckets]: the 16-bit tables need 1 to 2 buckets per code
// (there are 65535 thresholds), the 8-bit ones a few thousand at most; a table that would need more (none of the gains met so far) keeps the
// logarithm. Reserved, these are touched only as far as a table fills them.
std::size_t bucketCapacity(int maxVal) { return maxVal == 255 ? std::size_t{1} << 14 : std::size_t{1} << 18; }

// What a table of a depth reserves at its first build, for the largest table of the depth
// [elements]: the thresholds and the bisection's brackets and open codes a code each; the
// probes, two patterns per code or the Gamma check's neighbourhood; the segments and the
// buckets.
struct Reservations {
    std::size_t codes, probes, segments, buckets;
};
Reservations reservationsOf(int maxVal) {
    const std::size_t codes = static_cast<std::size_t>(topCode(maxVal));
    return {codes, std::max(2 * codes, static_cast<std::size_t>(2 * largestReach + 1)),
            (std::size_t{1} << 31 >> segmentShiftOf(maxVal)) + 2, bucketCapacity(maxVal)};
}

}  // namespace

std::size_t InverseCodeTable::reservedBytes(int maxVal) {
    const Reservations r = reservationsOf(maxVal);
    return sizeof(std::int32_t) * (4 * r.codes + 2 * r.probes + r.segments + r.buckets) + sizeof(float) * batch;
}

bool InverseCodeTable::prepare(float gain, int maxVal, GainMode mode) {
    if (mode != GainMode::Exp && mode != GainMode::Gamma) return false;
    const imaging::MathPath path = imaging::activeMathPath();
    if (built_ && std::bit_cast<std::uint32_t>(gain) == std::bit_cast<std::uint32_t>(gain_) && maxVal == maxVal_ &&
        mode == mode_ && path == path_) {
        return exact_;
    }
    // All at once, for the largest table: later builds reuse the storage.
    const Reservations r = reservationsOf(maxVal);
    thresholds_.reserve(r.codes);
    below_.reserve(r.codes);
    above_.reserve(r.codes);
    open_.reserve(r.codes);
    probes_.reserve(r.probes);
    probeCodes_.reserve(r.probes);
    values_.reserve(batch);
    segments_.reserve(r.segments);
    buckets_.reserve(r.buckets);
    built_ = false;
    gain_ = gain;
    maxVal_ = maxVal;
    mode_ = mode;
    path_ = path;
    exact_ = findThresholds() && (mode != GainMode::Gamma || orderedAroundThresholds()) && fillBuckets();
    built_ = true;
    return exact_;
}

InverseCurveCodes InverseCodeTable::codes() const {
    return InverseCurveCodes{segments_.data(),
                             buckets_.data(),
                             lowest_,
                             highest_,
                             segmentShiftOf(maxVal_),
                             codeShiftOf(maxVal_),
                             inverseCurve(mode_, gain_, static_cast<float>(maxVal_)).factor,
                             mode_ == GainMode::Exp && maxVal_ == 255 ? 255 : 0,
                             maxVal_ == 255 ? thresholds_.data() : nullptr,
                             mode_ == GainMode::Gamma ? 1 : 0};
}

// Today's codes of `count` bit patterns: the inverse curve as the output stage applies
// it, then the rounding of the result's writer.
void InverseCodeTable::evaluate(const std::int32_t* patterns, std::size_t count, std::int32_t* codes) {
    const InverseCurve curve = inverseCurve(mode_, gain_, static_cast<float>(maxVal_));
    values_.resize(batch);
    std::uint8_t bytes[batch];
    std::uint16_t words[batch];
    for (std::size_t start = 0; start < count; start += batch) {
        const int n = static_cast<int>(std::min(batch, count - start));
        for (int k = 0; k < n; ++k) values_[k] = std::bit_cast<float>(patterns[start + k]);
        applyInverseCurve(curve, values_.data(), n);
        if (maxVal_ == 255) {
            imaging::roundAndSaturate(values_.data(), 0, bytes, 0, n, 1);
            for (int k = 0; k < n; ++k) codes[start + k] = bytes[k];
        } else {
            imaging::roundAndSaturate(values_.data(), 0, words, 0, n, 1);
            for (int k = 0; k < n; ++k) codes[start + k] = words[k];
        }
    }
}

// Where the thresholds lie, near enough for the brackets below: the half-codes through
// the exact inverse, in double precision.
void InverseCodeTable::estimateThresholds() {
    const std::size_t codes = thresholds_.size();
    auto store = [&](std::size_t c, double estimate) {
        const float y = static_cast<float>(estimate);  // infinity beyond the floats
        thresholds_[c] = std::clamp(std::bit_cast<std::int32_t>(y), std::int32_t{0}, infinityPattern);
    };
    if (mode_ == GainMode::Gamma) {
        // t_c ~ ((c - 1/2) / maxVal)^gain.
        for (std::size_t c = 0; c < codes; ++c)
            store(c, std::pow((static_cast<double>(c) + 0.5) / maxVal_, static_cast<double>(gain_)));
        return;
    }
    // Exp: t_c ~ expm1((c - 1/2) / factor), stepped by expm1(a + d) = expm1(a) (1 +
    // expm1(d)) + expm1(d): one libm call for all codes.
    const double factor = inverseExpCurve(gain_, static_cast<float>(maxVal_)).factor;
    const double step = std::expm1(1.0 / factor);
    double estimate = std::expm1(0.5 / factor);
    for (std::size_t c = 0; c < codes; ++c) {
        store(c, estimate);
        estimate = estimate * (1.0 + step) + step;
    }
}

bool InverseCodeTable::findThresholds() {
    const int top = topCode(maxVal_);
    const std::size_t codes = static_cast<std::size_t>(top);
    // The ends of every bracket: code 0 at y = 0 and the top code at infinity.
    const std::int32_t ends[2] = {0, infinityPattern};
    std::int32_t endCodes[2];
    evaluate(ends, 2, endCodes);
    if (endCodes[0] != 0 || endCodes[1] != top) return false;

    thresholds_.resize(codes);
    estimateThresholds();

    // Brackets: code(below) < c <= code(above), widened around the estimate until true.
    below_.resize(codes);
    above_.resize(codes);
    open_.resize(codes);
    for (std::size_t c = 0; c < codes; ++c) open_[c] = static_cast<std::int32_t>(c);
    for (std::int64_t halfWidth = firstHalfWidth; !open_.empty(); halfWidth *= widthGrowth) {
        if (halfWidth > 2 * std::int64_t{infinityPattern}) return false;  // unreachable: the ends bracket all
        const std::size_t n = open_.size();
        probes_.resize(2 * n);
        probeCodes_.resize(2 * n);
        for (std::size_t k = 0; k < n; ++k) {
            const std::int64_t e = thresholds_[open_[k]];
            probes_[k] = static_cast<std::int32_t>(std::max<std::int64_t>(e - halfWidth, 0));
            probes_[n + k] = static_cast<std::int32_t>(std::min<std::int64_t>(e + halfWidth, infinityPattern));
        }
        evaluate(probes_.data(), 2 * n, probeCodes_.data());
        std::size_t kept = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::int32_t c = open_[k] + 1;
            below_[open_[k]] = probes_[k];
            above_[open_[k]] = probes_[n + k];
            if (!(probeCodes_[k] < c && probeCodes_[n + k] >= c)) open_[kept++] = open_[k];
        }
        open_.resize(kept);
    }

    // Bisection of every bracket at once, one batch of midpoints per step.
    open_.clear();
    for (std::size_t c = 0; c < codes; ++c)
        if (above_[c] - below_[c] > 1) open_.push_back(static_cast<std::int32_t>(c));
    while (!open_.empty()) {
        const std::size_t n = open_.size();
        probes_.resize(n);
        probeCodes_.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            const std::int32_t c = open_[k];
            probes_[k] = below_[c] + (above_[c] - below_[c]) / 2;
        }
        evaluate(probes_.data(), n, probeCodes_.data());
        std::size_t kept = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::int32_t c = open_[k];
            (probeCodes_[k] >= c + 1 ? above_[c] : below_[c]) = probes_[k];
            if (above_[c] - below_[c] > 1) open_[kept++] = c;
        }
        open_.resize(kept);
    }
    for (std::size_t c = 0; c < codes; ++c) thresholds_[c] = above_[c];
    // In order, as a result that never decreases must give them.
    return std::is_sorted(thresholds_.begin(), thresholds_.end());
}

// Gamma's power row is within one unit in the last place of the exact power (SLEEF's
// bound), and the multiply by maxVal adds half a unit; the exact result never decreases.
// So the row's codes can only stray from the exact ones' order where the exact product
// lies within two units of a half-code. A bit pattern of y moves y^p by p units in the
// last place, p = 1 / gain, give or take a factor of two between binades: that is within
// 4 / p patterns of the threshold. The bisection sees only its own probes, so here every
// pattern that near each threshold is checked to give a code below it under it and at
// least its code from it on; a table that fails is refused (SSE2's power at gain 50 and
// 16 bits does), and so is one whose reach would exceed `largestReach`. Where all pass,
// the codes are today's for every float.
bool InverseCodeTable::orderedAroundThresholds() {
    const double reachNeeded = std::ceil(4.0 * static_cast<double>(gain_)) + 4.0;
    if (!(reachNeeded <= static_cast<double>(largestReach))) return false;
    const std::int64_t reach = static_cast<std::int64_t>(reachNeeded);
    for (std::size_t c = 0; c < thresholds_.size(); ++c) {
        const std::int64_t t = thresholds_[c];
        const std::int64_t from = std::max<std::int64_t>(t - reach, 0),
                           to = std::min<std::int64_t>(t + reach, infinityPattern + std::int64_t{1});
        probes_.resize(static_cast<std::size_t>(to - from));
        probeCodes_.resize(probes_.size());
        for (std::int64_t u = from; u < to; ++u)
            probes_[static_cast<std::size_t>(u - from)] = static_cast<std::int32_t>(u);
        evaluate(probes_.data(), probes_.size(), probeCodes_.data());
        const std::int32_t code = static_cast<std::int32_t>(c) + 1;
        for (std::int64_t u = from; u < to; ++u)
            if ((probeCodes_[static_cast<std::size_t>(u - from)] >= code) != (u >= t)) return false;
    }
    return true;
}

bool InverseCodeTable::fillBuckets() {
    const std::vector<std::int32_t>& t = thresholds_;
    const int S = segmentShiftOf(maxVal_), codeShift = codeShiftOf(maxVal_);
    const std::int64_t segmentSize = std::int64_t{1} << S;
    const std::int64_t noThreshold = (std::int64_t{1} << codeShift) - 1;
    const std::size_t count = t.size();
    highest_ = t.back();
    // Segments end where the last threshold lies, so that it starts a segment of its own:
    // at and above it everything is the top code, infinity's thresholds included.
    const std::int64_t span = std::int64_t{highest_} - (std::int64_t{t.front()} - 1);
    const std::int64_t m = (span + segmentSize - 1) >> S;
    lowest_ = static_cast<std::int32_t>(highest_ - m * segmentSize);
    segments_.clear();
    buckets_.clear();
    const std::size_t capacity = bucketCapacity(maxVal_);
    std::size_t k = 0;  // the first threshold at or past the segment's start
    for (std::int64_t j = 0; j < m; ++j) {
        const std::int64_t s0 = lowest_ + j * segmentSize, s1 = s0 + segmentSize;
        std::size_t end = k;
        while (end < count && t[end] < s1) ++end;
        // The widest buckets with at most one threshold inside (one at a bucket's start is
        // in its code already); single bit patterns always qualify.
        int shift = S;
        for (; shift > 0; --shift) {
            const std::int64_t inner = (std::int64_t{1} << shift) - 1;
            bool fits = true;
            for (std::size_t a = k + 1; a < end && fits; ++a) {
                const std::int64_t p = t[a - 1] - s0, q = t[a] - s0;
                fits = !((p & inner) != 0 && (q & inner) != 0 && (p >> shift) == (q >> shift));
            }
            if (fits) break;
        }
        const std::int64_t buckets = std::int64_t{1} << (S - shift);
        if (buckets_.size() + static_cast<std::size_t>(buckets) + 1 > capacity) return false;
        segments_.push_back(static_cast<std::int32_t>(buckets_.size() << 5) | shift);
        std::size_t p = k;  // thresholds at or below the bucket's start
        for (std::int64_t b = 0; b < buckets; ++b) {
            const std::int64_t start = s0 + (b << shift), next = start + (std::int64_t{1} << shift);
            while (p < end && t[p] <= start) ++p;
            const std::int64_t inside = p < end && t[p] < next ? t[p] - s0 - 1 : noThreshold;
            buckets_.push_back(static_cast<std::int32_t>((static_cast<std::uint32_t>(p) << codeShift) | inside));
        }
        k = end;
    }
    // The last segment: the top code from `highest` on.
    segments_.push_back(static_cast<std::int32_t>(buckets_.size() << 5) | S);
    buckets_.push_back(static_cast<std::int32_t>((static_cast<std::uint32_t>(count) << codeShift) | noThreshold));
    return true;
}

}  // namespace quobrel
