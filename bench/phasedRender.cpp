/*
 * Times one render setup on a random frame and reports each phase's share through the benchmark's
 * counters. One render runs before the phase clock is attached; the timed loop's renders then add
 * to the clock, and its totals are averaged per render.
 */
#include "phasedRender.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "benchFrames.h"
#include "pipeline/testKnobs.h"
#include "quobrel/avx2FmaSupport.h"

namespace quobrel::bench {

namespace {

template <CpuPath path>
void renderFrame(const RenderKnobs& knobs, const cv::Mat& in, cv::Mat& out, float radius, bool regularHexagon) {
    lensBlurWithKnobs<path, PixelOrder::ARGB, std::uint8_t, true>(knobs, in, radius, EdgeMode::Repeat, GainMode::Exp,
                                                                  phasedRenderGain, regularHexagon, out.data,
                                                                  static_cast<int>(out.step));
}

}  // namespace

void timePhasedRender(benchmark::State& state, RenderKnobs knobs, float radius, bool regularHexagon, int rows,
                      int cols) {
    // Keyed by size, so repetitions and variants of one size read the same pixels; frames live
    // until the process ends.
    static std::map<std::pair<int, int>, cv::Mat> frames;
    cv::Mat& in = frames[{rows, cols}];
    if (in.empty()) in = randomFrame(CV_8U, rows, cols);
    static const bool avx2Fma = avx2FmaUsable();
    cv::Mat out(in.size(), in.type());
    auto once = [&] {
        if (avx2Fma) renderFrame<CpuPath::Avx2Fma>(knobs, in, out, radius, regularHexagon);
        else renderFrame<CpuPath::Baseline>(knobs, in, out, radius, regularHexagon);
    };
    once();
    PhaseTimes phases;
    // The lambda holds `knobs` by reference, so the clock set here reaches later calls but misses
    // the warm-up.
    knobs.phaseClock = &phases;
    for (auto _ : state) {
        once();
        benchmark::ClobberMemory();
    }
    // Turns summed seconds into milliseconds per render: two renders give 500. The floor of 1
    // prevents division by zero.
    const double perRender = 1e3 / std::max(phases.renders, 1);
    state.counters["phase1"] = phases.intoPlanes * perRender;
    state.counters["phase2"] = phases.bands * perRender;
    state.counters["phase3"] = (phases.glowCopy + phases.output) * perRender;
}

bool isSummaryRun(const benchmark::BenchmarkReporter::Run& run) {
    using Run = benchmark::BenchmarkReporter::Run;
    // Repetitions report their iterations first (unless aggregates only), so the median
    // comes last and is the figure kept.
    return run.run_type == Run::RT_Iteration || run.aggregate_name == "median";
}

}  // namespace quobrel::bench
