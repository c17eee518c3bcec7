// What bounds the blur phase: the AVX2+FMA main pass (hexagonPassAvx2) taken apart on the
// band a 4K render at radius 50 blurs, each case against the machine's multiply-add
// ceiling measured in the same run (fmaThroughput) on the same number of threads, and
// beside the ceiling of the gather's own shape: one 8-float load per multiply-add.
//
// The pass does one lane multiply-add per impulse and source pixel (its half-row sums
// serve both half-rows of a source row), each with its own unaligned source load; then on
// every ring element of every step the addition of the step before's half-row sum (a load
// and a store) and the three running sums (3 loads, 3 additions, 3 stores) and, every
// second step, a scaled result row. The cases (table in registerAll) change one thing at a time:
// the impulse list (what the scatter costs, what the running sums and the result write
// cost without it), where the source rows and the ring live in the cache (impulses moved
// onto one source row; a plane width whose ring fits L1), the sums' precision, the
// running sums' stores alone (no pass: what the sums would cost if only their stores
// did), and the thread count: each thread on its own band as the render's threads are,
// so the per-thread rate on every thread over that on one shows what the threads share (L3,
// memory, the cores of a shared host). Last, the render's own phase 2: the four planes'
// bands shared out as threads become free, as bandWorker does, beside the same bands'
// rows only copied: the memory traffic that bounds it.
//
// Every case counts the real pass's lane multiply-adds (impulses x source pixels),
// also those that drop impulses: their rate then says how fast the real work would go if
// only the part that remains cost anything, and the shares of time add up.
//
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true: the summary
// takes the medians.

#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "benchFrames.h"
#include "fmaThroughput.h"
#include "phasedRender.h"
#include "kernel/hexagonBlur.h"
#include "pipeline/blurBand.h"
#include "pipeline/blurGeometry.h"
#include "pipeline/kernelFamily.h"
#include "pipeline/planeBands.h"
#include "quobrel/avx2FmaSupport.h"

namespace {

using namespace quobrel;

constexpr float renderRadius = 50.0f;  // an integer radius: 12 impulses
// The hexagon render's planes at 4K (Repeat edges): their width is the band's.
const BlurGeometry geometry = computeBlurGeometry(bench::frameRows, bench::frameCols, renderRadius, EdgeMode::Repeat,
                                                  GainMode::Exp, false, 1, 0);
const int wideCols = geometry.paddedCols;
// The ring's four rows in L1 (with the source rows a step reads), at radius 5: 16 + 8 x 64
// columns, so that its ring row is 8 whole groups of the gather's interior and 6 edge blocks.
constexpr int narrowCols = 528;
// A band of the render at radius 50: the rows it keeps and its context of H + 2 above
// and below. Every probe sweeps this many rows, so all have the same steps.
const int keptRows = bandRowsFor(50);
const int bandSourceRows = keptRows + 2 * (50 + 2);

enum class Variant {
    Real,      // the impulses of the radius
    OneRow,    // the same, all on the first one's half-row: same loads, one source row
    NoResult,  // the real impulses, no result row written
    One,       // the first impulse only
    None,      // no impulse: running sums and result write alone
    Stores,    // the running sums' stores alone, no pass: how much of `None` they are
};
const char* variantName(Variant v) {
    switch (v) {
        case Variant::Real: return "real";
        case Variant::OneRow: return "oneRow";
        case Variant::NoResult: return "noResult";
        case Variant::One: return "one";
        case Variant::None: return "none";
        case Variant::Stores: return "stores";
    }
    return "";
}

struct Probe {
    Variant variant;
    int radius;
    int cols;
    SumPrecision sums;
};

// "pass/<variant>[Double]/r<radius>/<columns>/threads:<n>", built by appending (GCC 12
// warns falsely about "literal" + std::string).
std::string passName(const Probe& p, int threads) {
    std::string name("pass/");
    name.append(variantName(p.variant)).append(p.sums == SumPrecision::Double ? "Double" : "");
    name.append("/r").append(std::to_string(p.radius)).append("/").append(std::to_string(p.cols));
    name.append("/threads:").append(std::to_string(threads));
    return name;
}

// A float plane of random values with the render's row layout: a 64-byte multiple stride
// with slack columns of zeros that the 8-lane loads may read.
cv::Mat randomPlane(int rows, int cols, unsigned seed) {
    const std::size_t stride = roundUpTo64((static_cast<std::size_t>(cols) + 100) * sizeof(float));
    cv::Mat storage(rows, static_cast<int>(stride / sizeof(float)), CV_32FC1, cv::Scalar(0));
    cv::Mat plane = storage.colRange(0, cols);
    cv::RNG rng(seed);
    rng.fill(plane, cv::RNG::UNIFORM, 0.0f, 1.0f);
    return plane;
}

// The real pass's lane multiply-adds on a band of `cols` columns at `radius`.
double laneFmasOf(int radius, int cols) {
    const int impulses = makeHexagonKernelSetup(1, 8, static_cast<float>(radius), false, 8).impulseCount;
    return static_cast<double>(impulses) * bandSourceRows * cols;
}

// One thread's band: its source, ring and result, and the pass over them.
struct BandProbe {
    cv::Mat source, result;
    AlignedBuffer ring;
    HexagonKernelSetup k;
    HexagonPass pass{};
    SumPrecision sums;
    bool storesOnly = false;

