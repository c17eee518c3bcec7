/*
 * Loads the effect module into the emulator and renders images through it, turning failures into
 * the tool's own errors. Loading also reveals the CPU path, read from what the module writes to
 * standard error. A render puts the channels in the host's order, makes sure that host has been
 * set up, checks the result and puts the channels back. The set of prepared hosts carries over
 * from one render to the next.
 */
#include "effectRunner.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "pixelCodes.h"
#include "standardError.h"
#include "toolErrors.h"

namespace quobrel::cli {

namespace {

// The lines the module's global setup writes, which are the only word on the kernel
// family it chose.
constexpr const char* avx2Line = "Quobrel : The plugin run  AVX 2 and FMA.";
constexpr const char* baselineLine = "Quobrel : CPU does not support AVX 2 and FMA.";

// Reads the CPU path from what global setup wrote, and passes on every other line.
std::string cpuPathFrom(const std::string& text) {
    // Stays "unknown" unless a whole line matches one of the two texts exactly, spacing included.
    std::string path = "unknown";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line == avx2Line) path = "AVX2+FMA";
        else if (line == baselineLine) path = "baseline";
        else std::fprintf(stderr, "%s\n", line.c_str());
    }
    return path;
}

}  // namespace

// A code outside the switch leaves the name null and is reported by its number alone.
std::string moduleErrorName(PF_Err error) {
    const char* name = nullptr;
    switch (error) {
        case PF_Err_OUT_OF_MEMORY: name = "PF_Err_OUT_OF_MEMORY"; break;
        case PF_Err_INTERNAL_STRUCT_DAMAGED: name = "PF_Err_INTERNAL_STRUCT_DAMAGED"; break;
        case PF_Err_INVALID_INDEX: name = "PF_Err_INVALID_INDEX"; break;
        case PF_Err_UNRECOGNIZED_PARAM_TYPE: name = "PF_Err_UNRECOGNIZED_PARAM_TYPE"; break;
        case PF_Err_INVALID_CALLBACK: name = "PF_Err_INVALID_CALLBACK"; break;
        case PF_Err_BAD_CALLBACK_PARAM: name = "PF_Err_BAD_CALLBACK_PARAM"; break;
    }
    return "error " + std::to_string(error) + (name ? std::string(" (") + name + ")" : "");
}

// The path is checked first so that a missing file or a directory gets its own message rather than
// a loader error. The error_code overloads do not throw: a path that cannot be examined counts as
// missing.
EffectRunner::EffectRunner(const std::string& modulePath) {
    const std::string lead = "--plugin " + modulePath + ": ";
    std::error_code error;
    if (!std::filesystem::exists(modulePath, error)) {
        throw WorkError(lead + "no such file; build the module (cmake --build build) or pass --plugin PATH");
    }
    if (std::filesystem::is_directory(modulePath, error)) throw WorkError(lead + "is a directory, not the effect module");
    try {
        // Loading runs After Effects' global setup, which says on standard error which
        // kernel family the module chose.
        const std::string said =
            captureStandardError([&] { emulator_ = std::make_unique<emulator::Emulator>(modulePath); });
        // Only the load sets the CPU path that cpuPath() reports.
        cpuPath_ = cpuPathFrom(said);
    } catch (const emulator::ModuleError& e) {
        throw WorkError("--plugin: " + std::string(e.what()));
    }
    // Loading has already run After Effects' set-up, so prepareHost has nothing to do for either
    // After Effects host.
    prepared_.insert(emulator::Host::AfterEffects);
    prepared_.insert(emulator::Host::AfterEffectsLegacy);
}

void EffectRunner::prepareHost(const emulator::RenderRequest& request) {
    if (prepared_.count(request.host)) return;
    // A host's first render runs its own global setup, which says its line again: run it
    // on one pixel, with the line caught, before the frames.
    emulator::RenderRequest first;
    // Host and language are taken from the real request; everything else keeps its default, since
    // this render serves only the set-up.
    first.host = request.host;
    first.language = request.language;
    const cv::Mat pixel(1, 1, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    try {
        const std::string said = captureStandardError([&] { emulator_->render(pixel, first); });
        // The returned path is dropped; the call is there to swallow the known line and pass any
        // other on to standard error.
        cpuPathFrom(said);
    } catch (const emulator::ModuleError& e) {
        throw WorkError(std::string("the effect failed to set up: ") + e.what());
    }
    // Reached only when nothing was thrown, so after a failed set-up the next render tries again.
    prepared_.insert(request.host);
}

// Takes and returns RGBA. The same order is used both ways, so the swap before the render is
// undone after it.
cv::Mat EffectRunner::render(const cv::Mat& rgba, const emulator::RenderRequest& request) {
    const emulator::ChannelOrder order = emulator::channelOrder(request.host);
    return fromHostOrder(renderInHostOrder(toHostOrder(rgba, order), request), order);
}

// Expects the channels already in the host's order and returns them so.
cv::Mat EffectRunner::renderInHostOrder(const cv::Mat& image, const emulator::RenderRequest& request) {
    prepareHost(request);
    emulator::RenderResult result;
    try {
        result = emulator_->render(image, request);
    } catch (const emulator::ModuleError& e) {
        throw WorkError(std::string("the effect failed to set up: ") + e.what());
    } catch (const std::invalid_argument& e) {
        // An invalid_argument from the emulator is reported as a usage error about --host, unlike
        // the failures of the effect itself.
        throw UsageError(std::string("--host: ") + e.what());
    }
    // The effect's own error comes first, as it explains more than the checks below; an image is
    // returned only when all three pass.
    if (result.error != PF_Err_NONE) {
        throw WorkError("the effect failed with " + moduleErrorName(result.error) +
                        (result.message.empty() ? std::string(" and no message") : ": " + result.message));
    }
    if (!result.guardsIntact) throw WorkError("the effect wrote outside the output buffer the host gave it; the frame is not kept");
    if (result.image.empty()) throw WorkError("the effect rendered no pixels for this frame");
    return result.image;
}

}  // namespace quobrel::cli
