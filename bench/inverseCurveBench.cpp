// The Exp and Gamma curves' inverses at the integer depths, on one chunk of a 4K render's
// output (4 rows of 3840 colour values in three planes, about what a finish chunk
// holds): today's logarithm or power and multiply (log1pRow or powRow of each math path,
// then multiplyRow; "log" in the names below stands for either) against the lookup of
// the codes (inverseCurveCodes.h, plain and 8-lane). Three kinds of row set: a gentle
// one, as most of a blurred frame is (a few hundredths of a code a pixel, so that 32
// neighbours lie within a code or two), a wavy one (about half a code a pixel, still
// smooth enough that neighbours share their table entries), and codes drawn at random,
// the lookup's worst case. Before timing, every set is checked to give
// the same codes both ways. At the end: lookup / logarithm per set and path, of the
// medians with --benchmark_repetitions (the machine is shared). Also the table's build,
// on the processor's math path.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imaging/imagingConversions.h"
#include "output/gainCurves.h"
#include "output/inverseCurveCodes.h"
#include "output/inverseCurveThresholds.h"
#include "quobrel/avx2FmaSupport.h"
#include "quobrel/mathPath.h"

namespace {

using namespace quobrel;

constexpr int cols = 3840, rows = 4, planes = 3;
constexpr int values = cols * rows * planes;

enum class Rows { Gentle, Smooth, Random };

struct Case {
    const char* name;
    int maxVal;
    float gain;
    Rows rows;
    GainMode mode = GainMode::Exp;
};
constexpr Case cases[] = {
    {"8bit_gain2.5_gentle", 255, 2.5f, Rows::Gentle},
    {"8bit_gain2.5_smooth", 255, 2.5f, Rows::Smooth},
    {"8bit_gain2.5_random", 255, 2.5f, Rows::Random},
    {"16bit_gain2.5_smooth", 32768, 2.5f, Rows::Smooth},
    {"16bit_gain2.5_random", 32768, 2.5f, Rows::Random},
    {"16bit_gain0.1_smooth", 32768, 0.1f, Rows::Smooth},
    {"16bit_gain0.1_random", 32768, 0.1f, Rows::Random},
    {"8bit_gamma2.5_gentle", 255, 2.5f, Rows::Gentle, GainMode::Gamma},
    {"8bit_gamma2.5_smooth", 255, 2.5f, Rows::Smooth, GainMode::Gamma},
    {"8bit_gamma2.5_random", 255, 2.5f, Rows::Random, GainMode::Gamma},
    {"16bit_gamma2.5_smooth", 32768, 2.5f, Rows::Smooth, GainMode::Gamma},
    {"16bit_gamma2.5_random", 32768, 2.5f, Rows::Random, GainMode::Gamma},
};

// Forward-curve values of codes 0 ... top: along each row a slow wave of a few codes, or
// a few slow waves across most codes, each with some noise, or codes at random; every
// 97th value an unpremultiplied oddity.
std::vector<float> rowSet(const Case& c) {
    std::mt19937 generator(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int top = c.maxVal == 255 ? 255 : 65535;
    std::vector<float> v(values);
    for (int i = 0; i < values; ++i) {
        const int x = i % cols, row = i / cols;
        double code = unit(generator) * top;
        if (c.rows == Rows::Gentle)
            code = (0.4 + 0.08 * std::sin(x * 0.002 + row * 0.3)) * c.maxVal + unit(generator) * 0.3 * c.maxVal / 255;
        else if (c.rows == Rows::Smooth)
            code = (0.5 + 0.45 * std::sin(x * 0.004 + row * 0.3) * std::cos(x * 0.0011)) * c.maxVal +
                   unit(generator) * 3.0;
        const double y = code / c.maxVal;
        v[i] = static_cast<float>(c.mode == GainMode::Gamma ? std::pow(y, c.gain) : std::expm1(c.gain * y));
        if (i % 97 == 0) v[i] *= 1.0f + static_cast<float>(unit(generator)) * 1e-3f;
    }
    return v;
}

std::vector<int> roundedCodes(const std::vector<float>& v, int maxVal) {
    std::vector<int> codes(v.size());
    std::vector<std::uint16_t> words(v.size());
    if (maxVal == 255) {
        std::vector<std::uint8_t> bytes(v.size());
        imaging::roundAndSaturate(v.data(), 0, bytes.data(), 0, static_cast<int>(v.size()), 1);
        for (std::size_t i = 0; i < v.size(); ++i) codes[i] = bytes[i];
    } else {
        imaging::roundAndSaturate(v.data(), 0, words.data(), 0, static_cast<int>(v.size()), 1);
        for (std::size_t i = 0; i < v.size(); ++i) codes[i] = words[i];
    }
    return codes;
}

enum class Method { LogSse2, LogAvx2, CodesPlain, CodesAvx2 };

struct Prepared {
    std::vector<float> input;
    InverseCodeTable sse2Table, avx2Table;
};

std::map<std::string, Prepared>& prepared() {
    static std::map<std::string, Prepared> sets;
    return sets;
}

std::map<std::string, double>& timeOf() {
    static std::map<std::string, double> results;
    return results;
}

imaging::MathPath pathOf(Method m) {
    return m == Method::LogAvx2 || m == Method::CodesAvx2 ? imaging::MathPath::Avx2 : imaging::MathPath::Sse2;
}

// One pass over the row set in place, row by row as the output stage goes.
void apply(Method m, const Case& c, Prepared& p, std::vector<float>& work) {
    const InverseCurve curve = inverseCurve(c.mode, c.gain, static_cast<float>(c.maxVal));
    const InverseCurveCodes codes = (m == Method::CodesAvx2 ? p.avx2Table : p.sse2Table).codes();
    for (int r = 0; r < rows * planes; ++r) {
        float* row = work.data() + r * cols;
        switch (m) {
        case Method::LogSse2:
        case Method::LogAvx2: applyInverseCurve(curve, row, cols); break;
        case Method::CodesPlain: inverseCodesRow(codes, row, cols); break;
        case Method::CodesAvx2: inverseCodesRowAvx2(codes, row, cols); break;
        }
    }
}

void run(benchmark::State& state, Method m, Case c) {
    imaging::selectMathPath(pathOf(m));
    Prepared& p = prepared()[c.name];
    std::vector<float> work(values);
    for (auto _ : state) {
        work = p.input;
        apply(m, c, p, work);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
}

// The table's build, paid once per change of gain: two neighbouring gains in turn.
void build(benchmark::State& state, int maxVal, GainMode mode) {
    InverseCodeTable table;
    const float gains[2] = {2.5f, std::nextafter(2.5f, 3.0f)};
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.prepare(gains[k], maxVal, mode));
        k ^= 1;
    }
}

bool prepareAndCheck(const Case& c, bool avx2) {
    Prepared& p = prepared()[c.name];
    p.input = rowSet(c);
    bool same = true;
    for (imaging::MathPath path : {imaging::MathPath::Sse2, imaging::MathPath::Avx2}) {
        if (path == imaging::MathPath::Avx2 && !avx2) continue;
        imaging::selectMathPath(path);
        InverseCodeTable& table = path == imaging::MathPath::Avx2 ? p.avx2Table : p.sse2Table;
        if (!table.prepare(c.gain, c.maxVal, c.mode)) return false;
        std::vector<float> expected = p.input, plain = p.input, wide = p.input;
        apply(path == imaging::MathPath::Avx2 ? Method::LogAvx2 : Method::LogSse2, c, p, expected);
        const std::vector<int> want = roundedCodes(expected, c.maxVal);
        apply(Method::CodesPlain, c, p, plain);
        same = same && roundedCodes(plain, c.maxVal) == want;
        if (avx2) {
            // The 8-lane lookup reads the same table as the plain one.
            const InverseCurveCodes codes = table.codes();
            for (int r = 0; r < rows * planes; ++r) inverseCodesRowAvx2(codes, wide.data() + r * cols, cols);
            same = same && roundedCodes(wide, c.maxVal) == want;
        }
    }
    return same;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                timeOf()[name] = run.GetAdjustedRealTime();
                medians_.insert(name);
            } else if (run.run_type == Run::RT_Iteration && medians_.count(name) == 0) {
                timeOf()[name] = run.GetAdjustedRealTime();  // a single run: its own time
            }
        }
    }