    BandProbe(const Probe& p, unsigned seed) : sums(p.sums) {
        source = randomPlane(bandSourceRows, p.cols, seed);
        k = makeHexagonKernelSetup(source.rows, p.cols, static_cast<float>(p.radius), false,
                                   Avx2FmaFamily::ringSpareFloats, sums);
        if (p.variant == Variant::OneRow)
            for (int n = 1; n < k.impulseCount; ++n) k.impulses[n].ky = k.impulses[0].ky;
        if (p.variant == Variant::One) k.impulseCount = 1;
        if (p.variant == Variant::None || p.variant == Variant::Stores) k.impulseCount = 0;
        storesOnly = p.variant == Variant::Stores;
        ring.resize(k.ringBytes());
        result.create(source.rows, static_cast<int>(k.outStride / sizeof(float)), CV_32FC1);
        const int reach = p.radius + 2;
        pass = makeHexagonPass(k, source, ring.data(),
                               ResultRows{result.ptr<float>(), k.outStride, reach, source.rows - reach});
        // An empty range ending at the same row: the same steps, no result row written.
        if (p.variant == Variant::NoResult) pass.keepBegin = pass.keepEnd;
    }
    void run() const {
        if (storesOnly) storeRunningSums(pass);
        else if (sums == SumPrecision::Double) hexagonPassDoubleSumsAvx2(pass);
        else hexagonPassAvx2(pass);
    }

    // The stores of the pass's running sums (single sums) on its own ring and steps,
    // without their loads and additions: per block of 8 elements and step, the half row,
    // R[i], R[i - 1] and, one element to the right, R[i - 2].
    __attribute__((target("avx2"))) static void storeRunningSums(const HexagonPass& p) {
        const int elements = p.windowEnd - p.windowBegin;
        const int needed = 2 * p.keepEnd + p.firstResultStep;
        const int steps = needed < p.steps ? needed : p.steps;
        float* ring[ringRows];
        for (int slot = 0; slot < ringRows; ++slot) ring[slot] = reinterpret_cast<float*>(p.ring + slot * p.ringStride);
        for (int i = 0; i < steps; ++i) {
            const __m256 v = _mm256_set1_ps(static_cast<float>(i));
            float* r0 = ring[i & 3];
            float* r1 = ring[(i + 3) & 3];
            float* r2 = ring[(i + 2) & 3];
            for (int c = 0; c < elements; c += 8) {
                _mm256_storeu_ps(ring[ringHalfRow] + c, v);
                _mm256_storeu_ps(r0 + c, v);
                _mm256_storeu_ps(r1 + c, v);
                _mm256_storeu_ps(r2 + c + 1, v);
            }
        }
    }
};

// The narrow band has 1/8 of the columns: 8 passes an iteration keep the work alike.
int passesOf(const Probe& p) { return p.cols == narrowCols ? 8 : 1; }

struct Case {
    std::string name;
    int threads = 1;
    double laneFmas = 0;  // per iteration, over all threads
};
std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}
std::map<std::string, double>& medianMs() {
    static std::map<std::string, double> all;
    return all;
}
std::map<std::string, double>& ceilings() {  // [lanes/s]
    static std::map<std::string, double> all;
    return all;
}

