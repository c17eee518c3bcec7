// A host that unloads a plug-in and goes on running, as hosts do when they quit, purge or
// drop a filter they no longer use, then loads it again.
//
//   unloadReloadHost frei0r FILTER    the frei0r filter, called as frei0r hosts call it
//   unloadReloadHost module MODULE    the effect module, through the host emulator
//   unloadReloadHost module MODULE --stays-loaded
//                                     the same, for a module that keeps itself loaded
//                                     (the Windows one, whose run time is inside it)
//
// The plug-in is loaded, made to render from this thread and from several others at
// once, unloaded, and loaded again to render the same frames again; after each unload the
// program allocates and sleeps for a while, as a host does after it drops a plug-in. The
// plug-in brings its OpenMP run time with it and this program links none (it checks
// that), so the run time's worker threads, parked after the last render, would be left
// running code that the unload unmapped, and the process would die of a signal. It must
// instead end with status 0, each reload rendering exactly what the first load rendered.
// One plug-in per process: once one has kept the run time loaded, the other's unload
// would show nothing. The frei0r filter is the Linux build's (QUOBREL_FREI0R_ROUNDS).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"
#include "moduleLibrary.h"

#if QUOBREL_FREI0R_ROUNDS
extern "C" {
#include <frei0r.h>
}
#endif