private:
    std::set<std::string> medians_;
};

void printRatio(const std::string& set, const char* newName, const char* oldName) {
    const auto n = timeOf().find(set + "/" + newName), o = timeOf().find(set + "/" + oldName);
    if (n == timeOf().end() || o == timeOf().end()) return;
    std::printf("%-22s %-11s %8.1f us, %-8s %8.1f us: new / old = %.2f\n", set.c_str(), newName, n->second, oldName,
                o->second, n->second / o->second);
}

}  // namespace

int main(int argc, char** argv) {
    const bool avx2 = avx2FmaUsable();
    for (const Case& c : cases) {
        if (!prepareAndCheck(c, avx2)) {
            std::printf("%s: the lookup does not give the logarithm's codes; no timing\n", c.name);
            return 1;
        }
    }
    std::printf("every row set: the same codes both ways, on every path\n");
    const Method methods[] = {Method::LogSse2, Method::LogAvx2, Method::CodesPlain, Method::CodesAvx2};
    const char* names[] = {"logSse2", "logAvx2", "codesPlain", "codesAvx2"};
    for (const Case& c : cases) {
        for (int k = 0; k < 4; ++k) {
            if (!avx2 && pathOf(methods[k]) == imaging::MathPath::Avx2) continue;
            benchmark::RegisterBenchmark((std::string(c.name) + "/" + names[k]).c_str(), run, methods[k], c)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    }
    imaging::initialise();
    for (const GainMode mode : {GainMode::Exp, GainMode::Gamma}) {
        const std::string curve = mode == GainMode::Gamma ? "gamma" : "exp";
        for (const int maxVal : {255, 32768}) {
            benchmark::RegisterBenchmark(("tableBuild/" + curve + (maxVal == 255 ? "/8bit" : "/16bit")).c_str(), build,
                                         maxVal, mode)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const Case& c : cases) {
        printRatio(c.name, "codesPlain", "logSse2");
        printRatio(c.name, "codesAvx2", "logAvx2");
    }
    imaging::initialise();
    return 0;
}
