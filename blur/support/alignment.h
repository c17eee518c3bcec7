#pragma once
// Row and block sizes rounded to the 64 bytes on which every working row starts (a cache
// line, and a whole number of 8-float vectors).

#include <cstddef>

namespace quobrel {

constexpr std::size_t roundUpTo64(std::size_t bytes) { return (bytes + 63) & ~std::size_t{63}; }

}  // namespace quobrel