void bandPass(benchmark::State& state, Probe probe, int threads) {
    const int passes = passesOf(probe);
    std::vector<std::unique_ptr<BandProbe>> probes(threads);
    // Each thread builds its own band, so its pages are its own from the start.
#pragma omp parallel num_threads(threads)
    probes[omp_get_thread_num()] = std::make_unique<BandProbe>(probe, 11u + static_cast<unsigned>(omp_get_thread_num()));
    auto once = [&] {
#pragma omp parallel num_threads(threads)
        for (int n = 0; n < passes; ++n) probes[omp_get_thread_num()]->run();
    };
    once();  // the first touch of the rings and results is not timed
    for (auto _ : state) {
        once();
        benchmark::ClobberMemory();
    }
}

// The hexagon render's phase 2 at 4K radius 50: the bands of four planes, shared out as
// threads become free (blurBand, a dynamic schedule of one band), as bandWorker does.
PlaneBands renderBandList() {
    return PlaneBands(geometry.paddedRows, geometry.radiusInt, false, geometry.borderRows,
                      geometry.borderRows + geometry.rows, BandPolicy::ByRadius);
}

//
// Beside it, the same bands only copied, source rows to the rows they keep: the memory
// traffic the phase cannot avoid (its four planes, 147 MB, are read and its results
// written once), at the rate the machine's memory gives.
const std::vector<cv::Mat>& renderPlanes() {
    static const std::vector<cv::Mat> planes = [] {
        std::vector<cv::Mat> p;
        for (unsigned n = 0; n < 4; ++n) p.push_back(randomPlane(geometry.paddedRows, geometry.paddedCols, 21u + n));
        return p;
    }();
    return planes;
}

// The four planes' results, a row of the kernel's width and its vector's overrun each.
std::vector<cv::Mat> bandResults() {
    std::vector<cv::Mat> results(4);
    for (cv::Mat& r : results) r.create(geometry.paddedRows, geometry.paddedCols + 8, CV_32FC1);
    return results;
}

// Times `once`, after one untimed call that grows the work buffers.
template <class Once>
void timeBandsRun(benchmark::State& state, Once&& once) {
    once();
    for (auto _ : state) {
        once();
        benchmark::ClobberMemory();
    }
}

void renderBands(benchmark::State& state, int threads, bool copyOnly) {
    const std::vector<cv::Mat>& planes = renderPlanes();
    const PlaneBands bands = renderBandList();
    const int count = bands.count();
    std::vector<cv::Mat> results = bandResults();
    std::vector<AlignedBuffer> work(threads);
    auto once = [&] {
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
        for (int j = 0; j < 4 * count; ++j) {
            const PlaneBand band = bands.band(j % count);
            if (copyOnly) {
                const cv::Mat& plane = planes[j / count];
                plane.rowRange(band.resultBegin, band.resultEnd)
                    .copyTo(results[j / count](cv::Range(band.resultBegin, band.resultEnd), cv::Range(0, plane.cols)));
                continue;
            }
            blurBand<CpuPath::Avx2Fma>(planes[j / count], renderRadius, false, SumPrecision::Single, band,
                                       work[omp_get_thread_num()], results[j / count]);
        }
    };
    timeBandsRun(state, once);
    state.SetLabel(std::to_string(4 * count) + " bands");
}