namespace {

// Renders on this thread and on `extraThreads` more at once.
constexpr int extraThreads = 3;
constexpr unsigned width = 96, height = 64;

void check(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error(what);
}

// Work a host does after dropping a plug-in: a few hundred milliseconds of allocations
// and sleeps, long enough for stray threads in unmapped code to fault.
void carryOn() {
    std::uint64_t sum = 0;
    for (int round = 0; round < 30; ++round) {
        std::vector<std::vector<std::uint8_t>> blocks;
        for (std::size_t bytes = 64; bytes <= (1u << 20); bytes *= 4) {
            blocks.emplace_back(bytes, static_cast<std::uint8_t>(round));
            sum += blocks.back()[bytes / 2];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    check(sum == 30 * 29 / 2 * 8, "the allocations did not hold what was written");
}

// `render(i)` on this thread (i = 0) and on `extraThreads` others (i = 1...) at once.
void onSeveralThreads(const std::function<void(int)>& render) {
    std::vector<std::thread> threads;
    std::vector<std::string> failures(extraThreads + 1);
    const auto guarded = [&](int i) {
        try {
            render(i);
        } catch (const std::exception& e) {
            failures[i] = e.what();
        }
    };
    for (int i = 1; i <= extraThreads; ++i) threads.emplace_back(guarded, i);
    guarded(0);
    for (std::thread& t : threads) t.join();
    for (const std::string& failure : failures) check(failure.empty(), failure);
}

#if QUOBREL_FREI0R_ROUNDS
std::vector<std::uint32_t> rgbaFrame(unsigned seed) {
    std::vector<std::uint32_t> frame(width * height);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint32_t& pixel : frame) {
        state = state * 1664525u + 1013904223u;
        pixel = state | 0xFF000000u;  // opaque, so that Auto means Repeat
    }
    return frame;
}

#endif

using namespace quobrel::emulator;

// After its last unload the plug-in is gone, and its static buffers with it, only its
// run time staying; or, for a plug-in that holds its run time inside and so keeps
// itself loaded, still there.
void checkUnloaded(const std::string& path, bool staysLoaded) {
    const bool loaded = loadedModuleLibrary(path) != nullptr;
    if (loaded && !staysLoaded) throw std::runtime_error(path + " stayed loaded after its last unload");
    if (!loaded && staysLoaded) throw std::runtime_error(path + " was unloaded, with its run time's threads parked in it");
}

#if QUOBREL_FREI0R_ROUNDS
template <class Function>
Function resolve(void* library, const char* name) {
    void* symbol = moduleLibrarySymbol(library, name);
    check(symbol != nullptr, std::string("the filter exports no ") + name);
    return reinterpret_cast<Function>(symbol);
}

// One load of the filter: f0r_init, each thread's instance renders three frames, every
// instance destroyed, f0r_deinit, dlclose. The frames, in thread order.
std::vector<std::vector<std::uint32_t>> filterRound(const std::string& path) {
    void* library = loadModuleLibrary(path);
    const auto init = resolve<int (*)()>(library, "f0r_init");
    const auto deinit = resolve<void (*)()>(library, "f0r_deinit");
    const auto construct = resolve<f0r_instance_t (*)(unsigned, unsigned)>(library, "f0r_construct");
    const auto destruct = resolve<void (*)(f0r_instance_t)>(library, "f0r_destruct");
    const auto setParam = resolve<void (*)(f0r_instance_t, f0r_param_t, int)>(library, "f0r_set_param_value");
    const auto update =
        resolve<void (*)(f0r_instance_t, double, const std::uint32_t*, std::uint32_t*)>(library, "f0r_update");
    check(init() == 1, path + ": f0r_init failed");

    std::vector<std::vector<std::uint32_t>> frames(extraThreads + 1);
    onSeveralThreads([&](int i) {
        f0r_instance_t instance = construct(width, height);
        check(instance != nullptr, "f0r_construct refused the frame size");
        double radius = 0.0006 + 0.0002 * i;  // 6 to 12 pixels
        setParam(instance, &radius, 0);
        const std::vector<std::uint32_t> in = rgbaFrame(static_cast<unsigned>(i));
        std::vector<std::uint32_t> out(in.size());
        for (int frame = 0; frame < 3; ++frame) update(instance, frame, in.data(), out.data());
        destruct(instance);
        check(out != in, "the filter left the frame unblurred");
        frames[i] = out;
    });

    deinit();
    unloadModuleLibrary(library);
    checkUnloaded(path, false);
    return frames;
}
#endif

// One load of the module: the emulator loads it, each thread renders a frame through
// After Effects' smart render, and the emulator's destruction unloads it. The frames, in
// thread order.
std::vector<cv::Mat> moduleRound(const std::string& path, bool staysLoaded) {
    std::vector<cv::Mat> frames(extraThreads + 1);
    {
        Emulator emulator(path);
        onSeveralThreads([&](int i) {
            cv::Mat input(static_cast<int>(height), static_cast<int>(width), CV_8UC4);
            cv::RNG(static_cast<std::uint64_t>(i) + 1).fill(input, cv::RNG::UNIFORM, 0, 256);
            RenderRequest request;
            request.host = Host::AfterEffects;
            request.params.radius = 6 + 2 * i;
            const RenderResult result = emulator.render(input, request);
            check(result.error == PF_Err_NONE, "the module's render failed: " + result.message);
            check(!result.image.empty(), "the module rendered nothing");
            frames[i] = result.image;
        });
    }
    checkUnloaded(path, staysLoaded);
    return frames;
}

bool sameFrames(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size() || a[i].type() != b[i].type() || cv::norm(a[i], b[i], cv::NORM_INF) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc >= 3 ? argv[1] : "";
    const bool staysLoaded = argc == 4 && std::string(argv[3]) == "--stays-loaded";
    if ((kind != "frei0r" && kind != "module") || (argc == 4 && !staysLoaded) || argc > 4) {
        std::fprintf(stderr, "usage: %s frei0r FILTER | module MODULE [--stays-loaded]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[2];
    try {
        // The fault lives where the plug-in holds the last reference to its run time.
        check(!processDefinesSymbol("omp_get_max_threads"),
              "this host has an OpenMP run time of its own; it must leave that to the plug-ins");
        if (kind == "frei0r") {
#if QUOBREL_FREI0R_ROUNDS
            const auto first = filterRound(path);
            carryOn();
            check(filterRound(path) == first, "the reloaded filter rendered other frames");
#else
            throw std::runtime_error("this build has no frei0r filter");
#endif
        } else {
            const auto first = moduleRound(path, staysLoaded);
            carryOn();
            check(sameFrames(moduleRound(path, staysLoaded), first), "the reloaded module rendered other frames");
        }
        carryOn();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%s: unloaded and reloaded after renders from %d threads\n", path.c_str(), extraThreads + 1);
    return 0;
}
