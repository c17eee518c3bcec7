// Sequences through the tool: 16 frames of 3840 x 2160 at Radius 50, as 8-bit PNG and as
// half-float EXR, `quobrel render` run as a user runs it (a separate process) on frames
// this program writes once into a temporary folder. Each round runs three ways, in turn
// so that all meet the same machine load:
//   before    one frame after another at the libraries' own compression
//             (--frames-in-flight 1 --compression standard): how the tool rendered
//             sequences before the pipeline;
//   oneByOne  one frame after another at the fast compression (--frames-in-flight 1);
//   pipeline  as the tool runs by default: frames in flight, fast compression.
// At the end it prints the frames per second of each (medians of the rounds) and the
// ratios of the rounds' times (medians), so that figures from a shared machine compare
// runs made side by side.
//
// Then each stage of a frame on its own, in this process, as the pipeline runs it:
// decode (the file read and turned into host codes), render (through the module and the
// emulator), encode (file values written and flushed). One frame at a time, the sequence
// takes their sum a frame; in the pipeline the decoding and encoding of several frames
// overlap the render, so on enough cores it approaches the slowest stage over the
// frames working on it at once.
//
// Last, PNG's zlib levels on a 4K frame, textured (as a Radius 0 render writes it) and
// blurred (Radius 50): the time to write it and its size, which chose the fast level;
// and libpng's row filters at that level, which chose the fast filter.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "effectRunner.h"
#include "imageFiles.h"
#include "pixelCodes.h"
#include "syntheticFrame.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quobrel;
using Clock = std::chrono::steady_clock;

constexpr int frameCount = 16;
constexpr int rounds = 5;
const cv::Size frameSize{3840, 2160};
constexpr double radius = 50;

struct Format {
    const char* name;       // "png8"
    const char* extension;  // "png"
    int depth;              // the render's
    OIIO::TypeDesc stored;  // the input files' type
};

const Format png8{"png8", "png", 8, OIIO::TypeDesc::UINT8};
const Format exrHalf{"exrHalf", "exr", 32, OIIO::TypeDesc::HALF};

struct Way {
    const char* name;
    std::vector<std::string> options;
};

const std::vector<Way> ways{
    {"before", {"--frames-in-flight", "1", "--compression", "standard"}},
    {"oneByOne", {"--frames-in-flight", "1"}},
    {"pipeline", {}},
};

class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "quobrel-sequence-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

Folder& folder() {
    static Folder f;
    return f;
}

std::string framePattern(const Format& f, const char* stem) {
    return (folder().path() / (std::string(stem) + "." + f.name + ".%04d." + f.extension)).string();
}

std::string frameName(const Format& f, const char* stem, int frame) {
    char name[512];
    std::snprintf(name, sizeof name, framePattern(f, stem).c_str(), frame);
    return name;
}

// File values of the synthetic scene, panned a few pixels a frame so that no two frames
// are alike.
cv::Mat frameValues(int depth, int frame) {
    const cv::Mat scene = cli::toFileValues(cli::syntheticFrame(frameSize, depth));
    cv::Mat panned(scene.size(), scene.type());
    const int shift = (7 * frame) % scene.cols;
    scene.colRange(shift, scene.cols).copyTo(panned.colRange(0, scene.cols - shift));
    if (shift > 0) scene.colRange(0, shift).copyTo(panned.colRange(scene.cols - shift, scene.cols));
    return panned;
}

void writeFrame(const std::string& path, const cv::Mat& values, OIIO::TypeDesc stored) {
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec imageSpec(values.cols, values.rows, 4, stored);
    imageSpec.attribute("oiio:UnassociatedAlpha", 1);
    const OIIO::TypeDesc given = values.depth() == CV_8U ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::FLOAT;
    if (!out || !out->open(path, imageSpec) || !out->write_image(given, values.data) || !out->close()) {
        throw std::runtime_error("cannot write " + path);
    }
}

// The input frames, written on first use.
void ensureFrames(const Format& f) {
    static std::map<std::string, bool> written;
    if (written[f.name]) return;
    for (int frame = 1; frame <= frameCount; ++frame) writeFrame(frameName(f, "in", frame), frameValues(f.depth, frame), f.stored);
    written[f.name] = true;
}

