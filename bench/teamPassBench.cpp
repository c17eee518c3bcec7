// One band's pass shared by a team of threads (kernel/teamPass.h) against the pass alone:
// the band a 4K 8-bit hexagon render blurs at radii 250 (single sums) and 1000 (double
// sums), on teams of 1 to 15 threads, each piece of even width. What a team gains over
// one thread shows what the exchanges every 64 steps, the halos and the threads' shared
// memory traffic leave of the team's size; a team of one is the lone pass itself.
//
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true: the summary
// takes the medians.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "benchFrames.h"
#include "phasedRender.h"
#include "kernel/hexagonBlur.h"
#include "kernel/teamPass.h"
#include "pipeline/blurGeometry.h"
#include "pipeline/kernelFamily.h"
#include "pipeline/planeBands.h"
#include "quobrel/avx2FmaSupport.h"

namespace {

using namespace quobrel;
using Family = Avx2FmaFamily;

const int teamSizes[] = {1, 2, 4, 8, 15};

struct BandCase {
    int radius;
    SumPrecision sums;
};

// The first full band of the render's plane: its source rows with their context, random
// values in the working range of an 8-bit Exp render.
struct Band {
    cv::Mat source;
    int keep;  // result rows kept, from the band's first
    HexagonKernelSetup setup;
};

Band bandFor(const BandCase& c) {
    const BlurGeometry g = computeBlurGeometry(bench::frameRows, bench::frameCols, static_cast<float>(c.radius),
                                               EdgeMode::Repeat, GainMode::Exp, false, 1, 0);
    const int keep = std::min(bandRowsFor(c.radius, c.sums), g.kernelRows);
    const int rows = std::min(keep + 2 * (c.radius + 2), g.paddedRows);
    Band band;
    // Rows readable for whole vectors, as the 8-lane pass asks.
    cv::Mat wide(rows, (g.paddedCols + 7) / 8 * 8, CV_32FC1);
    cv::randu(wide, 0.0f, 12.0f);
    band.source = wide.colRange(0, g.paddedCols);
    band.keep = std::min(keep, band.source.rows);
    band.setup = makeHexagonKernelSetup(rows, g.paddedCols, static_cast<float>(c.radius), false,
                                        Family::ringSpareFloats, c.sums);
    return band;
}

void teamPass(benchmark::State& state, BandCase c) {
    if (!avx2FmaUsable()) {
        state.SkipWithError("no AVX2 and FMA on this processor");
        return;
    }
    const int members = static_cast<int>(state.range(0));
    const Band band = bandFor(c);
    const HexagonKernelSetup& k = band.setup;
    const int elements = k.ringElements();
    cv::Mat result(band.keep, (k.outCols + 7) / 8 * 8, CV_32FC1);
    const ResultRows out{result.ptr<float>(), result.step, 0, band.keep};
    // Even cuts at multiples of 8, where the result's last vector allows.
    std::vector<int> bounds{0};
    for (int m = 1; m < members; ++m) {
        int cut = static_cast<int>(static_cast<long long>(elements) * m / members) / 8 * 8;
        if (!teamCutAllowed(cut, k.resultColumnOffset, k.outCols)) cut -= 8;
        bounds.push_back(cut);
    }
    bounds.push_back(elements);
    std::unique_ptr<TeamLink[]> links(new TeamLink[members]);
    std::vector<AlignedBuffer> rings(members), edges(members);
    std::vector<TeamPiece> pieces(members);
    for (int m = 0; m < members; ++m) {
        rings[m].resize(teamRingBytes(bounds[m + 1] - bounds[m], Family::ringSpareFloats, c.sums));
        edges[m].resize(teamEdgeBytes(c.sums));
        links[m].edges = edges[m].data();
        pieces[m] = TeamPiece{band.source, out, bounds[m], bounds[m + 1], &links[m],
                              m > 0 ? &links[m - 1] : nullptr, m + 1 < members ? &links[m + 1] : nullptr,
                              rings[m].data()};
    }
    const std::atomic<bool> never{false};
    AlignedBuffer lone;
    for (auto _ : state) {
        if (members == 1) {
            hexagonBlurRows<Family>(band.source, static_cast<float>(c.radius), lone, false, c.sums, out);
            continue;
        }
        for (int m = 0; m < members; ++m) links[m].blocks.store(0);
#pragma omp parallel num_threads(members)
        {
            const int m = omp_get_thread_num();
            if (m < members) runTeamPieces<Family>(&pieces[m], 1, static_cast<float>(c.radius), false, c.sums, never);
        }
    }
}

// Medians by (radius, team size).
std::map<std::pair<int, int>, double>& medians() {
    static std::map<std::pair<int, int>, double> all;
    return all;
}

class TeamReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!bench::isSummaryRun(run)) continue;
            // band/<radius>/<team size>/...
            const std::string name = run.benchmark_name();
            const std::size_t first = name.find('/'), second = name.find('/', first + 1);
            const int radius = std::stoi(name.substr(first + 1));
            const int members = std::stoi(name.substr(second + 1));
            medians()[{radius, members}] = run.GetAdjustedRealTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const BandCase cases[] = {{250, SumPrecision::Single}, {1000, SumPrecision::Double}};
    for (const BandCase& c : cases) {
        const std::string name = "band/" + std::to_string(c.radius);
        auto* b = benchmark::RegisterBenchmark(name.c_str(), teamPass, c);
        for (int members : teamSizes) b->Arg(members);
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TeamReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nradius,team,ms,alone_over_team\n");
    for (const auto& [key, ms] : medians()) {
        const double alone = medians()[{key.first, 1}];
        std::printf("%d,%d,%.1f,%.2f\n", key.first, key.second, ms, ms > 0 ? alone / ms : 0.0);
    }
    return 0;
}
