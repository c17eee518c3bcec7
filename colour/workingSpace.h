#pragma once
// sRGB and linear light, for renders in a linear working space: the pixels decoded from
// sRGB to linear light before the effect and encoded back after it, as a host with a
// linear project hands an effect linear floats.
//
// Every conversion is OpenImageIO's, between the colour spaces of its configuration
// (without an OpenColorIO configuration, its built-in "sRGB" and "linear"), so the tool
// and the filter use the transfer function users get from OpenImageIO, not one of ours.
// Pixels are RGBA floats with straight alpha: only R, G and B are converted, alpha is
// never touched. Each pixel converts on its own: its result does not depend on where it
// lies in a buffer or on how many pixels convert together, so a crop of a converted image
// is the converted crop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quobrel::colour {

inline constexpr const char* srgbSpace = "sRGB";
inline constexpr const char* linearSpace = "linear";

// Whether OpenImageIO converts `name` to linear light (it knows the space).
bool knownSpace(std::string_view name);

// Whether `name` is linear light itself ("linear", "Linear", as EXR files say).
bool isLinear(std::string_view name);

// The colours of `pixels` RGBA floats, in place, from space `from` to space `to`.
// std::invalid_argument naming the space when OpenImageIO knows no such conversion.
void convertColours(float* rgba, std::size_t pixels, std::string_view from, std::string_view to);

// The linear light of each 8-bit sRGB code k: OpenImageIO's sRGB to linear of k / 255.
const std::array<float, 256>& srgbCodeToLinear();

// An encoded value as a code 0 to max: round(v x max) of v clipped to 0 to 1, and 0
// for not-a-number. Values above white become white.
std::uint8_t code8(float v);
std::uint16_t code16(float v);

// 8-bit sRGB RGBA to linear RGBA floats: the colours through srgbCodeToLinear, alpha
// a / 255. `out` holds 4 x pixels floats.
void decodeSrgb8(const std::uint8_t* rgba, std::size_t pixels, float* out);

// Linear RGBA floats to 8-bit sRGB RGBA: the colours converted to sRGB, then every
// channel, alpha included, through code8. `in` is not changed.
void encodeSrgb8(const float* rgba, std::size_t pixels, std::uint8_t* out);

}  // namespace quobrel::colour
