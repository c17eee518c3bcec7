// Render time of a 4K 8-bit frame against the radius (Exp 2.5, Repeat, regular hexagon,
// opaque): the blur as row bands shared by every thread, the blur with one thread per
// plane, and the cv::filter2D peer on the same four float planes. All from one run;
// the summary prints the figures (medians of five, milliseconds per frame) and the ratios,
// those of the renders and those of the blur phase alone (the counters give each
// phase's time). The hexagon shape at radius 50 is there for comparison. Before the
// renders, the machine's multiply-add throughput on every thread over that on four: the
// most the bands can gain over one thread per plane where the kernel's multiply-adds
// bound it; after them, how much processor time the hypervisor of a shared machine took
// away meanwhile. The kernel family is the one the processor runs: AVX2+FMA where it can.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "benchFrames.h"
#include "cpuSteal.h"
#include "fmaThroughput.h"
#include "phasedRender.h"
#include "pipeline/renderKnobs.h"
#include "quobrel/avx2FmaSupport.h"
#include "quobrel/blurMain.h"
#include "quobrel/mathPath.h"

namespace {

using namespace quobrel;
using namespace quobrel::bench;

const int sweepRadii[] = {2, 5, 10, 25, 50, 100, 250};

struct Figures {
    double bands = 0, wholePlanes = 0, peer = 0;     // [ms] render
    double bandsBlur = 0, wholePlanesBlur = 0;       // [ms] phase 2, the blur
};
std::map<int, Figures>& figures() {
    static std::map<int, Figures> all;
    return all;
}

const bool avx2Fma = quobrel::avx2FmaUsable();

void render(benchmark::State& state, BandPolicy policy, bool regularHexagon) {
    timePhasedRender(state, RenderKnobs{.bands = policy}, static_cast<float>(state.range(0)), regularHexagon);
}

void peer(benchmark::State& state) {
    const cv::Mat kernel = apertureKernel(static_cast<float>(state.range(0)), true);
    std::vector<cv::Mat> planes(4), results;
    for (cv::Mat& p : planes) {
        p.create(frameRows, frameCols, CV_32FC1);
        cv::randu(p, 0.0f, 1.0f);
    }
    for (auto _ : state) {
        filter2DPeer(planes, results, kernel);
        benchmark::ClobberMemory();
    }
}

class SweepReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!isSummaryRun(run)) continue;
            const std::string name = run.benchmark_name();
            if (name.rfind("hexagon/", 0) == 0) continue;
            const int radius = std::stoi(name.substr(name.find('/') + 1));
            const double ms = run.GetAdjustedRealTime();  // the unit is milliseconds
            Figures& f = figures()[radius];
            const auto blur = run.counters.find("phase2");
            const double blurMs = blur != run.counters.end() ? static_cast<double>(blur->second) : 0.0;
            if (name.rfind("bands/", 0) == 0) {
                f.bands = ms;
                f.bandsBlur = blurMs;
            } else if (name.rfind("wholePlanes/", 0) == 0) {
                f.wholePlanes = ms;
                f.wholePlanesBlur = blurMs;
            } else {
                f.peer = ms;
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    quobrel::imaging::initialise();  // as global setup does: the processor's vector math
    const double disagreement = peerDisagreement(10.0f);
    std::printf("lensBlur against filter2D: largest difference %.2e\n", disagreement);
    std::printf("kernel family: %s\n", avx2Fma ? "AVX2+FMA" : "baseline");
    if (!(disagreement < 1e-3)) return 1;
    if (avx2Fma) {
        // The ceiling of the blur phase's gain from sharing bands over every thread, were
        // the kernel bound by its multiply-adds (blurBoundBench: its memory operations
        // bound it, and they share the cores alike).
        // The best of five runs each: other load on the machine only ever slows a run.
        double four = 0, all = 0;
        for (int run = 0; run < 5; ++run) {
            four = std::max(four, fmaLaneRate(4));
            all = std::max(all, fmaLaneRate(std::max(omp_get_max_threads(), 4)));
        }
        std::printf("multiply-add throughput: %.1f G lanes/s on 4 threads, %.1f on %d; every thread / four: %.2f\n",
                    four * 1e-9, all * 1e-9, std::max(omp_get_max_threads(), 4), all / four);
    }
    for (int r : sweepRadii) {
        for (benchmark::internal::Benchmark* b :
             {benchmark::RegisterBenchmark(("bands/" + std::to_string(r)).c_str(), render, BandPolicy::ByRadius, true),
              benchmark::RegisterBenchmark(("wholePlanes/" + std::to_string(r)).c_str(), render, BandPolicy::WholePlanes,
                                           true),
              benchmark::RegisterBenchmark(("filter2D/" + std::to_string(r)).c_str(), peer)}) {
            // Medians of five: a shared machine's neighbours come and go within a run.
            b->Arg(r)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
            b->Repetitions(5)->ReportAggregatesOnly(true);
        }
    }
    for (benchmark::internal::Benchmark* b :
         {benchmark::RegisterBenchmark("hexagon/bands/50", render, BandPolicy::ByRadius, false),
          benchmark::RegisterBenchmark("hexagon/wholePlanes/50", render, BandPolicy::WholePlanes, false)}) {
        b->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
        b->Repetitions(5)->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SweepReporter reporter;
    const CpuTicks before = readCpuTicks();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double steal = stealShare(before, readCpuTicks());
    benchmark::Shutdown();
    if (steal >= 0) {
        std::printf("\nhypervisor steal during the renders: %.0f%% of the processor time asked for\n", 100 * steal);
    }
    std::printf(
        "\nradius,bands_ms,whole_planes_ms,filter2d_ms,whole_planes_over_bands,filter2d_over_bands,"
        "blur_phase_whole_planes_over_bands\n");
    for (const auto& [radius, f] : figures()) {
        std::printf("%d,%.1f,%.1f,%.1f,%.2f,%.2f,%.2f\n", radius, f.bands, f.wholePlanes, f.peer,
                    f.bands > 0 ? f.wholePlanes / f.bands : 0.0, f.bands > 0 ? f.peer / f.bands : 0.0,
                    f.bandsBlur > 0 ? f.wholePlanesBlur / f.bandsBlur : 0.0);
    }
    return 0;
}
