#pragma once
// 8-bit sRGB codes and linear light, from the sRGB transfer function itself (IEC 61966-2-1:
// v / 12.92 up to 0.04045, ((v + 0.055) / 1.055)^2.4 above) evaluated in double precision,
// with no image library behind it. The frei0r filter links this and nothing else of the
// colour code, and the tool's 8-bit sRGB files go through the same functions, so that the
// two decode and encode 8-bit frames alike and their linear renders agree exactly.
//
// Pixels are RGBA with straight alpha: only R, G and B are decoded and encoded, alpha is
// scaled and rounded. Each pixel converts on its own, so a crop of a converted image is
// the converted crop.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quobrel::colour {

// The linear light of each 8-bit sRGB code k: the curve at k / 255, rounded once from
// double to the nearest float.
const std::array<float, 256>& srgbCodeToLinear();

// An encoded value as a code 0 to max: round(v x max) of v clipped to 0 to 1, and 0
// for not-a-number. Values above white become white.
std::uint8_t code8(float v);
std::uint16_t code16(float v);

// The 8-bit sRGB code nearest to linear light `v`: round(255 x curve(v)), the curve's
// inverse in double precision, for v clipped to 0 to 1; 0 for not-a-number.
std::uint8_t srgbCodeOfLinear(float v);

// 8-bit sRGB RGBA to linear RGBA floats: the colours through srgbCodeToLinear, alpha
// a / 255. `out` holds 4 x pixels floats.
void decodeSrgb8(const std::uint8_t* rgba, std::size_t pixels, float* out);

// Linear RGBA floats to 8-bit sRGB RGBA: the colours through srgbCodeOfLinear, alpha
// through code8. `rgba` is not changed.
void encodeSrgb8(const float* rgba, std::size_t pixels, std::uint8_t* out);

}  // namespace quobrel::colour