// The same bands as work items of all four planes, the schedule that finishing result
// rows of all planes while they are in the cache (phases 2 and 3 as one) would need: each
// item a band of the four planes, their passes on a ring each, run in turn `chunkRows`
// result rows at a time (the four planes' rows of a chunk then lie in the cache together),
// or with chunkRows 0 one whole pass after the other (the items' size alone, each plane's
// source rows streamed as in renderBands). The floats are renderBands'.
void renderBandsByFour(benchmark::State& state, int threads, int chunkRows) {
    const std::vector<cv::Mat>& planes = renderPlanes();
    const PlaneBands bands = renderBandList();
    const int count = bands.count();
    std::vector<cv::Mat> results = bandResults();
    std::vector<AlignedBuffer> work(threads);
    auto once = [&] {
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
        for (int j = 0; j < count; ++j) {
            const PlaneBand band = bands.band(j);
            const HexagonKernelSetup k = makeHexagonKernelSetup(band.sourceEnd - band.sourceBegin,
                                                                geometry.paddedCols, renderRadius, false, 8);
            AlignedBuffer& rings = work[omp_get_thread_num()];
            rings.resize(4 * k.ringBytes());
            HexagonPass pass[4];
            for (int p = 0; p < 4; ++p) {
                pass[p] = makeHexagonPass(k, bandSource(planes[p], band), rings.data() + p * k.ringBytes(),
                                          bandRows(band, results[p]));
            }
            // Result row r is complete after step 2r + firstResultStep + 1 (an even step),
            // so a chunk of rows ends at an odd step, where the next begins its step pairs.
            const int step = chunkRows > 0 ? chunkRows : pass[0].keepEnd;
            int stepBegin = 0;
            for (int r = pass[0].keepBegin; r < pass[0].keepEnd; r += step) {
                const int stepEnd = 2 * std::min(pass[0].keepEnd, r + step) + pass[0].firstResultStep;
                for (HexagonPass& p : pass) {
                    p.stepBegin = stepBegin;
                    p.stepEnd = stepEnd;
                    hexagonPassAvx2(p);
                }
                stepBegin = stepEnd;
            }
        }
    };
    timeBandsRun(state, once);
    state.SetLabel(std::to_string(count) + " items of 4 planes");
}

// Rows of one plane's bands: the source rows they sweep, or the result rows they keep.
double renderBandRows(bool swept) {
    const PlaneBands bands = renderBandList();
    double rows = 0;
    for (int j = 0; j < bands.count(); ++j) {
        const PlaneBand b = bands.band(j);
        rows += swept ? b.sourceEnd - b.sourceBegin : b.resultEnd - b.resultBegin;
    }
    return rows;
}

double renderBandsLaneFmas() { return 4 * laneFmasOf(50, geometry.paddedCols) / bandSourceRows * renderBandRows(true); }

// The ceilings, each call's rate as a counter (the summary takes its median): independent
// multiply-add chains without memory traffic, and the gather's shape of one load per
// multiply-add from L1, aligned and not (fmaThroughput.h).
void ceiling(benchmark::State& state, int threads, int misalignment) {
    double sum = 0;
    for (auto _ : state)
        sum += misalignment < 0 ? bench::fmaLaneRate(threads) : bench::fmaLoadLaneRate(threads, misalignment);
    state.counters["lanes_per_s"] = sum / static_cast<double>(state.iterations());
}

void add(benchmark::internal::Benchmark* b, const std::string& name, int threads, double laneFmas) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    cases().push_back({name, threads, laneFmas});
}

