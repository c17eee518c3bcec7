// Where the cost of a large radius comes from: phase 2 of a 4K 8-bit render (Exp 2.5,
// Repeat, opaque, Hexagon) by whole bands, at radii 50 and 250, on 1, 6 and 15 threads.
// The counter ns_per_padded_pixel is phase 2's wall time over the pixels the planes hold
// with their border. On one thread it shows what the kernel itself costs by radius; on
// six, where both radii keep every thread busy (18 and 6 bands), what threads sharing the
// machine's caches and memory add; on fifteen, the threads radius 250 leaves idle.
//
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.

#include <benchmark/benchmark.h>

#include "benchFrames.h"
#include "phasedRender.h"
#include "pipeline/blurGeometry.h"
#include "quobrel/mathPath.h"

namespace {

using namespace quobrel;
using namespace quobrel::bench;

void phaseTwoByThreads(benchmark::State& state) {
    const float radius = static_cast<float>(state.range(0));
    RenderKnobs knobs;
    knobs.bandTeams = TeamPolicy::Never;
    knobs.threads = static_cast<int>(state.range(1));
    timePhasedRender(state, knobs, radius, false);
    const BlurGeometry g =
        computeBlurGeometry(frameRows, frameCols, radius, EdgeMode::Repeat, GainMode::Exp, false, 1, 0);
    state.counters["ns_per_padded_pixel"] =
        state.counters["phase2"] * 1e6 / (static_cast<double>(g.paddedRows) * g.paddedCols);
}

}  // namespace

BENCHMARK(phaseTwoByThreads)
    ->ArgNames({"radius", "threads"})
    ->ArgsProduct({{50, 250}, {1, 6, 15}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    quobrel::imaging::initialise();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
