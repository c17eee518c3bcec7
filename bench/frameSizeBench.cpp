// Whether small frames get the threads they can use: a 4K composition at radius 50 as
// After Effects renders it at full, half, quarter and eighth resolution (the frame and
// the radius scaled alike: the previews users scrub through), 8-bit, Exp 2.5, Repeat,
// regular hexagon, on teams of 1, 2, 4, 8, 12 and every thread, and with the render's own
// choice. The summary gives, for each size, every team's time over the best team's
// (medians of repetitions): the render's choice should be at or near 1.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "phasedRender.h"

namespace {

using namespace quobrel;
using namespace quobrel::bench;

constexpr int divisors[] = {1, 2, 4, 8};
constexpr float fullRadius = 50.0f;

// Team sizes by name; 0 is the render's own choice.
std::vector<int> teams() {
    std::vector<int> t;
    for (int n : {1, 2, 4, 8, 12}) {
        if (n < omp_get_max_threads()) t.push_back(n);
    }
    t.push_back(omp_get_max_threads());
    t.push_back(0);
    return t;
}

std::string teamName(int threads) { return threads == 0 ? "own" : std::to_string(threads); }

void render(benchmark::State& state, int divisor, int threads) {
    RenderKnobs knobs;
    knobs.threads = threads;
    timePhasedRender(state, knobs, fullRadius / static_cast<float>(divisor), true, frameRows / divisor,
                     frameCols / divisor);
}

// Median milliseconds by divisor and team size (0: the render's own choice).
std::map<int, std::map<int, double>>& medians() {
    static std::map<int, std::map<int, double>> all;
    return all;
}

class SizeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!isSummaryRun(run)) continue;
            // size/<divisor>/threads:<team>/...
            const std::string name = run.benchmark_name();
            const std::size_t a = name.find('/') + 1, b = name.find('/', a);
            const std::size_t c = name.find(':', b) + 1, d = name.find('/', c);
            const std::string team = name.substr(c, d - c);
            const int threads = team == "own" ? 0 : std::stoi(team);
            medians()[std::stoi(name.substr(a, b - a))][threads] = run.GetAdjustedRealTime();
        }
    }
};

void printSummary() {
    std::printf("\nframe,radius,team,ms,over_best\n");
    for (const auto& [divisor, byTeam] : medians()) {
        double best = 0;
        for (const auto& [team, ms] : byTeam) {
            if (team != 0 && (best == 0 || ms < best)) best = ms;
        }
        for (const auto& [team, ms] : byTeam) {
            std::printf("%dx%d,%.2f,%s,%.2f,%.2f\n", frameCols / divisor, frameRows / divisor, fullRadius / divisor,
                        teamName(team).c_str(), ms, best > 0 ? ms / best : 0.0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int divisor : divisors) {
        for (int threads : teams()) {
            const std::string name = "size/" + std::to_string(divisor) + "/threads:" + teamName(threads);
            benchmark::RegisterBenchmark(name.c_str(), render, divisor, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.2)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
    }
    benchmark::Initialize(&argc, argv);
    SizeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary();
    benchmark::Shutdown();
    return 0;
}