void registerAll() {
    const int threadCounts[] = {1, omp_get_max_threads()};
    for (int t : threadCounts) {
        for (const auto& [kind, misalignment] : {std::pair{"fma", -1}, {"fmaLoadAligned", 0}, {"fmaLoadUnaligned", 4}}) {
            const std::string name = std::string(kind).append("/threads:").append(std::to_string(t));
            add(benchmark::RegisterBenchmark(name.c_str(), ceiling, t, misalignment), name, t, 0);
        }
    }
    constexpr SumPrecision single = SumPrecision::Single;
    const Probe probes[] = {
        // The render's band taken apart.
        {Variant::Real, 50, wideCols, single},      // the figure to explain
        {Variant::OneRow, 50, wideCols, single},    // source rows from L1 instead of L2/L3
        {Variant::NoResult, 50, wideCols, single},  // the result write
        {Variant::One, 50, wideCols, single},       // one impulse's scatter over the sums
        {Variant::None, 50, wideCols, single},      // the running sums alone
        {Variant::Stores, 50, wideCols, single},    // their stores alone
        // The same 12 impulses at a small radius: edges of 12 columns instead of 102
        // (the 8-lane edge code costs several times the interior's per column), source
        // rows within 12 rows of each other (in L2) instead of 104 (L2 and L3).
        {Variant::Real, 5, wideCols, single},
        // The running sums' cache level: 4K wide the ring's rows (64 KB) live in L2, 528
        // wide in L1. Without impulses every block is alike (no interior or edge).
        {Variant::None, 5, wideCols, single},
        {Variant::None, 5, narrowCols, single},
        // Double sums: twice the ring's bytes and two vectors per block.
        {Variant::Real, 50, wideCols, SumPrecision::Double},
    };
    for (const Probe& p : probes) {
        for (int t : threadCounts) {
            const std::string name = passName(p, t);
            add(benchmark::RegisterBenchmark(name.c_str(), bandPass, p, t), name, t,
                laneFmasOf(p.radius, p.cols) * passesOf(p) * t);
        }
    }
    for (int t : threadCounts) {
        const std::string name = "renderBands/threads:" + std::to_string(t);
        add(benchmark::RegisterBenchmark(name.c_str(), renderBands, t, false), name, t, renderBandsLaneFmas());
        const std::string copies = "renderBandCopies/threads:" + std::to_string(t);
        add(benchmark::RegisterBenchmark(copies.c_str(), renderBands, t, true), copies, t, 0);
        for (const auto& [chunkRows, kind] : {std::pair{16, "interleaved"}, std::pair{0, "inTurn"}}) {
            const std::string byFour = std::string("renderBandsByFour/") + kind + "/threads:" + std::to_string(t);
            add(benchmark::RegisterBenchmark(byFour.c_str(), renderBandsByFour, t, chunkRows), byFour, t,
                renderBandsLaneFmas());
        }
    }
}

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!bench::isSummaryRun(run)) continue;
            medianMs()[run.run_name.function_name] = run.GetAdjustedRealTime();
            const auto rate = run.counters.find("lanes_per_s");
            if (rate != run.counters.end()) ceilings()[run.run_name.function_name] = rate->second;
        }
    }
};

double ms(const std::string& name) {
    const auto found = medianMs().find(name);
    return found == medianMs().end() ? 0.0 : found->second;
}

const Case* findCase(const std::string& name) {
    for (const Case& c : cases())
        if (c.name == name) return &c;
    return nullptr;
}

double rateOf(const Case& c) {
    const double m = ms(c.name);
    return m > 0 ? c.laneFmas / (m * 1e-3) : 0.0;
}

