// Cost of the baseline aperture kernel on a 4K plane as the radius grows.
//
// The kernel's grid grows by 2H rows and columns, so the figure that must stay flat is
// the time per grid pixel, time / ((rows + 2H) x (cols + 2H)); the benchmark reports it
// as a rate of grid pixels per second and, at the end, in ns per grid pixel with the
// ratio between the largest and the smallest
// radius measured in this run. Fractional radii keep all 18 impulses in every case.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "kernel/hexagonBlur.h"
#include "pipeline/kernelFamily.h"

namespace {

constexpr int planeRows = 2160;
constexpr int planeCols = 3840;
const float radii[] = {2.3f, 10.3f, 50.3f, 250.3f};

std::map<float, double>& nsPerGridPixel() {
    static std::map<float, double> results;
    return results;
}

const cv::Mat& plane4k() {
    static const cv::Mat plane = [] {
        cv::Mat p(planeRows, planeCols, CV_32FC1);
        std::mt19937 generator(42);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        for (int y = 0; y < p.rows; ++y)
            for (int x = 0; x < p.cols; ++x) p.at<float>(y, x) = value(generator);
        return p;
    }();
    return plane;
}

void hexagonBlurBaseline(benchmark::State& state) {
    const float r = radii[state.range(0)];
    const int H = static_cast<int>(std::ceil(r) + 0.125f);
    quobrel::AlignedBuffer work;
    cv::Mat out;
    for (auto _ : state) {
        quobrel::hexagonBlur<quobrel::BaselineFamily>(out, plane4k(), r, work, false);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    const double gridPixels = double(planeRows + 2 * H) * double(planeCols + 2 * H);
    state.counters["grid_pixels"] = benchmark::Counter(gridPixels, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel("radius " + std::to_string(r));
}
BENCHMARK(hexagonBlurBaseline)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Records the per-grid-pixel figure of every run to print the ratio afterwards.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const auto found = run.counters.find("grid_pixels");
            if (found == run.counters.end() || found->second.value <= 0) continue;
            nsPerGridPixel()[radii[run.per_family_instance_index]] = 1e9 / found->second.value;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& results = nsPerGridPixel();
    if (results.size() >= 2) {
        const auto& [smallRadius, smallCost] = *results.begin();
        const auto& [largeRadius, largeCost] = *results.rbegin();
        std::printf("ns per grid pixel: radius %.1f %.2f, radius %.1f %.2f; ratio %.3f (aim: at most 1.15)\n",
                    smallRadius, smallCost, largeRadius, largeCost, largeCost / smallCost);
    }
    return 0;
}
