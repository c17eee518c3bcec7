// A thousand renders of changing sizes, depths and settings through the emulator, then
// the same thousand again: once the blur's buffers have met the largest frame, the
// process's memory stays where it is. A handle, parameter, output world or buffer kept
// per render would show as growth; the emulator's ledger catches those the module
// forgets to give back to the host, the memory measures those it keeps for itself.
#include <gtest/gtest.h>

#include <cstdio>

#include "emulator.h"
#include "support/addressSanitizer.h"
#include "support/allocationFaults.h"
#include "support/moduleHarness.h"
#include "support/processMemory.h"

#ifdef QUOBREL_ASAN
// AddressSanitizer keeps freed memory in a quarantine (256 MB by default) before reusing
// it, so the resident size of a process that frees as much as this one grows until the
// quarantine is full. A small quarantine fills during the first thousand renders, and
// the resident size can settle; ASAN_OPTIONS still adds to these.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }
#endif

namespace {

using namespace quobrel::emulator;
using quobrel::moduletest::randomFrame;
using quobrel::moduletest::shippedEmulator;

struct SoakRender {
    cv::Size size;
    int depth;
    bool opaque;
    unsigned seed;
    RenderRequest request;
};

// The same renders every time: sizes from 1 x 1 to 64 x 48, every host, depth, edge,
// gain type and shape, radii up to 12, full and half resolution, and frames that are
// opaque or not (smart render picks the opaque blur instances for the former).
std::vector<SoakRender> soakSequence(int renders) {
    std::vector<SoakRender> sequence;
    cv::RNG rng(2024);
    for (int i = 0; i < renders; ++i) {
        SoakRender s;
        const Host hosts[] = {Host::AfterEffects, Host::AfterEffectsLegacy, Host::PremierePro};
        s.request.host = hosts[i % 3];
        const int depths[] = {CV_8U, CV_16U, CV_32F};
        s.depth = depths[rng.uniform(0, s.request.host == Host::AfterEffectsLegacy ? 2 : 3)];
        s.size = {rng.uniform(1, 65), rng.uniform(1, 49)};
        s.opaque = rng.uniform(0, 2) == 0;
        s.seed = static_cast<unsigned>(i);
        s.request.params = {rng.uniform(0, 49) / 4.0, rng.uniform(1, 5), rng.uniform(0, 21) / 4.0, rng.uniform(1, 7),
                            rng.uniform(1, 3)};
        if (rng.uniform(0, 4) == 0) s.request.downsample = {1, 2};
        s.request.behaviour.bottomUp = rng.uniform(0, 2) == 0;
        sequence.push_back(s);
    }
    return sequence;
}

void renderAll(Emulator& emulator, const std::vector<SoakRender>& sequence) {
    for (const SoakRender& s : sequence) {
        const cv::Mat input = randomFrame(s.size, s.depth, channelOrder(s.request.host), s.opaque, s.seed);
        const RenderResult result = emulator.render(input, s.request);
        ASSERT_EQ(result.error, PF_Err_NONE) << result.message;
        ASSERT_FALSE(result.image.empty());
        ASSERT_TRUE(result.guardsIntact);
        ASSERT_TRUE(result.ledger.clean()) << result.ledger.describe();
    }
}

TEST(Soak, MemorySettlesOnceTheBuffersHaveGrown) {
    const std::vector<SoakRender> sequence = soakSequence(1000);
    ASSERT_NO_FATAL_FAILURE(renderAll(shippedEmulator(), sequence));  // the buffers grow to the largest frame
    const std::size_t heapSettled = quobrel::testsupport::heapBytesInUse(), residentSettled = quobrel::testsupport::residentBytes();
    ASSERT_NO_FATAL_FAILURE(renderAll(shippedEmulator(), sequence));
    const std::size_t heapAfter = quobrel::testsupport::heapBytesInUse(), residentAfter = quobrel::testsupport::residentBytes();
    std::printf("heap in use %.1f MB, then %.1f MB; resident %.1f MB, then %.1f MB\n", heapSettled / 1e6,
                heapAfter / 1e6, residentSettled / 1e6, residentAfter / 1e6);
    // The host's pool of output worlds changes its make-up from render to render (a few
    // hundred kilobytes); a leak of a kilobyte per render would be a megabyte.
    EXPECT_LT(static_cast<double>(heapAfter), heapSettled + 1e6);
    // Freed memory goes back to the system or stays mapped for reuse as malloc sees fit:
    // the resident size may wander by a few megabytes, no more.
    EXPECT_LT(static_cast<double>(residentAfter), residentSettled + 8e6);
}

// Renders through the module that counts its blur allocations: the second time round
// they make none.
TEST(Soak, TheBuffersStopGrowingAtTheLargestFrame) {
    Emulator emulator(QUOBREL_ALLOCATION_FAULTS_MODULE);
    const quobrel::testsupport::AllocationFaults allocations =
        quobrel::testsupport::allocationFaults(QUOBREL_ALLOCATION_FAULTS_MODULE);
    const std::vector<SoakRender> sequence = soakSequence(300);
    ASSERT_NO_FATAL_FAILURE(renderAll(emulator, sequence));
    const long made = allocations.made();
    EXPECT_GT(made, 0);
    ASSERT_NO_FATAL_FAILURE(renderAll(emulator, sequence));
    EXPECT_EQ(allocations.made(), made);
}

}  // namespace
