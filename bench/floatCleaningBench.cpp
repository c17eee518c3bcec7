// What cleaning float values costs phase 1: the split of a 4K float frame's rows into
// four plane rows, plain (imaging::splitChannels) and cleaned (splitChannelsCleaned: a
// not-a-number to 0, each channel clamped to its bounds). As phase 1 does, each source
// row comes from memory into the same row buffer, which stays in the cache. One thread;
// at the end it prints the cleaned split's time over the plain one's (the fastest
// repetition of each, with --benchmark_repetitions).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "benchFrames.h"
#include "imaging/imagingChannels.h"
#include "pipeline/floatInputBounds.h"

namespace {

using namespace quobrel;

std::map<std::string, double>& fastest() {
    static std::map<std::string, double> results;
    return results;
}

// The benchmark frame with a not-a-number, an infinity and an extreme value in every
// 97th float: the cleaning's work does not depend on how many there are.
const cv::Mat& frame() {
    static const cv::Mat f = [] {
        cv::Mat m = bench::randomFrame(CV_32F);
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -1e38f};
        int k = 0;
        for (int y = 0; y < m.rows; ++y) {
            float* row = m.ptr<float>(y);
            for (int x = 0; x < 4 * m.cols; x += 97) row[x] = specials[k++ % 3];
        }
        return m;
    }();
    return f;
}

template <bool cleaned>
void splitRows(benchmark::State& state) {
    const cv::Mat& in = frame();
    const int width = in.cols;
    std::vector<float> buffer(4 * static_cast<std::size_t>(width));
    float* const planes[4] = {buffer.data(), buffer.data() + width, buffer.data() + 2 * width,
                              buffer.data() + 3 * width};
    constexpr imaging::ChannelBounds bounds = floatInputBounds<PixelOrder::ARGB>();
    for (auto _ : state) {
        for (int y = 0; y < in.rows; ++y) {
            const float* row = in.ptr<float>(y);
            if constexpr (cleaned) imaging::splitChannelsCleaned(row, 0, planes, 0, width, 1, bounds);
            else imaging::splitChannels(row, 0, planes, 0, width, 1);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.total() * in.elemSize()));
}

class FastestReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double ms = run.GetAdjustedRealTime();
            auto [it, fresh] = fastest().emplace(run.run_name.function_name, ms);
            if (!fresh && ms < it->second) it->second = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("split4kFloat/plain", splitRows<false>)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("split4kFloat/cleaned", splitRows<true>)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto plain = fastest().find("split4kFloat/plain"), cleaned = fastest().find("split4kFloat/cleaned");
    if (plain != fastest().end() && cleaned != fastest().end()) {
        std::printf("cleaned split over plain split, 4K float rows: %.3f (%.2f ms against %.2f ms)\n",
                    cleaned->second / plain->second, cleaned->second, plain->second);
    }
    return 0;
}
