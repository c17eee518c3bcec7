#pragma once
// How often the entry points of the AVX2+FMA kernel family have run in this process: one
// relaxed counter each, bumped once per call (a few per plane and band of a render).
// The tests' proof that the AVX2+FMA instances run the 8-lane kernels and that the
// baseline instances do not.

#include <cstdint>

namespace quobrel {

struct Avx2KernelCalls {
    std::uint64_t blur = 0;     // hexagonBlurAvx2
    std::uint64_t squeeze = 0;  // squeezeRowsAvx2 and squeezeRowOfPlanesAvx2
    std::uint64_t stretch = 0;  // stretchRowsAvx2 and stretchRowsIntoAvx2
    std::uint64_t output = 0;   // outputStageAvx2
};

Avx2KernelCalls avx2KernelCalls();

}  // namespace quobrel