void printSummary() {
    const int all = omp_get_max_threads();
    auto ceilingOf = [&](const char* kind, int t) {
        const auto found = ceilings().find(std::string(kind).append("/threads:").append(std::to_string(t)));
        return found == ceilings().end() ? 0.0 : found->second;
    };
    auto ceiling = [&](int t) { return ceilingOf("fma", t); };
    std::printf("\nmultiply-add ceiling: %.1f G lanes/s on 1 thread, %.1f on %d (per thread %.2f of one's)\n",
                ceiling(1) * 1e-9, ceiling(all) * 1e-9, all, ceiling(1) > 0 ? ceiling(all) / all / ceiling(1) : 0.0);
    for (int t : {1, all}) {
        if (ceiling(t) <= 0) continue;
        std::printf("with one load each, from L1, %d thread(s): aligned %.3f of the ceiling, unaligned %.3f\n", t,
                    ceilingOf("fmaLoadAligned", t) / ceiling(t), ceilingOf("fmaLoadUnaligned", t) / ceiling(t));
    }
    std::printf("band: %d source rows, %d columns (narrow: %d); impulses at radius 50: %d, at 5: %d; render: %d bands\n",
                bandSourceRows, wideCols, narrowCols, makeHexagonKernelSetup(1, 8, 50, false, 8).impulseCount,
                makeHexagonKernelSetup(1, 8, 5, false, 8).impulseCount, 4 * renderBandList().count());
    std::printf("\ncase,threads,ms,G_lane_fmas_per_s,share_of_ceiling,per_thread_over_one_thread\n");
    for (const Case& c : cases()) {
        if (c.name.rfind("fma", 0) == 0 || ms(c.name) <= 0) continue;
        const double rate = rateOf(c);
        double perThread = 1;
        if (c.threads > 1) {
            const Case* one = findCase(c.name.substr(0, c.name.rfind(':') + 1) + "1");
            perThread = one && rateOf(*one) > 0 ? rate / c.threads / rateOf(*one) : 0.0;
        }
        std::printf("%s,%d,%.3f,%.2f,%.3f,%.2f\n", c.name.c_str(), c.threads, ms(c.name), rate * 1e-9,
                    ceiling(c.threads) > 0 ? rate / ceiling(c.threads) : 0.0, perThread);
    }
    // The render band's real pass taken apart by differences of medians.
    for (int t : {1, all}) {
        auto of = [&](Variant v) { return ms(passName(Probe{v, 50, wideCols, SumPrecision::Single}, t)); };
        const double real = of(Variant::Real);
        if (real <= 0) continue;
        std::printf(
            "\nradius 50, %d columns, %d thread(s), shares of the real pass's time: running sums with the result write "
            "(none) %.2f, first impulse (one - none) %.2f, other %d impulses (real - one) %.2f; result write "
            "(real - noResult) %.2f; source rows beyond L1 (real - oneRow) %.2f\n",
            wideCols, t, of(Variant::None) / real, (of(Variant::One) - of(Variant::None)) / real,
            makeHexagonKernelSetup(1, 8, 50, false, 8).impulseCount - 1, (real - of(Variant::One)) / real,
            (real - of(Variant::NoResult)) / real, (real - of(Variant::OneRow)) / real);
    }
    // The running sums against their stores alone.
    for (int t : {1, all}) {
        auto of = [&](Variant v) { return ms(passName(Probe{v, 50, wideCols, SumPrecision::Single}, t)); };
        if (of(Variant::None) <= 0 || of(Variant::Stores) <= 0) continue;
        std::printf("running sums with the result write, %d thread(s): %.2f times the time of their stores alone\n", t,
                    of(Variant::None) / of(Variant::Stores));
    }
    // Memory: the render's bands against copying their rows, four planes read and written.
    const double copiedBytes = 2.0 * 4 * renderBandRows(false) * geometry.paddedCols * sizeof(float);
    for (int t : {1, all}) {
        const std::string suffix = "/threads:" + std::to_string(t);
        const double bands = ms("renderBands" + suffix), copies = ms("renderBandCopies" + suffix);
        if (bands <= 0 || copies <= 0) continue;
        std::printf("render's bands, %d thread(s): %.2f times the time of copying their rows (%.1f GB/s)\n", t,
                    bands / copies, copiedBytes / (copies * 1e6));
        const double interleaved = ms("renderBandsByFour/interleaved" + suffix);
        const double inTurn = ms("renderBandsByFour/inTurn" + suffix);
        if (interleaved <= 0 || inTurn <= 0) continue;
        std::printf("the same bands as items of four planes, %d thread(s): interleaved by 16 rows %.2f, "
                    "in turn %.2f times the time of items of one plane\n",
                    t, interleaved / bands, inTurn / bands);
    }
    // Cache level: the time per ring column and step, 4K wide over 512 wide.
    for (int t : {1, all}) {
        const Probe wide{Variant::None, 5, wideCols, SumPrecision::Single};
        const Probe narrow{Variant::None, 5, narrowCols, SumPrecision::Single};
        const double w = ms(passName(wide, t)), n = ms(passName(narrow, t));
        if (w <= 0 || n <= 0) continue;
        // Ring elements per row: the ring's stride.
        auto elements = [](int cols) {
            return static_cast<double>(makeHexagonKernelSetup(1, cols, 5, false, 8).ringElements());
        };
        std::printf("running sums alone, %d thread(s): time per ring element, ring in L2 (%d columns) / in L1 (%d): %.2f\n",
                    t, wideCols, narrowCols, (w / elements(wideCols)) / (n / (passesOf(narrow) * elements(narrowCols))));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!avx2FmaUsable()) {
        std::printf("no AVX2 and FMA on this processor: nothing to measure\n");
        return 0;
    }
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printSummary();
    return 0;
}
