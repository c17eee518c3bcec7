// Whether a render's cost stays flat in the radius: a 4K 8-bit frame (Exp 2.5, Repeat,
// opaque, both shapes) at radii 50, 250, 400 and 1000, timed per padded pixel, the pixels
// the planes hold with their border (which grows with the radius). The summary gives
// each radius's time per padded pixel over radius 50's, from one run (medians of five),
// and each phase's time: phase 1 brings the source into the planes, phase 2 blurs,
// phase 3 finishes. Each also always by teams and always by whole bands in phase 2, the
// peers of the shipped choice between them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "benchFrames.h"
#include "phasedRender.h"
#include "pipeline/blurGeometry.h"
#include "quobrel/mathPath.h"

namespace {

using namespace quobrel;
using namespace quobrel::bench;

const int radii[] = {50, 250, 400, 1000};

struct Figures {
    double ms = 0, phase[3] = {0, 0, 0};
    double paddedPixels = 0;
};
// By shape ("hexagon", "regularHexagon") and radius.
using Key = std::pair<std::string, int>;
std::map<Key, Figures>& figures() {
    static std::map<Key, Figures> all;
    return all;
}

double paddedPixels(float radius, bool regularHexagon) {
    const BlurGeometry g = computeBlurGeometry(frameRows, frameCols, radius, EdgeMode::Repeat, GainMode::Exp,
                                               regularHexagon, 1, 0);
    return static_cast<double>(g.paddedRows) * g.paddedCols;
}

void render(benchmark::State& state, bool regularHexagon, TeamPolicy bandTeams) {
    RenderKnobs knobs;
    knobs.bandTeams = bandTeams;
    timePhasedRender(state, knobs, static_cast<float>(state.range(0)), regularHexagon);
}

class RadiusReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!isSummaryRun(run)) continue;
            const std::string name = run.benchmark_name();
            const std::size_t slash = name.find('/');
            const std::string shape = name.substr(0, slash);
            const int radius = std::stoi(name.substr(slash + 1));
            Figures& f = figures()[{shape, radius}];
            f.ms = run.GetAdjustedRealTime();
            const char* phases[3] = {"phase1", "phase2", "phase3"};
            for (int k = 0; k < 3; ++k) {
                const auto c = run.counters.find(phases[k]);
                f.phase[k] = c != run.counters.end() ? static_cast<double>(c->second) : 0.0;
            }
            f.paddedPixels = paddedPixels(static_cast<float>(radius), shape.rfind("regularHexagon", 0) == 0);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    quobrel::imaging::initialise();
    // Each shape as shipped (phase 2 chooses teams or whole bands by its own times) and,
    // right after it, always by teams and always by whole bands, its two peers where the
    // planes have fewer bands than threads.
    const std::pair<TeamPolicy, const char*> policies[] = {
        {TeamPolicy::Learned, ""}, {TeamPolicy::Always, "-teams"}, {TeamPolicy::Never, "-wholeBands"}};
    for (bool regular : {false, true}) {
        for (int r : radii) {
            for (const auto& [policy, suffix] : policies) {
                const std::string name =
                    std::string(regular ? "regularHexagon" : "hexagon") + suffix + "/" + std::to_string(r);
                benchmark::RegisterBenchmark(name.c_str(), render, regular, policy)
                    ->Arg(r)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(2)
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RadiusReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // over_radius_50: against the same shape's radius 50 as shipped; teams_over_this and
    // whole_bands_over_this: the peers' times over this one's (shipped variants only).
    std::printf("\nshape,radius,ms,padded_megapixels,ns_per_padded_pixel,over_radius_50,phase1_ms,phase2_ms,"
                "phase3_ms,teams_over_this,whole_bands_over_this\n");
    for (const auto& [key, f] : figures()) {
        const auto& [shape, radius] = key;
        const std::string shipped = shape.substr(0, shape.find('-'));
        const Figures& base = figures()[{shipped, 50}];
        const double perPixel = f.ms * 1e6 / f.paddedPixels;
        const double basePerPixel = base.ms * 1e6 / base.paddedPixels;
        auto peerRatio = [&](const char* suffix) {
            const auto peer = figures().find({shipped + suffix, radius});
            return shape == shipped && peer != figures().end() && f.ms > 0 ? peer->second.ms / f.ms : 0.0;
        };
        std::printf("%s,%d,%.1f,%.1f,%.3f,%.2f,%.1f,%.1f,%.1f,%.2f,%.2f\n", shape.c_str(), radius, f.ms,
                    f.paddedPixels * 1e-6, perPixel, perPixel / basePerPixel, f.phase[0], f.phase[1], f.phase[2],
                    peerRatio("-teams"), peerRatio("-wholeBands"));
    }
    return 0;
}
