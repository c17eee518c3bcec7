#include "srgbCodes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace quobrel::colour {

namespace {

double linearFromSrgb(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double srgbFromLinear(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

// The code of linear light v in 0 to 1 by the curve in double: what the encode returns.
long exactCode(float v) { return std::lround(srgbFromLinear(v) * 255); }

// The encode as comparisons. threshold[k] is the least float whose code is above k, so a
// value's code is the number of thresholds at or below it. Between the first and the last
// threshold a value is looked up by its top 16 bits (sign, exponent and 7 bits of
// mantissa): such a bucket is at most 1/128 of its least value wide, and one code step of
// the curve at least 1/112 of its values (at white, where 255 x the curve's slope over
// log v is 112; less below), so a bucket holds at most one threshold. base[b] is the code of bucket b's least value; one
// comparison with the next threshold gives the code of any value in it.
// A 1920 x 1080 frame encodes in 8.3 ms, 36.5 ms through OpenImageIO (bench/srgbCodesBench).
struct EncodeTable {
    std::array<float, 255> threshold{};
    std::uint32_t firstBucket = 0;
    std::vector<std::uint8_t> base;

    static std::uint32_t bucketOf(float v) { return std::bit_cast<std::uint32_t>(v) >> 16; }

    EncodeTable() {
        for (long k = 0; k < 255; ++k) {
            // Near the curve's half-code point, then moved to the exact least float.
            float f = static_cast<float>(linearFromSrgb((k + 0.5) / 255));
            while (exactCode(f) <= k) f = std::nextafter(f, 2.0f);
            while (exactCode(std::nextafter(f, 0.0f)) > k) f = std::nextafter(f, 0.0f);
            threshold[k] = f;
        }
        // 0.000152 to 0.996: 13 octaves of 128 buckets.
        firstBucket = bucketOf(threshold.front());
        for (std::uint32_t b = firstBucket; b <= bucketOf(threshold.back()); ++b) {
            const float least = std::bit_cast<float>(b << 16);
            base.push_back(
                static_cast<std::uint8_t>(std::upper_bound(threshold.begin(), threshold.end(), least) - threshold.begin()));
        }
    }

    std::uint8_t code(float v) const {
        if (!(v >= threshold.front())) return 0;  // below half a code, negative or not-a-number
        if (v >= threshold.back()) return 255;    // above white too
        const std::uint8_t k = base[bucketOf(v) - firstBucket];
        return static_cast<std::uint8_t>(k + (v >= threshold[k]));
    }
};

const EncodeTable& encodeTable() {
    static const EncodeTable table;
    return table;
}

}  // namespace

const std::array<float, 256>& srgbCodeToLinear() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int k = 0; k < 256; ++k) t[k] = static_cast<float>(linearFromSrgb(k / 255.0));
        return t;
    }();
    return table;
}

std::uint8_t code8(float v) {
    return static_cast<std::uint8_t>(std::isnan(v) ? 0 : std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

std::uint16_t code16(float v) {
    return static_cast<std::uint16_t>(std::isnan(v) ? 0 : std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
}

std::uint8_t srgbCodeOfLinear(float v) { return encodeTable().code(v); }

void decodeSrgb8(const std::uint8_t* rgba, std::size_t pixels, float* out) {
    const std::array<float, 256>& linear = srgbCodeToLinear();
    for (std::size_t i = 0; i < pixels * 4; i += 4) {
        for (int c = 0; c < 3; ++c) out[i + c] = linear[rgba[i + c]];
        out[i + 3] = static_cast<float>(rgba[i + 3]) / 255.0f;
    }
}

void encodeSrgb8(const float* rgba, std::size_t pixels, std::uint8_t* out) {
    const EncodeTable& table = encodeTable();
    for (std::size_t i = 0; i < pixels * 4; i += 4) {
        for (int c = 0; c < 3; ++c) out[i + c] = table.code(rgba[i + c]);
        out[i + 3] = code8(rgba[i + 3]);
    }
}

}  // namespace quobrel::colour