// Runs the tool; its standard error is kept for the message when it fails.
double runTool(const std::vector<std::string>& args) {
    const std::string errors = (folder().path() / "tool-stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv{QUOBREL_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, QUOBREL_TOOL, &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error(std::string("cannot start ") + QUOBREL_TOOL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream said(errors);
        std::stringstream text;
        text << said.rdbuf();
        throw std::runtime_error("quobrel render failed: " + text.str());
    }
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Seconds of each way in each round, by format.
std::map<std::string, std::map<std::string, std::vector<double>>>& sequenceSeconds() {
    static std::map<std::string, std::map<std::string, std::vector<double>>> s;
    return s;
}

void sequences(benchmark::State& state, const Format& f) {
    try {
        ensureFrames(f);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    auto& seconds = sequenceSeconds()[f.name];
    std::size_t round = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < ways.size(); ++k) {
            const Way& way = ways[(round + k) % ways.size()];
            std::vector<std::string> args{"render", framePattern(f, "in"), framePattern(f, way.name), "--radius", "50"};
            args.insert(args.end(), way.options.begin(), way.options.end());
            try {
                seconds[way.name].push_back(runTool(args));
            } catch (const std::exception& e) {
                state.SkipWithError(e.what());
                return;
            }
        }
        ++round;
    }
    for (const Way& way : ways) {
        state.counters[std::string(way.name) + "_fps"] = frameCount / median(seconds[way.name]);
    }
}

// ---- The stages of one frame, in process -------------------------------------------------

struct StageData {
    cv::Mat layer, rendered;
};

cli::EffectRunner& runner() {
    static cli::EffectRunner r(QUOBREL_MODULE);
    return r;
}

emulator::RenderRequest request() {
    emulator::RenderRequest r;
    r.params.radius = radius;
    return r;
}

const emulator::ChannelOrder hostOrder = emulator::channelOrder(emulator::Host::AfterEffects);

// What the tool's stages do, the same calls.
cv::Mat decode(const Format& f) {
    return cli::toHostOrder(cli::toHostCodes(cli::readImage(frameName(f, "in", 1), "INPUT"), f.depth), hostOrder);
}

std::unique_ptr<cli::PendingFile> encode(const Format& f, const cv::Mat& rendered, cli::Compression compression) {
    return cli::writePendingImage(frameName(f, "stage", 1), cli::toFileValues(cli::fromHostOrder(rendered, hostOrder)),
                                  "OUTPUT", compression);
}

StageData& stageData(const Format& f) {
    static std::map<std::string, StageData> data;
    StageData& d = data[f.name];
    if (d.layer.empty()) {
        ensureFrames(f);
        d.layer = decode(f);
        d.rendered = runner().renderInHostOrder(d.layer, request());
    }
    return d;
}

void decodeStage(benchmark::State& state, const Format& f) {
    stageData(f);
    for (auto _ : state) {
        cv::Mat layer = decode(f);
        benchmark::DoNotOptimize(layer.data);
    }
}

void renderStage(benchmark::State& state, const Format& f) {
    const StageData& d = stageData(f);
    for (auto _ : state) {
        cv::Mat rendered = runner().renderInHostOrder(d.layer, request());
        benchmark::DoNotOptimize(rendered.data);
    }
}

void encodeStage(benchmark::State& state, const Format& f, cli::Compression compression) {
    const StageData& d = stageData(f);
    for (auto _ : state) {
        // Dropped uncommitted: written and flushed, as the pipeline's encode leaves it.
        encode(f, d.rendered, compression);
    }
}

// ---- PNG's levels ------------------------------------------------------------------------------

