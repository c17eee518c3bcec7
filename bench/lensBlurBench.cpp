// The whole blur of a 4K frame against the general-purpose alternative a user would
// pick: cv::filter2D with the same aperture as a kernel, on the same four float planes.
//
// Before timing, each case checks that the two agree, so that the figures compare equal
// work. At the end it prints, from this one run, the peer's time over ours for every
// case, and our cost per padded pixel at radius 250 over radius 5.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "benchFrames.h"
#include "quobrel/blurMain.h"
#include "quobrel/mathPath.h"

namespace {

using namespace quobrel;
using namespace quobrel::bench;

// The agreement check, the peer's kernel and the six depth cases share this radius, so changing it
// here keeps the timed work and the checked work the same.
constexpr float benchRadius = 50.0f;
constexpr float benchGain = 2.5f;
constexpr EdgeMode repeatEdge = EdgeMode::Repeat;
constexpr GainMode expGain = GainMode::Exp;

// Filled by SummaryReporter while the benchmarks run and read by main afterwards. As a
// function-local static it is built on first use.
std::map<std::string, double>& secondsPerFrame() {
    static std::map<std::string, double> results;
    return results;
}

// Pixel and depth state the same choice twice and must agree, as uint8_t with CV_8U: the frames
// are allocated by depth, but lensBlur gets the output as a bare pointer and a row step. The
// opaque flag changes only the instance called, since both variants get their input from the same
// randomFrame call.
template <class Pixel, bool opaque>
void lensBlurFrame(benchmark::State& state, int depth, float radius) {
    const cv::Mat in = randomFrame(depth);
    cv::Mat out(in.size(), in.type());
    auto once = [&] {
        lensBlur<CpuPath::Baseline, PixelOrder::ARGB, Pixel, opaque>(in, radius, repeatEdge, expGain, benchGain, true,
                                                                     out.data, static_cast<int>(out.step));
    };
    once();  // the instance's buffers grow on the first render of a size: not timed
    for (auto _ : state) {
        once();
        benchmark::ClobberMemory();
    }
}

void peer(benchmark::State& state) {
    // The peer's work does not depend on the depth: four float planes, one kernel.
    const cv::Mat kernel = apertureKernel(benchRadius, true);
    // The planes are floats from the start and are filled before the loop, so the peer's time
    // holds no conversion from or to a pixel format.
    std::vector<cv::Mat> planes(4);
    for (cv::Mat& p : planes) {
        p.create(frameRows, frameCols, CV_32FC1);
        cv::randu(p, 0.0f, 1.0f);
    }
    std::vector<cv::Mat> results;
    for (auto _ : state) {
        filter2DPeer(planes, results, kernel);
        benchmark::ClobberMemory();
    }
    state.SetLabel("kernel " + std::to_string(kernel.cols) + "x" + std::to_string(kernel.rows));
}

// The argument is a whole number and the added 0.3 makes the radius fractional: 5 runs at 5.3 and
// 250 at 250.3.
void radiusScaling(benchmark::State& state) {
    const float radius = static_cast<float>(state.range(0)) + 0.3f;
    const cv::Mat in = randomFrame(CV_8U);
    cv::Mat out(in.size(), in.type());
    auto once = [&] {
        lensBlur<CpuPath::Baseline, PixelOrder::ARGB, std::uint8_t, true>(in, radius, repeatEdge, expGain, benchGain,
                                                                          true, out.data, static_cast<int>(out.step));
    };
    once();  // not timed: buffer growth
    for (auto _ : state) {
        once();
        benchmark::ClobberMemory();
    }
    // The frame is counted with a border of the rounded-up radius on every side. For 2160 x 3840,
    // radius 5.3 gives R = 6 and 2172 x 3852 pixels; radius 250.3 gives R = 251 and 2662 x 4342,
    // about 1.38 times as many. The counter turns this per-iteration figure into pixels per
    // second.
    const int R = static_cast<int>(std::ceil(radius));
    state.counters["padded_pixels"] = benchmark::Counter(double(frameRows + 2 * R) * double(frameCols + 2 * R),
                                                         benchmark::Counter::kIsIterationInvariantRate);
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Means, medians and other aggregates are left out. Repetitions share a name, so the
            // last one overwrites those before it.
            if (run.run_type != Run::RT_Iteration) continue;
            // The adjusted time is per iteration in the benchmark's own unit, so the division
            // holds only while every case is registered in milliseconds.
            secondsPerFrame()[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;  // reported in ms
            const auto padded = run.counters.find("padded_pixels");
            if (padded != run.counters.end()) paddedRates_[run.benchmark_name()] = padded->second.value;
        }
    }
    // Padded pixels per second, so a higher value means a lower cost per pixel. Only radiusScaling
    // sets the counter.
    std::map<std::string, double> paddedRates_;
};

}  // namespace

int main(int argc, char** argv) {
    quobrel::imaging::initialise();  // as global setup does: the processor's vector math
    const double disagreement = peerDisagreement(benchRadius);
    std::printf("lensBlur against filter2D, radius %.0f: largest difference %.2e\n", benchRadius, disagreement);
    // Written as a negated "less than" so that a NaN difference also stops the run.
    if (!(disagreement < 1e-3)) {
        std::printf("the peer does not compute the same blur; no timing\n");
        return 1;
    }
    // Wall time is used because a render can spread over several threads, whose work the calling
    // thread's CPU time would miss.
    benchmark::RegisterBenchmark("filter2D_peer", peer)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("lensBlur/8bit/opaque", [](benchmark::State& s) { lensBlurFrame<std::uint8_t, true>(s, CV_8U, benchRadius); })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("lensBlur/8bit/straight", [](benchmark::State& s) { lensBlurFrame<std::uint8_t, false>(s, CV_8U, benchRadius); })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("lensBlur/16bit/opaque", [](benchmark::State& s) { lensBlurFrame<std::uint16_t, true>(s, CV_16U, benchRadius); })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("lensBlur/16bit/straight", [](benchmark::State& s) { lensBlurFrame<std::uint16_t, false>(s, CV_16U, benchRadius); })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("lensBlur/float/opaque", [](benchmark::State& s) { lensBlurFrame<float, true>(s, CV_32F, benchRadius); })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("lensBlur/float/straight", [](benchmark::State& s) { lensBlurFrame<float, false>(s, CV_32F, benchRadius); })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("lensBlur/radius", radiusScaling)->Arg(5)->Arg(250)->Unit(benchmark::kMillisecond)->UseRealTime();
    // Initialize takes the library's own flags out of argv; whatever is left is reported as
    // unrecognised and ends the run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& seconds = secondsPerFrame();
    const auto peer = seconds.find("filter2D_peer");
    if (peer != seconds.end()) {
        for (const auto& [name, s] : seconds) {
            if (name.rfind("lensBlur/", 0) == 0 && name.find("radius") == std::string::npos)
                std::printf("%-28s peer / lensBlur = %.1f\n", name.c_str(), peer->second / s);
        }
    }
    const auto small = reporter.paddedRates_.find("lensBlur/radius/5");
    const auto large = reporter.paddedRates_.find("lensBlur/radius/250");
    if (small != reporter.paddedRates_.end() && large != reporter.paddedRates_.end())
        std::printf("cost per padded pixel, radius 250 / radius 5 = %.3f (aim: at most 1.15)\n",
                    small->second / large->second);
    // The exit code does not depend on the speeds: only a failed agreement check or an unknown
    // argument returns 1.
    return 0;
}
