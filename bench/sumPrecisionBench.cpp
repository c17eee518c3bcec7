// What the choice of the running sums' precision costs, one run, 3840 x 2160 frames in
// the processor's kernel family (radius 50, Exp 2.5, Repeat, regular hexagon):
//  - the common case as chosen (single sums) against single sums forced: the cost of the
//    choice itself (nothing at 8 bits, a scan for the largest value in float);
//  - double sums forced against single ones: the cost of the double-precision path.
// The summary prints the ratios (of the medians with --benchmark_repetitions), of the time
// a render takes and of the CPU time all its threads spend.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>

#include "benchFrames.h"
#include "pipeline/testKnobs.h"
#include "quobrel/avx2FmaSupport.h"
#include "quobrel/blurMain.h"
#include "quobrel/mathPath.h"

namespace {

using namespace quobrel;
using namespace quobrel::bench;

const bool avx2Fma = quobrel::avx2FmaUsable();

template <class Pixel>
void renderFrame(const cv::Mat& in, cv::Mat& out, SumPolicy policy) {
    const RenderKnobs knobs{.sums = policy};
    constexpr EdgeMode repeat = EdgeMode::Repeat;
    constexpr GainMode exp = GainMode::Exp;
    const int stride = static_cast<int>(out.step);
    if (avx2Fma) {
        lensBlurWithKnobs<CpuPath::Avx2Fma, PixelOrder::ARGB, Pixel, false>(knobs, in, 50.0f, repeat, exp, 2.5f, true,
                                                                           out.data, stride);
    } else {
        lensBlurWithKnobs<CpuPath::Baseline, PixelOrder::ARGB, Pixel, false>(knobs, in, 50.0f, repeat, exp, 2.5f, true,
                                                                            out.data, stride);
    }
}

std::map<std::string, double>& times() {
    static std::map<std::string, double> all;
    return all;
}
std::map<std::string, double>& cpuTimes() {
    static std::map<std::string, double> all;
    return all;
}

// User and system time of the whole process, every thread.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <class Pixel>
void render(benchmark::State& state, SumPolicy policy) {
    constexpr int depth = sizeof(Pixel) == 1 ? CV_8U : CV_32F;
    static const cv::Mat in = randomFrame(depth);
    cv::Mat out(in.size(), in.type());
    renderFrame<Pixel>(in, out, policy);  // the buffers grow on the first render of a size: not timed
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        renderFrame<Pixel>(in, out, policy);
        benchmark::ClobberMemory();
    }
    // The work of every thread: on a shared machine steadier than the time a render takes.
    state.counters["cpu_ms"] = benchmark::Counter(1e3 * (processCpuSeconds() - cpuBefore) / state.iterations());
}

void eightBit(benchmark::State& state, SumPolicy policy) { render<std::uint8_t>(state, policy); }
void floats(benchmark::State& state, SumPolicy policy) { render<float>(state, policy); }

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the medians stand for the runs.
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            times()[run.run_name.function_name] = run.GetAdjustedRealTime();
            const auto cpu = run.counters.find("cpu_ms");
            if (cpu != run.counters.end()) cpuTimes()[run.run_name.function_name] = cpu->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%s family, 3840 x 2160, radius 50, Exp 2.5, regular hexagon\n", avx2Fma ? "AVX2+FMA" : "baseline");
        for (const char* depth : {"eightBit", "floats"}) {
            const std::string prefix = std::string(depth) + "/";
            const double chosen = times()[prefix + "chosen"];
            const double single = times()[prefix + "single"];
            const double twice = times()[prefix + "double"];
            if (single <= 0) continue;
            std::printf("%-8s time:     as chosen / single sums %.3f   double sums / single sums %.2f\n", depth,
                        chosen / single, twice / single);
            const double cpuSingle = cpuTimes()[prefix + "single"];
            if (cpuSingle > 0) {
                std::printf("%-8s CPU time: as chosen / single sums %.3f   double sums / single sums %.2f\n", depth,
                            cpuTimes()[prefix + "chosen"] / cpuSingle, cpuTimes()[prefix + "double"] / cpuSingle);
            }
        }
    }
};

}  // namespace

BENCHMARK_CAPTURE(eightBit, chosen, SumPolicy::ByRange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(eightBit, single, SumPolicy::AlwaysSingle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(eightBit, double, SumPolicy::AlwaysDouble)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(floats, chosen, SumPolicy::ByRange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(floats, single, SumPolicy::AlwaysSingle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(floats, double, SumPolicy::AlwaysDouble)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    quobrel::imaging::initialise();  // as global setup does: the processor's vector math
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
