// The two kernel families on the same work, in one run: the aperture kernel on a 4K
// plane (radius 50.3) and a whole 3840 x 2160 8-bit render (radius 50, Exp 2.5, Repeat,
// regular hexagon, opaque). Before timing, each pair checks that the families agree
// (the kernel bit for bit, the render within a code); at the end it prints the time of
// the baseline over that of AVX2+FMA for both (the fastest repetition of each, with
// --benchmark_repetitions).
//
// Both families use the transcendental row kernels of the processor (imaging::initialise,
// as global setup does), so the render ratio isolates the kernel family.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "benchFrames.h"
#include "kernel/hexagonBlur.h"
#include "pipeline/kernelFamily.h"
#include "quobrel/avx2FmaSupport.h"
#include "quobrel/blurMain.h"
#include "quobrel/mathPath.h"

namespace {

using namespace quobrel;

using bench::frameCols;
using bench::frameRows;
constexpr float kernelRadius = 50.3f;
constexpr float renderRadius = 50.0f;
constexpr EdgeMode repeatEdge = EdgeMode::Repeat;
constexpr GainMode expGain = GainMode::Exp;
constexpr float gainValue = 2.5f;

std::map<std::string, double>& msPerRun() {
    static std::map<std::string, double> results;
    return results;
}

// Rows of a 64-byte multiple stride with zero slack, as the band worker hands planes over.
const cv::Mat& plane4k() {
    static cv::Mat storage(frameRows, frameCols + 16, CV_32FC1, cv::Scalar(0));
    static const cv::Mat plane = [] {
        cv::Mat view = storage(cv::Rect(0, 0, frameCols, frameRows));
        cv::RNG rng(42);
        rng.fill(view, cv::RNG::UNIFORM, 0.0f, 1.0f);
        return view;
    }();
    return plane;
}

const cv::Mat& frame8() {
    static const cv::Mat image = bench::randomFrame(CV_8U);
    return image;
}

template <CpuPath path>
cv::Mat& blurPlane(cv::Mat& out, AlignedBuffer& work) {
    return hexagonBlur<KernelFamily<path>>(out, plane4k(), kernelRadius, work, false);
}

template <CpuPath path>
void render(const cv::Mat& in, cv::Mat& out) {
    lensBlur<path, PixelOrder::ARGB, std::uint8_t, true>(in, renderRadius, repeatEdge, expGain, gainValue, true,
                                                         out.data, static_cast<int>(out.step));
}

template <CpuPath path>
void kernel4k(benchmark::State& state) {
    AlignedBuffer work;
    cv::Mat out;
    for (auto _ : state) {
        blurPlane<path>(out, work);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

template <CpuPath path>
void render4k(benchmark::State& state) {
    cv::Mat out(frameRows, frameCols, CV_8UC4);
    for (auto _ : state) {
        render<path>(frame8(), out);
        benchmark::ClobberMemory();
    }
}

bool kernelsAgree() {
    AlignedBuffer baselineWork, avx2Work;
    cv::Mat expected, actual;
    blurPlane<CpuPath::Baseline>(expected, baselineWork);
    blurPlane<CpuPath::Avx2Fma>(actual, avx2Work);
    for (int y = 0; y < expected.rows; ++y)
        if (std::memcmp(expected.ptr(y), actual.ptr(y), static_cast<std::size_t>(expected.cols) * sizeof(float)) != 0)
            return false;
    return true;
}

double renderDisagreement() {
    cv::Mat baseline(frameRows, frameCols, CV_8UC4), avx2(frameRows, frameCols, CV_8UC4);
    render<CpuPath::Baseline>(frame8(), baseline);
    render<CpuPath::Avx2Fma>(frame8(), avx2);
    return cv::norm(baseline, avx2, cv::NORM_INF);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // The fastest repetition: the machine is shared, and interference only slows.
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const auto [entry, fresh] = msPerRun().try_emplace(run.run_name.function_name, run.GetAdjustedRealTime());
            if (!fresh && run.GetAdjustedRealTime() < entry->second) entry->second = run.GetAdjustedRealTime();
        }
    }
};

void printRatio(const char* what, const std::string& baseline, const std::string& avx2) {
    const auto& ms = msPerRun();
    const auto b = ms.find(baseline), a = ms.find(avx2);
    if (b == ms.end() || a == ms.end()) return;
    std::printf("%-42s baseline %8.2f ms, AVX2+FMA %8.2f ms: baseline / AVX2+FMA = %.2f\n", what, b->second, a->second,
                b->second / a->second);
}

}  // namespace

int main(int argc, char** argv) {
    if (!avx2FmaUsable()) {
        std::printf("no AVX2 and FMA on this processor: nothing to compare\n");
        return 0;
    }
    imaging::initialise();
    const bool same = kernelsAgree();
    const double codes = renderDisagreement();
    std::printf("kernel: %s; render: largest difference %.0f code(s)\n", same ? "bit-identical" : "DIFFERENT", codes);
    if (!same || codes > 1) {
        std::printf("the families do not compute the same blur; no timing\n");
        return 1;
    }
    benchmark::RegisterBenchmark("kernel4k/baseline", kernel4k<CpuPath::Baseline>)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("kernel4k/avx2fma", kernel4k<CpuPath::Avx2Fma>)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("render4k8bit/baseline", render4k<CpuPath::Baseline>)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("render4k8bit/avx2fma", render4k<CpuPath::Avx2Fma>)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printRatio("kernel, 4K plane, radius 50.3", "kernel4k/baseline", "kernel4k/avx2fma");
    printRatio("render, 4K 8-bit opaque, radius 50", "render4k8bit/baseline", "render4k8bit/avx2fma");
    return 0;
}
