#pragma once
// sRGB and linear light, for renders in a linear working space: the pixels decoded from
// sRGB to linear light before the effect and encoded back after it, as a host with a
// linear project hands an effect linear floats.
//
// These conversions are OpenImageIO's, between the colour spaces of its configuration
// (without an OpenColorIO configuration, its built-in "sRGB" and "linear"), for the tool's
// files of any colour space and depth. 8-bit sRGB codes (the frei0r filter's frames, the
// tool's 8-bit sRGB files) are decoded and encoded by srgbCodes.h instead, which needs no
// image library.
// Pixels are RGBA floats with straight alpha: only R, G and B are converted, alpha is
// never touched. Each pixel converts on its own: its result does not depend on where it
// lies in a buffer or on how many pixels convert together, so a crop of a converted image
// is the converted crop.

#include <cstddef>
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

}  // namespace quobrel::colour
