// quobrel bench: the time of one render through the entry point, as a host calls it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "effectOptions.h"
#include "effectRunner.h"
#include "hostOptions.h"
#include "optionValues.h"
#include "pixelCodes.h"
#include "subcommands.h"
#include "syntheticFrame.h"
#include "toolErrors.h"

namespace quobrel::cli {

namespace {

// A radius of 0 is the host's copy, which says nothing about the blur: the benchmark
// blurs unless told otherwise.
const emulator::EffectParams benchDefaults{.radius = 50};
// Upper bound for --size: 16384 x 16384 is about 268 million pixels, a count that still fits an
// int.
constexpr int maxSide = 16384;
// Each timed render leaves one double in the list of times, so the longest run keeps 100000 x 8
// bytes, about 800 kB.
constexpr long maxFrames = 100000;

// Size and frame count stay text until runBench parses them against the limits above.
struct BenchOptions {
    std::string size = "1920x1080";
    std::string frames = "20";
    EffectOptions effect;
    HostOptions host;
};

// Takes its own copy because sorting reorders the values. There must be at least one: the even
// branch reads n / 2 - 1, which would wrap around for n = 0. Example: 4, 1, 3, 2 sorts to 1, 2, 3,
// 4, and the middle pair 2 and 3 gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int runBench(const BenchOptions& o) {
    const Extent size = parseExtent("--size", o.size, maxSide);
    const long frames = parseInteger("--frames", o.frames, 1, maxFrames);
    emulator::RenderRequest request;
    request.params = effectParams(o.effect, benchDefaults);
    const HostChoice host = hostChoice(o.host);
    request.host = host.host;
    const int depth = host.depth.value_or(8);
    // Refused here, before the module is loaded or a frame is made.
    if (host.host == emulator::Host::AfterEffectsLegacy && depth == 32) {
        throw UsageError("--depth 32: the After Effects legacy render (--host ae-legacy) takes 8 and 16 bits only; "
                         "use --host ae or premiere for float");
    }
    // The host reuses its output buffers, as hosts do, instead of marking every pixel.
    request.behaviour.markUnwrittenPixels = false;

    EffectRunner runner(host.plugin);
    // The channels are reordered once, before the clock runs; EffectRunner::render would convert
    // them on every call and add that to the time.
    const cv::Mat frame = toHostOrder(syntheticFrame({size.width, size.height}, depth), emulator::channelOrder(host.host));
    // This one goes through the runner, whose prepareHost catches the line a host's set-up writes.
    // renderOnce calls the emulator directly and would let it through to standard error.
    runner.render(cv::Mat(1, 1, frame.type(), cv::Scalar::all(0)), request);  // the host's set-up, outside the timing
    const auto renderOnce = [&] {
        const emulator::RenderResult r = runner.emulator().render(frame, request);
        if (r.error != PF_Err_NONE) throw WorkError("the effect failed with " + moduleErrorName(r.error) + ": " + r.message);
    };
    // Its time is thrown away, so that this growth does not count in the median.
    renderOnce();  // warm-up: the effect's buffers grow to the frame
    std::printf("CPU path %s; %d x %d %s through %s; %s; %ld render%s after one warm-up\n", runner.cpuPath().c_str(),
                size.width, size.height, depthName(depth), hostTitle(host.host).c_str(), describe(request.params).c_str(),
                frames, frames == 1 ? "" : "s");
    // The timed loop may take long; without the flush a buffered output, such as a pipe, would
    // show this line only at the end.
    std::fflush(stdout);

    std::vector<double> ms;
    for (long i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        renderOnce();
        // The clock is read before push_back stores the value, so growth of the list is never part
        // of a time.
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // The rate uses the median, which a few slow renders hardly move. Example: 1920 x 1080 is
    // 2.0736 megapixels; at a median of 20 ms that is 2.0736 / 0.02, about 103.7 Mpx/s.
    const double mid = median(ms);
    const double megapixels = static_cast<double>(size.width) * size.height / 1e6;
    std::printf("median %.1f ms  min %.1f ms  %.1f Mpx/s\n", mid, *std::min_element(ms.begin(), ms.end()),
                megapixels / (mid / 1000.0));
    return exitSuccess;
}

}  // namespace

Command addBenchCommand(CLI::App& program) {
    // CLI11 keeps references to these fields and fills them while parsing, after this function has
    // returned. The copy of the pointer in the returned lambda keeps them alive until the command
    // runs.
    auto o = std::make_shared<BenchOptions>();
    CLI::App* c = program.add_subcommand("bench", "time renders of a synthetic frame through the effect's entry point");
    c->add_option("--size", o->size, "frame size WxH (default 1920x1080)")->type_name("WxH");
    c->add_option("--frames", o->frames, "renders to time after one warm-up, 1 to 100000 (default 20)")->type_name("N");
    addEffectOptions(*c, o->effect, benchDefaults);
    addHostOptions(*c, o->host, hostOption | depthOption, "8");
    c->footer(
        "Prints the CPU path, then the median and fastest render and the input megapixels per second at the median.\n"
        "The radius defaults to 50 here: at 0 the host copies the frame and nothing is blurred.\n\n"
        "Example:\n  quobrel bench --size 3840x2160 --depth 32 --radius 50 --frames 30\n");
    return {c, "quobrel bench [--size WxH] [--depth D] [--host HOST] [effect options] [--frames N]",
            [o] { return runBench(*o); }};
}

}  // namespace quobrel::cli
