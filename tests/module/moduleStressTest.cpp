// Renders requested from several threads at once through the entry point, each against
// the same render done alone. Premiere Pro's renders run one at a time under the
// module's lock, After Effects' one at a time per blur instance (channel order, depth,
// opacity), so renders of different instances overlap: none may see another's buffers,
// parameters or output. The number of threads is fixed, whatever the machine.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "emulator.h"
#include "support/moduleHarness.h"

namespace {

using namespace quobrel::emulator;
using quobrel::moduletest::emulatorFor;
using quobrel::moduletest::firstDifference;
using quobrel::moduletest::ModuleUnderTest;
using quobrel::moduletest::modulesUnderTest;
using quobrel::moduletest::randomFrame;

constexpr int renderingThreads = 6;
constexpr int passes = 2;

struct Job {
    cv::Mat input;
    RenderRequest request;
    std::string what;
};

// Every host and depth at a few sizes, the settings turning over so that every edge,
// gain type and shape, the host copy, half resolution and bottom-up frames all occur.
std::vector<Job> jobs() {
    const struct {
        Host host;
        std::vector<int> depths;
    } hosts[] = {
        {Host::AfterEffects, {CV_8U, CV_16U, CV_32F}},
        {Host::AfterEffectsLegacy, {CV_8U, CV_16U}},
        {Host::PremierePro, {CV_8U, CV_16U, CV_32F}},
    };
    const cv::Size sizes[] = {{17, 11}, {64, 40}, {33, 57}, {90, 61}, {1, 1}};
    const EffectParams settings[] = {
        {3.5, 1, 2.5, 1, 2}, {12, 2, 2.0, 2, 1}, {0, 1, 2.5, 3, 2}, {25, 4, 2.5, 4, 2},
        {7, 3, 1.0, 5, 1},   {9, 1, 3.0, 6, 2},  {18, 2, 0.5, 1, 1},
    };
    std::vector<Job> all;
    unsigned turn = 0;
    for (const auto& h : hosts) {
        for (int depth : h.depths) {
            for (const cv::Size& size : sizes) {
                Job j;
                j.input = randomFrame(size, depth, channelOrder(h.host), turn % 3 == 0, 100 + turn);
                j.request.host = h.host;
                j.request.params = settings[turn % std::size(settings)];
                if (turn % 4 == 1) j.request.downsample = {1, 2};
                j.request.behaviour.bottomUp = h.host == Host::PremierePro && turn % 2 == 0;
                j.what = std::string(hostName(h.host)) + " depth " + std::to_string(depth) + " " +
                         std::to_string(size.width) + " x " + std::to_string(size.height) + " job " + std::to_string(turn);
                all.push_back(std::move(j));
                ++turn;
            }
        }
    }
    return all;
}

std::string differs(const RenderResult& alone, const RenderResult& together) {
    if (together.error != alone.error) return "error " + std::to_string(together.error) + ": " + together.message;
    if (!together.guardsIntact) return "wrote outside the output";
    if (!together.ledger.clean()) return together.ledger.describe();
    if (together.origin != alone.origin) return "another origin";
    const std::string pixels = firstDifference(together.image, alone.image);
    return pixels == "equal" ? std::string() : pixels;
}

class StressTest : public ::testing::TestWithParam<ModuleUnderTest> {};

INSTANTIATE_TEST_SUITE_P(Modules, StressTest, ::testing::ValuesIn(modulesUnderTest()),
                         [](const auto& info) { return info.param.name; });

TEST_P(StressTest, RendersAtOnceGiveWhatEachGivesAlone) {
    Emulator& emulator = emulatorFor(GetParam());
    const std::vector<Job> all = jobs();
    std::vector<RenderResult> alone;
    for (const Job& j : all) {
        alone.push_back(emulator.render(j.input, j.request));
        ASSERT_EQ(alone.back().error, PF_Err_NONE) << j.what << ": " << alone.back().message;
        ASSERT_FALSE(alone.back().image.empty()) << j.what;
    }

    std::mutex lock;
    std::vector<std::string> failures;
    int rendered = 0;
    // All threads start together. A mutex and condition variable rather than std::latch,
    // which GCC 12 builds on std::atomic::wait, whose wake-ups MinGW's libstdc++ can lose.
    std::condition_variable allArrived;
    int arrived = 0;
    const auto renderAll = [&](int thread) {
        {
            std::unique_lock<std::mutex> guard(lock);
            if (++arrived == renderingThreads) allArrived.notify_all();
            allArrived.wait(guard, [&] { return arrived == renderingThreads; });
        }
        // Each thread walks the jobs from its own starting point, so that different
        // hosts, depths and sizes meet.
        for (int pass = 0; pass < passes; ++pass) {
            for (std::size_t k = 0; k < all.size(); ++k) {
                const std::size_t i = (k + thread * all.size() / renderingThreads) % all.size();
                const std::string difference = differs(alone[i], emulator.render(all[i].input, all[i].request));
                std::lock_guard<std::mutex> guard(lock);
                ++rendered;
                if (!difference.empty()) failures.push_back(all[i].what + ": " + difference);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < renderingThreads; ++t) threads.emplace_back(renderAll, t);
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(rendered, renderingThreads * passes * static_cast<int>(all.size()));
    EXPECT_TRUE(failures.empty()) << failures.size() << " renders differ, the first: " << failures.front();
}

}  // namespace
