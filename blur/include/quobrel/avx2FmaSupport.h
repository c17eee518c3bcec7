#pragma once
// Whether the AVX2+FMA code may run: the one decision behind the kernel family, the
// imaging primitives' math path and every test and benchmark that chooses or skips by
// the processor.
//
// The processor's CPUID bits are not enough. The 8-lane code uses the YMM registers,
// whose upper halves only an operating system that saves them on a context switch has
// switched on; where it has not (an old kernel, a virtual machine that hides the state),
// the first AVX instruction faults and takes the host application down. So the
// operating system is asked as well: OSXSAVE says it manages the extended state and that
// XGETBV exists, and XCR0 says which state it saves (SSE and AVX both needed).

#include <cstdint>

namespace quobrel {

// The two CPUID registers the decision reads, 0 where the processor lacks the leaf.
struct CpuidFeatureWords {
    std::uint32_t leaf1Ecx = 0;  // leaf 1, ECX
    std::uint32_t leaf7Ebx = 0;  // leaf 7 sub-leaf 0, EBX
};

namespace avx2FmaBits {
inline constexpr std::uint32_t fma = 1u << 12;      // leaf 1 ECX
inline constexpr std::uint32_t osxsave = 1u << 27;  // leaf 1 ECX: XGETBV exists, XCR0 is the OS's
inline constexpr std::uint32_t avx = 1u << 28;      // leaf 1 ECX
inline constexpr std::uint32_t avx2 = 1u << 5;      // leaf 7 EBX
inline constexpr std::uint64_t sseState = 1u << 1;  // XCR0: XMM registers saved
inline constexpr std::uint64_t avxState = 1u << 2;  // XCR0: upper halves of the YMM registers saved
}  // namespace avx2FmaBits

// The decision on given registers. XCR0 comes from `readXcr0` (returning its value),
// called only when every CPUID bit is present, OSXSAVE among them: without OSXSAVE the
// XGETBV instruction itself is undefined.
template <class ReadXcr0>
constexpr bool avx2FmaUsable(const CpuidFeatureWords& words, ReadXcr0&& readXcr0) {
    using namespace avx2FmaBits;
    constexpr std::uint32_t leaf1Needed = fma | osxsave | avx;
    if ((words.leaf1Ecx & leaf1Needed) != leaf1Needed || (words.leaf7Ebx & avx2) == 0) return false;
    constexpr std::uint64_t stateNeeded = sseState | avxState;
    return (static_cast<std::uint64_t>(readXcr0()) & stateNeeded) == stateNeeded;
}

// This processor's registers (CPUID, leaf 7 only where the highest leaf reaches it).
CpuidFeatureWords readCpuidFeatureWords();

// XCR0 through XGETBV. Only where OSXSAVE is set.
std::uint64_t readXcr0();

// The decision on this processor and operating system.
bool avx2FmaUsable();

}  // namespace quobrel
