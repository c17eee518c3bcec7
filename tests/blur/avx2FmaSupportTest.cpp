// The AVX2+FMA decision on given registers: every CPUID bit and both XCR0 state bits are
// needed, and XCR0 is not read where the processor does not say XGETBV exists.
#include "quobrel/avx2FmaSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quobrel {
namespace {

// Written out rather than taken from avx2FmaBits: the positions the processor manuals
// give, so that a wrong constant there cannot pass here.
constexpr std::uint32_t fmaBit = 1u << 12, osxsaveBit = 1u << 27, avxBit = 1u << 28;  // leaf 1 ECX
constexpr std::uint32_t avx2Bit = 1u << 5;                                            // leaf 7 EBX
constexpr std::uint64_t sseState = 0x2, avxState = 0x4;                               // XCR0
constexpr std::uint32_t allLeaf1 = fmaBit | osxsaveBit | avxBit;
// Unrelated bits set around them (SSE4.2, AES, BMI1, BMI2; x87 and AVX-512 state), so
// that the decision is seen to test the bits themselves, not whole registers.
constexpr std::uint32_t otherLeaf1 = (1u << 20) | (1u << 25);
constexpr std::uint32_t otherLeaf7 = (1u << 3) | (1u << 8);
constexpr std::uint64_t otherXcr0 = 0x1 | 0xe0;

struct Case {
    const char* name;
    std::uint32_t leaf1Ecx;
    std::uint32_t leaf7Ebx;
    std::uint64_t xcr0;
    bool usable;
    bool readsXcr0;
};

const Case cases[] = {
    {"everything present", allLeaf1, avx2Bit, sseState | avxState, true, true},
    {"with unrelated bits", allLeaf1 | otherLeaf1, avx2Bit | otherLeaf7, sseState | avxState | otherXcr0, true, true},
    {"no FMA", allLeaf1 & ~fmaBit, avx2Bit, sseState | avxState, false, false},
    {"no AVX", allLeaf1 & ~avxBit, avx2Bit, sseState | avxState, false, false},
    {"no AVX2", allLeaf1, 0, sseState | avxState, false, false},
    {"no OSXSAVE", allLeaf1 & ~osxsaveBit, avx2Bit, sseState | avxState, false, false},
    {"XCR0 only SSE state", allLeaf1, avx2Bit, sseState | otherXcr0, false, true},
    {"XCR0 only AVX state", allLeaf1, avx2Bit, avxState | otherXcr0, false, true},
    {"XCR0 no state", allLeaf1, avx2Bit, 0, false, true},
    {"no leaves", 0, 0, sseState | avxState, false, false},
};

TEST(Avx2FmaDecision, NeedsEveryCpuidBitAndTheOperatingSystemsYmmState) {
    for (const Case& c : cases) {
        int xcr0Reads = 0;
        const bool usable = avx2FmaUsable(CpuidFeatureWords{c.leaf1Ecx, c.leaf7Ebx}, [&] {
            ++xcr0Reads;
            return c.xcr0;
        });
        EXPECT_EQ(usable, c.usable) << c.name;
        EXPECT_EQ(xcr0Reads, c.readsXcr0 ? 1 : 0) << c.name;
    }
}

// On this machine: the reader of the real values against libgcc's own reading of them,
// which asks XCR0 as well, as the independent reference.
TEST(Avx2FmaDecision, OnThisMachineAgreesWithTheCompilersRuntime) {
    __builtin_cpu_init();
    EXPECT_EQ(avx2FmaUsable(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
    // And it is the decision on the registers read, XGETBV run only where OSXSAVE says it
    // exists (a fault would have ended the test).
    const CpuidFeatureWords words = readCpuidFeatureWords();
    bool read = false;
    const bool fed = avx2FmaUsable(words, [&] {
        read = true;
        return readXcr0();
    });
    EXPECT_EQ(avx2FmaUsable(), fed);
    if (read) {
        EXPECT_NE(words.leaf1Ecx & osxsaveBit, 0u);
    }
}

}  // namespace
}  // namespace quobrel
