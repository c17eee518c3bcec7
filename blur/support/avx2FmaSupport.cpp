#include "quobrel/avx2FmaSupport.h"

#include <cpuid.h>

namespace quobrel {

CpuidFeatureWords readCpuidFeatureWords() {
    CpuidFeatureWords words;
    unsigned a = 0, b = 0, c = 0, d = 0;
    const unsigned highestLeaf = __get_cpuid_max(0, nullptr);
    if (highestLeaf >= 1) {
        __cpuid_count(1, 0, a, b, c, d);
        words.leaf1Ecx = c;
    }
    if (highestLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        words.leaf7Ebx = b;
    }
    return words;
}

std::uint64_t readXcr0() {
    // The instruction rather than _xgetbv: the intrinsic needs the unit built for XSAVE,
    // and this one must run on any x86-64 processor.
    std::uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

bool avx2FmaUsable() { return avx2FmaUsable(readCpuidFeatureWords(), readXcr0); }

}  // namespace quobrel