// `filter`: libpng's row filters as OpenImageIO's png:filter takes them, 0 for libpng's
// own choice (adaptive, every filter tried on every row).
void pngLevel(benchmark::State& state, bool blurred, int level, int filter = 0) {
    const cv::Mat values = blurred ? cli::fromHostOrder(stageData(png8).rendered, hostOrder) : frameValues(8, 1);
    const std::string path = (folder().path() / "level.png").string();
    for (auto _ : state) {
        auto out = OIIO::ImageOutput::create(path);
        OIIO::ImageSpec imageSpec(values.cols, values.rows, 4, OIIO::TypeDesc::UINT8);
        imageSpec.attribute("oiio:UnassociatedAlpha", 1);
        imageSpec.attribute("png:compressionLevel", level);
        if (filter != 0) imageSpec.attribute("png:filter", filter);
        if (!out->open(path, imageSpec) || !out->write_image(OIIO::TypeDesc::UINT8, values.data) || !out->close()) {
            state.SkipWithError("cannot write the PNG");
            return;
        }
    }
    struct stat file {};
    stat(path.c_str(), &file);
    state.counters["MB"] = static_cast<double>(file.st_size) / 1e6;
}

void printSequenceSummary() {
    for (const auto& [format, byWay] : sequenceSeconds()) {
        const auto& before = byWay.find("before");
        if (before == byWay.end() || before->second.empty()) continue;
        std::printf("%s, %d frames of %dx%d at Radius %.0f, medians of %zu rounds:", format.c_str(), frameCount,
                    frameSize.width, frameSize.height, radius, before->second.size());
        for (const Way& way : ways) {
            const auto it = byWay.find(way.name);
            if (it != byWay.end() && !it->second.empty()) std::printf("  %s %.2f fps", way.name, frameCount / median(it->second));
        }
        std::printf("\n");
        const auto ratio = [&](const char* slow, const char* fast) {
            const std::vector<double>& a = byWay.at(slow);
            const std::vector<double>& b = byWay.at(fast);
            std::vector<double> r;
            for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) r.push_back(a[i] / b[i]);
            std::sort(r.begin(), r.end());
            std::printf("  %s / %s = %.2f (median of rounds; %.2f to %.2f)\n", slow, fast, median(r), r.front(), r.back());
        };
        ratio("before", "pipeline");
        ratio("oneByOne", "pipeline");
        ratio("before", "oneByOne");
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const Format* f : {&png8, &exrHalf}) {
        benchmark::RegisterBenchmark((std::string("sequence/") + f->name + "/16frames").c_str(),
                                     [f](benchmark::State& s) { sequences(s, *f); })
            ->Unit(benchmark::kSecond)
            ->UseRealTime()
            ->Iterations(rounds);
    }
    for (const Format* f : {&png8, &exrHalf}) {
        const std::string stem = std::string("stage/") + f->name + "/";
        benchmark::RegisterBenchmark((stem + "decode").c_str(), [f](benchmark::State& s) { decodeStage(s, *f); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
        benchmark::RegisterBenchmark((stem + "render").c_str(), [f](benchmark::State& s) { renderStage(s, *f); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
        for (const auto& [name, compression] :
             {std::pair{"encode/fast", cli::Compression::Fast}, std::pair{"encode/standard", cli::Compression::Standard}}) {
            benchmark::RegisterBenchmark((stem + name).c_str(),
                                         [f, c = compression](benchmark::State& s) { encodeStage(s, *f, c); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(2.0);
        }
    }
    for (const bool blurred : {false, true}) {
        for (int level = 0; level <= 9; ++level) {
            benchmark::RegisterBenchmark(
                (std::string("pngLevel/") + (blurred ? "blurred" : "textured") + "/" + std::to_string(level)).c_str(),
                [blurred, level](benchmark::State& s) { pngLevel(s, blurred, level); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(level >= 8 ? 1 : 3);
        }
    }
    // The row filters at the fast level: 8 none, 16 sub, 32 up, 64 average, 128 Paeth.
    for (const bool blurred : {false, true}) {
        for (int filter : {0, 8, 16, 32, 64, 128}) {
            benchmark::RegisterBenchmark(
                (std::string("pngFilter/") + (blurred ? "blurred" : "textured") + "/" + std::to_string(filter)).c_str(),
                [blurred, filter](benchmark::State& s) { pngLevel(s, blurred, 4, filter); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(3);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSequenceSummary();
    return 0;
}
