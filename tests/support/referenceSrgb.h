#pragma once
// The sRGB transfer function (IEC 61966-2-1) evaluated in long double, the reference of the
// tests of 8-bit sRGB codes: the definition written out, not the code under test (which
// evaluates it in double and encodes through a table of thresholds).

#include <algorithm>
#include <cmath>

namespace quobrel::testsupport {

inline long double linearFromSrgb(long double v) {
    return v <= 0.04045L ? v / 12.92L : std::pow((v + 0.055L) / 1.055L, 2.4L);
}

inline long double srgbFromLinear(long double v) {
    return v <= 0.0031308L ? v * 12.92L : 1.055L * std::pow(v, 1 / 2.4L) - 0.055L;
}

// The linear light of 8-bit sRGB code k as the nearest float.
inline float linearOfSrgbCode(int k) { return static_cast<float>(linearFromSrgb(k / 255.0L)); }

// The nearest 8-bit sRGB code of linear light v clipped to 0 to 1; 0 for not-a-number.
inline int srgbCodeOf(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::lround(srgbFromLinear(std::clamp<long double>(v, 0, 1)) * 255));
}

// The code of an alpha or an encoded value v: v x 255 clipped and rounded; 0 for
// not-a-number.
inline int rounded8(float v) { return std::isnan(v) ? 0 : static_cast<int>(std::lround(std::clamp<double>(v, 0, 1) * 255)); }

}  // namespace quobrel::testsupport
