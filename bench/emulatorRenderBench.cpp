// What the host interface costs: a 4K frame rendered through the emulator and the real
// module (smart render: pre-render, checkouts, the dispatch, the output world the host
// allocates) against lensBlur called directly with the same settings into a buffer of
// its own. Both run in one program, frame pairs interleaved so that both meet the same
// machine load; agreement is checked before anything is timed. The aim: at most 5% over
// the direct call.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "benchFrames.h"
#include "emulator.h"
#include "quobrel/avx2FmaSupport.h"
#include "quobrel/blurMain.h"
#include "quobrel/mathPath.h"

namespace {

using namespace quobrel;
using Clock = std::chrono::steady_clock;


// Radius 50 (Hexagon) with Exp 2.5 and Repeat on a solid layer: the gain is past its
// ramp, so the driver gets exactly these values, and the opaque instance runs.
constexpr float radius = 50.0f;
constexpr EdgeMode repeatEdge = EdgeMode::Repeat;
constexpr GainMode expGain = GainMode::Exp;
constexpr float gain = 2.5f;

emulator::RenderRequest request() {
    emulator::RenderRequest r;
    r.host = emulator::Host::AfterEffects;
    r.params = {radius, 1, gain, 3, 1};
    r.behaviour.solid = true;  // the host knows its layer's opacity; it does not scan for it
    r.behaviour.markUnwrittenPixels = false;  // a test aid, not host work
    return r;
}

cv::Mat frame() { return bench::randomFrame(CV_8U); }  // ARGB, opaque

template <CpuPath path>
void direct(const cv::Mat& in, cv::Mat& out) {
    lensBlur<path, PixelOrder::ARGB, std::uint8_t, true>(in, radius, repeatEdge, expGain, gain, false, out.data,
                                                         static_cast<int>(out.step));
}

void directFor(CpuPath path, const cv::Mat& in, cv::Mat& out) {
    if (path == CpuPath::Avx2Fma) direct<CpuPath::Avx2Fma>(in, out);
    else direct<CpuPath::Baseline>(in, out);
}

struct Totals {
    double direct = 0, emulated = 0;
    double fastestDirect = 1e9, fastestEmulated = 1e9;  // the least disturbed frames
    std::vector<double> ratios;
};

Totals& totals() {
    static Totals t;
    return t;
}

void overhead(benchmark::State& state, emulator::Emulator& emulator, CpuPath path) {
    const cv::Mat in = frame();
    cv::Mat out(in.size(), in.type());
    const emulator::RenderRequest r = request();
    bool emulatorFirst = false;
    for (auto _ : state) {
        double seconds[2];  // direct, emulated
        for (int k = 0; k < 2; ++k) {
            const bool emulated = (k == 0) == emulatorFirst;
            const auto start = Clock::now();
            if (emulated) {
                const emulator::RenderResult result = emulator.render(in, r);
                benchmark::DoNotOptimize(result.image.data);
            } else {
                directFor(path, in, out);
                benchmark::ClobberMemory();
            }
            seconds[emulated] = std::chrono::duration<double>(Clock::now() - start).count();
        }
        emulatorFirst = !emulatorFirst;
        totals().direct += seconds[0];
        totals().emulated += seconds[1];
        totals().ratios.push_back(seconds[1] / seconds[0]);
        totals().fastestDirect = std::min(totals().fastestDirect, seconds[0]);
        totals().fastestEmulated = std::min(totals().fastestEmulated, seconds[1]);
    }
    state.counters["direct_ms"] = benchmark::Counter(totals().direct * 1e3 / totals().ratios.size());
    state.counters["emulated_ms"] = benchmark::Counter(totals().emulated * 1e3 / totals().ratios.size());
}

}  // namespace

int main(int argc, char** argv) {
    emulator::Emulator emulator(QUOBREL_MODULE);
    imaging::initialise();  // as the module's global setup does
    const CpuPath path = avx2FmaUsable() ? CpuPath::Avx2Fma : CpuPath::Baseline;

    // The same frame both ways first: no timing of different work.
    {
        const cv::Mat in = frame();
        cv::Mat out(in.size(), in.type());
        directFor(path, in, out);
        const emulator::RenderResult result = emulator.render(in, request());
        if (result.error != PF_Err_NONE || result.image.size() != out.size() || cv::norm(result.image, out, cv::NORM_INF) != 0) {
            std::printf("the emulated render (error %d: %s) differs from lensBlur; no timing\n", result.error,
                        result.message.c_str());
            return 1;
        }
    }
    benchmark::RegisterBenchmark("emulatedRender/4K/8bit/pairs", [&](benchmark::State& s) { overhead(s, emulator, path); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(5.0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Totals& t = totals();
    if (t.ratios.empty()) return 0;
    std::sort(t.ratios.begin(), t.ratios.end());
    std::printf("4K frames: %zu pairs, direct %.1f ms, through the emulator %.1f ms\n", t.ratios.size(),
                t.direct * 1e3 / t.ratios.size(), t.emulated * 1e3 / t.ratios.size());
    // On a shared machine the other programs' load swamps the difference: the median of
    // the interleaved pairs and the ratio of the fastest frames are the steadier figures.
    std::printf("emulated / direct = %.3f (median of pairs), %.3f (fastest frames), %.3f (totals); aim: at most 1.05\n",
                t.ratios[t.ratios.size() / 2], t.fastestEmulated / t.fastestDirect, t.emulated / t.direct);
    return 0;
}
