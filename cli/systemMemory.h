#pragma once
// The memory a render may count on, and how a message states an amount: what the tool,
// the Python module and the frei0r filter ask before they allocate for a render, so that
// a render too large is refused in the same words by every face instead of failing deep
// in an allocation or being ended by the kernel.

#include <cstdint>
#include <optional>
#include <string>

namespace quobrel::cli {

// What the system says it can give without swapping (MemAvailable in /proc/meminfo);
// none where it does not say. A container's own limit is not read.
std::optional<std::uint64_t> availableMemory();

// "450 MB", "3.2 GB", "400 GB": decimal units, two significant figures or more.
std::string memoryText(std::uint64_t bytes);

// "W x H pixels; rendering it needs about N of memory and this machine has M available;
// crop or scale the image down first": the words of every face's refusal, after its
// name for the image ("INPUT shot.exr: is", "image: is").
std::string tooLargeText(std::int64_t width, std::int64_t height, std::uint64_t needed, std::uint64_t available);

// A sum of byte counts that saturates instead of wrapping: sides up to 2^31 multiplied by
// the bytes of a pixel overflow 64 bits.
std::uint64_t saturatedBytes(double bytes);

}  // namespace quobrel::cli
