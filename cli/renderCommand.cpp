// quobrel render: the effect applied to one image or a numbered sequence.
#include <cstdio>
#include <memory>
#include <optional>

#include "effectOptions.h"
#include "effectRunner.h"
#include "framePattern.h"
#include "hostOptions.h"
#include "imageFiles.h"
#include "layerDownsample.h"
#include "linearLight.h"
#include "optionValues.h"
#include "pixelCodes.h"
#include "progress.h"
#include "subcommands.h"
#include "toolErrors.h"

namespace quobrel::cli {

namespace {

struct RenderOptions {
    std::string input, output;
    std::optional<std::string> frames;
    std::optional<std::string> workingSpace;
    EffectOptions effect;
    HostOptions host;
};

// The frames to render: one file, a range, or the frames found on disk.
struct Frames {
    std::optional<FramePattern> input, output;
    std::vector<long> found;
    FrameRange range;
    bool isRange = false;
    std::string singleInput, singleOutput;

    bool sequence() const { return input.has_value(); }
    long count() const { return !sequence() ? 1 : isRange ? range.last - range.first + 1 : static_cast<long>(found.size()); }
    long number(long i) const { return isRange ? range.first + i : found[static_cast<std::size_t>(i)]; }
    std::string inputPath(long i) const { return sequence() ? input->frame(number(i)) : singleInput; }
    std::string outputPath(long i) const { return sequence() ? output->frame(number(i)) : singleOutput; }
};

Frames framesOf(const RenderOptions& o) {
    Frames f;
    f.input = findFramePattern(o.input, "INPUT");
    f.output = findFramePattern(o.output, "OUTPUT");
    if (f.input && !f.output) {
        throw UsageError("OUTPUT " + o.output + ": INPUT " + o.input +
                         " is a frame sequence, so OUTPUT needs a frame pattern too, such as out.%04d.exr");
    }
    if (!f.input && f.output) {
        throw UsageError("OUTPUT " + o.output + ": holds a frame pattern but INPUT " + o.input +
                         " is one image; give INPUT a pattern too, such as shot.%04d.exr");
    }
    if (!f.input) {
        if (o.frames) {
            throw UsageError("--frames: INPUT " + o.input + " is one image; a sequence needs a frame pattern such as shot.%04d.exr");
        }
        f.singleInput = literalName(o.input);
        f.singleOutput = literalName(o.output);
        return f;
    }
    if (o.frames) {
        f.range = parseFrameRange("--frames", *o.frames);
        f.isRange = true;
        return f;
    }
    f.found = framesOnDisk(*f.input, "INPUT");
    if (f.found.empty()) {
        throw WorkError("INPUT " + o.input + ": no frames found (no file is named as the pattern prints a frame number); "
                        "check the pattern, or give --frames FIRST-LAST");
    }
    return f;
}

// The depth the whole sequence renders at: --depth, or the first frame's own.
int renderDepth(const HostChoice& host, const std::string& firstInput) {
    const int depth = host.depth.value_or(fileDepth(firstInput, "INPUT"));
    if (host.host == emulator::Host::AfterEffectsLegacy && depth == 32) {
        if (host.depth) {
            throw UsageError("--depth 32: the After Effects legacy render (--host ae-legacy) takes 8 and 16 bits only; "
                             "use --host ae or premiere for float");
        }
        throw UsageError("--host ae-legacy: the After Effects legacy render takes 8 and 16 bits only, and INPUT " + firstInput +
                         " is a float file; pass --depth 8 or 16, or use --host ae or premiere");
    }
    return depth;
}

const std::vector<std::string> workingSpaceChoices{"as-is", "linear"};

// Whether the render is in linear light; the legacy render has no float to render it in.
bool linearWorkingSpace(const RenderOptions& o, const HostChoice& host) {
    if (!o.workingSpace || parseChoice("--working-space", *o.workingSpace, workingSpaceChoices) == 1) return false;
    if (host.host == emulator::Host::AfterEffectsLegacy) {
        throw UsageError("--working-space linear: the render in linear light is a float render, which the After Effects "
                         "legacy render (--host ae-legacy) cannot do; use --host ae or premiere");
    }
    return true;
}

std::string sizeText(const cv::Mat& image) { return std::to_string(image.cols) + " x " + std::to_string(image.rows); }

int runRender(const RenderOptions& o) {
    emulator::RenderRequest request;
    request.params = effectParams(o.effect);
    const HostChoice host = hostChoice(o.host);
    request.host = host.host;
    request.downsample = host.downsample;
    request.language = host.language;
    const Frames frames = framesOf(o);
    const bool linear = linearWorkingSpace(o, host);

    // In linear light the render is float and `depth` is the output file's.
    const int depth = linear ? host.depth.value_or(fileDepth(frames.inputPath(0), "INPUT"))
                             : renderDepth(host, frames.inputPath(0));
    checkWritable(frames.outputPath(0), depth, "OUTPUT");
    EffectRunner runner(host.plugin);

    const std::string depthText = linear ? std::string("float in linear light, written as ") +
                                               (depth == 32 ? "linear float" : std::string(depthName(depth)) + " sRGB")
                                         : std::string(depthName(depth));
    const std::string settings = depthText + ", through " + hostTitle(host.host) + " on the " +
                                 runner.cpuPath() + " path; " + describe(request.params) +
                                 (host.downsample.num == static_cast<A_long>(host.downsample.den)
                                      ? std::string()
                                      : "; downsample " + o.host.downsample);
    const long count = frames.count();
    std::unique_ptr<Progress> progress;
    if (frames.sequence()) {
        std::fprintf(stderr, "quobrel render: %ld frame%s, %s\n", count, count == 1 ? "" : "s", settings.c_str());
        progress = std::make_unique<Progress>(count, stderr);
    }
    cv::Mat last;
    for (long i = 0; i < count; ++i) {
        const std::string in = frames.inputPath(i), out = frames.outputPath(i);
        try {
            cv::Mat layer;
            if (linear) {
                std::string space;
                const cv::Mat file = readImage(in, "INPUT", &space);
                layer = linearFromFile(file, space, "INPUT " + in + ": ");
            } else {
                layer = toHostCodes(readImage(in, "INPUT"), depth);
            }
            last = runner.render(downsampleLayer(layer, host.downsample), request);
            writeImage(out, linear ? fileFromLinear(last, depth) : toFileValues(last), "OUTPUT");
        } catch (const std::runtime_error& e) {
            if (!frames.sequence()) throw;
            progress->finish();
            const std::string where = "frame " + std::to_string(frames.number(i)) + " (" + std::to_string(i + 1) + " of " +
                                      std::to_string(count) + "): " + e.what() + "; stopped there, " +
                                      (i == 0 ? std::string("no frame written")
                                              : std::to_string(i) + " frame" + (i == 1 ? "" : "s") + " before it written");
            if (dynamic_cast<const UsageError*>(&e)) throw UsageError(where);
            throw WorkError(where);
        }
        if (progress) progress->frameDone(i + 1, in + " -> " + out);
    }
    if (progress) {
        progress->finish();
        std::printf("wrote %ld frame%s: %s to %s\n", count, count == 1 ? "" : "s", frames.outputPath(0).c_str(),
                    frames.outputPath(count - 1).c_str());
    } else {
        std::printf("wrote %s: %s RGBA %s\n", frames.singleOutput.c_str(), sizeText(last).c_str(), settings.c_str());
    }
    return exitSuccess;
}

}  // namespace

Command addRenderCommand(CLI::App& program) {
    auto o = std::make_shared<RenderOptions>();
    CLI::App* c = program.add_subcommand("render", "apply the effect to an image, or to a numbered sequence of images");
    c->add_option("INPUT", o->input, "image file (PNG, TIFF, EXR, ...), or a frame pattern such as shot.%04d.exr")
        ->required()
        ->type_name("FILE");
    c->add_option("OUTPUT", o->output, "image file to write (RGBA), with a frame pattern when INPUT has one")
        ->required()
        ->type_name("FILE");
    c->add_option("--frames", o->frames, "frames of a sequence, FIRST-LAST (default: every frame found)")
        ->type_name("FIRST-LAST");
    addEffectOptions(*c, o->effect);
    c->add_option("--working-space", o->workingSpace,
                  "the values the effect renders: as-is (the file's values, at the render's depth) or linear (decoded to "
                  "linear light, rendered as floats, encoded back; see below) (default as-is)")
        ->type_name("SPACE");
    addHostOptions(*c, o->host, hostOption | depthOption | downsampleOption | languageOption,
                   "the first input's own: 8, 16, or 32 for half and float files; with --working-space linear, the "
                   "output file's");
    c->footer(
        "Straight alpha is kept as it is; an input without alpha is opaque. The output is RGBA at the render's depth,\n"
        "as large as the effect renders it (Expand adds the blur's reach on every side).\n\n"
        "--working-space linear renders in linear light, as a linear 32-bit project does: the input is decoded from\n"
        "its colour space (8- and 16-bit files as sRGB unless they name another, half and float files as linear)\n"
        "through OpenImageIO, the effect renders floats, and the result is encoded to the output's (sRGB for 8 and\n"
        "16 bits, linear for float) and rounded to its codes. Alpha is straight and is neither decoded nor encoded.\n"
        "Values above white stay in a float output and become white in an 8- or 16-bit one.\n\n"
        "Examples:\n"
        "  quobrel render in.png out.png --radius 12 --gain-type glow\n"
        "  quobrel render night.png bokeh.png --radius 12 --working-space linear\n"
        "  quobrel render shot.%04d.exr blurred.%04d.exr --radius 20 --edge expand --frames 1-48\n");
    return {c, "quobrel render INPUT OUTPUT [options]", [o] { return runRender(*o); }};
}

}  // namespace quobrel::cli
