#pragma once
// How often a kernel family's operations have run in this process: one relaxed counter
// each, bumped once per call of a whole operation (a few per plane and band of a
// render). The tests' proof that an instance runs the kernels of its own family and no
// other.

#include <atomic>
#include <cstdint>

namespace quobrel {

struct KernelCallCounts {
    std::uint64_t blur = 0;     // hexagonal passes
    std::uint64_t squeeze = 0;  // squeezes, whole planes or rows of planes
    std::uint64_t stretch = 0;  // stretches, in place or into other rows
    std::uint64_t output = 0;   // output stages
};

struct KernelCallCounters {
    std::atomic<std::uint64_t> blur{0}, squeeze{0}, stretch{0}, output{0};

    KernelCallCounts read() const {
        return {blur.load(std::memory_order_relaxed), squeeze.load(std::memory_order_relaxed),
                stretch.load(std::memory_order_relaxed), output.load(std::memory_order_relaxed)};
    }
};

inline void countCall(std::atomic<std::uint64_t>& calls) { calls.fetch_add(1, std::memory_order_relaxed); }

}  // namespace quobrel
