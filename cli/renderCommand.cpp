// quobrel render: the effect applied to one image or a numbered sequence.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "effectOptions.h"
#include "effectRunner.h"
#include "frameFailure.h"
#include "frameMemory.h"
#include "framePattern.h"
#include "framePipeline.h"
#include "hostOptions.h"
#include "imageFiles.h"
#include "layerDownsample.h"
#include "linearLight.h"
#include "optionValues.h"
#include "outputLock.h"
#include "pixelCodes.h"
#include "progress.h"
#include "renderThreads.h"
#include "standardError.h"
#include "subcommands.h"
#include "toolErrors.h"

namespace quobrel::cli {

namespace {

// The option texts as typed. An empty optional means the option was not given, which runRender and
// its helpers tell apart from a given default; they also parse the texts, so a bad value is
// reported when the command runs.
struct RenderOptions {
    std::string input, output;
    std::optional<std::string> frames;
    std::optional<std::string> workingSpace;
    std::optional<std::string> compression;
    std::optional<std::string> framesInFlight;
    EffectOptions effect;
    HostOptions host;
};

// The frames to render: one file, a range, or the frames found on disk.
struct Frames {
    // framesOf sets both patterns or neither. The methods below rely on it: they test `input`
    // alone and then use `output` as well.
    std::optional<FramePattern> input, output;
    // Used when isRange is false. lockOutputs takes the first and last entries as the bounds of
    // its claim, so the numbers must be in ascending order.
    std::vector<long> found;
    FrameRange range;
    bool isRange = false;
    std::string singleInput, singleOutput;

    bool sequence() const { return input.has_value(); }
    // Both ends of a range count: 1-48 gives 48 - 1 + 1 = 48 frames.
    long count() const { return !sequence() ? 1 : isRange ? range.last - range.first + 1 : static_cast<long>(found.size()); }
    // `i` is a position from 0, not a frame number: with 10-20, position 3 is frame 13. A single
    // image has neither range nor list, so ask sequence() before calling this.
    long number(long i) const { return isRange ? range.first + i : found[static_cast<std::size_t>(i)]; }
    std::string inputPath(long i) const { return sequence() ? input->frame(number(i)) : singleInput; }
    std::string outputPath(long i) const { return sequence() ? output->frame(number(i)) : singleOutput; }
};

// Settles what is rendered before any pixel is read. INPUT and OUTPUT must both be patterns or
// both be single names, since a sequence cannot go into one file nor one image into a numbered
// set.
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
    // A range is taken as given, without looking at the disk, so a frame missing from it shows up
    // when that frame is read.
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

// A render written over its own source would replace the only copy of the frames it came
// from, and a sequence read while it is overwritten reads frames already blurred. The
// same file is the same one however it is named (links, '.', '..').
void refuseWritingOverInput(const Frames& frames, const RenderOptions& o) {
    for (long i = 0; i < frames.count(); ++i) {
        std::error_code error;
        // Compares the files themselves, not the spelling of their paths. An output that does not
        // exist yet cannot be the input, and a comparison that fails is passed over here.
        if (!std::filesystem::equivalent(frames.inputPath(i), frames.outputPath(i), error) || error) continue;
        if (!frames.sequence()) {
            throw UsageError("OUTPUT " + frames.singleOutput + ": is INPUT " + frames.singleInput +
                             " itself, which the render would replace; write to another file");
        }
        throw UsageError("OUTPUT " + o.output + ": frame " + std::to_string(frames.number(i)) + " is INPUT " +
                         frames.inputPath(i) + " itself, which the render would replace; write the sequence under another name");
    }
}

// Claims the outputs against other runs and, where no other run holds any of them,
// removes what a killed run into the same place left behind.
std::unique_ptr<OutputLock> lockOutputs(const Frames& frames, const RenderOptions& o) {
    // The lock's name is derived from the whole pattern, not from one frame's path, so that runs
    // over different ranges of a pattern meet at the same lock file.
    const std::string shown = frames.sequence() ? o.output : frames.singleOutput;
    long long aloneSince = -1;
    // The claim runs from the first number to the last without regard to gaps: frames 1, 5 and 9
    // found on disk claim 1 to 9. A single image claims 0 to 0.
    auto lock = std::make_unique<OutputLock>(lockPathFor(shown), frames.sequence() ? frames.number(0) : 0,
                                             frames.sequence() ? frames.number(frames.count() - 1) : 0, shown, &aloneSince);
    // Another run holds some of these frames, so hidden files found here may be ones it is still
    // writing; none are removed.
    if (aloneSince < 0) return lock;
    std::function<bool(const std::string&)> isFinal;
    if (!frames.sequence()) {
        // Limits the removal to leftovers of this one output name, so that those of other images
        // in the directory stay.
        const std::string own = std::filesystem::path(frames.singleOutput).filename().string();
        isFinal = [own](const std::string& name) { return name == own; };
    } else if (frames.output->after.find('/') == std::string::npos) {
        // The pattern is copied into the function, which then does not depend on the lifetime of
        // `frames`.
        const FramePattern pattern = *frames.output;
        isFinal = [pattern](const std::string& name) { return pattern.namesAFrame(name); };
    } else {
        return lock;  // frames in directories of their own: each would have to be searched
    }
    const std::filesystem::path first(frames.outputPath(0));
    // The number is not in a directory name that varies below this point, so the first frame's
    // directory serves for the whole sequence. A bare file name has an empty parent path, which is
    // replaced by the current directory.
    removeStaleTemporaries(first.has_parent_path() ? first.parent_path().string() : std::string("."), isFinal, aloneSince);
    return lock;
}

// The depth the whole sequence renders at: --depth, or the first frame's own.
int renderDepth(const HostChoice& host, const std::string& firstInput) {
    // value_or evaluates its argument even when --depth is given, so the first input is always
    // looked at here, and a failure to read its depth ends the run before any output is touched.
    const int depth = host.depth.value_or(fileDepth(firstInput, "INPUT"));
    // The same limit is reported in two ways, because the 32 comes either from the user's option
    // or from the file, and each has its own remedy.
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

// The order matters: parseChoice returns a position counted from 1, and linearWorkingSpace takes 1
// to mean as-is.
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

// Frames in flight unless told: one per core, so that the decoding and encoding of that
// many frames (each on one core, EXR's on a pool shared by all) keep the cores the render
// leaves busy, and frames decoded ahead are there when the render is free; 2 to 16, and
// no more than keep the frames in flight within about 3 GB (16 4K 8-bit frames, 10 of
// floats). `perFrame`: what each frame in flight holds, 0 when unknown.
int defaultFramesInFlight(std::uint64_t perFrame) {
    constexpr std::uint64_t budget = 3'000'000'000;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // hardware_concurrency may return 0, which the line above makes 1. The lower bound of 2 keeps
    // `most` from falling below the 2 that the last clamp uses as its own lower bound.
    const int most = std::clamp(cores, 2, maxFramesInFlight);
    if (perFrame == 0) return most;
    // At 400 MB a frame the budget gives 7: a machine with 16 cores gets 7 and one with 4 gets 4.
    // At 2 GB a frame it gives 1, which is raised to 2.
    return static_cast<int>(std::clamp<std::uint64_t>(budget / perFrame, 2, static_cast<std::uint64_t>(most)));
}

// As many frames in flight as asked, or as the first frame's size leaves memory for.
int framesInFlightFor(int asked, const MemoryNeed& need, std::optional<std::uint64_t> available) {
    // With no figure for the memory there is nothing to limit by, and a zero need would be a
    // division by zero further down.
    if (!available || need.inFlight == 0) return asked;
    // This also protects the unsigned subtraction below, which would wrap round to a huge number.
    if (*available <= need.frame) return 1;  // and the frame's decoding says why it cannot render
    // One frame is counted at its full need and each further one at what it holds in flight. With
    // 10 GB available, 4 GB for the frame and 1 GB in flight, 6 more fit, so at most 7 run.
    const std::uint64_t more = (*available - need.frame) / need.inFlight;
    return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(asked), 1 + more));
}

// Runs the command from option texts to the closing message. Checks that need no pixels come
// first, then the claim on the outputs, then the plug-in, and last the frames. Failures leave as
// exceptions, so reaching the return means that every frame was written.
int runRender(const RenderOptions& o) {
    emulator::RenderRequest request;
    request.params = effectParams(o.effect);
    const HostChoice host = hostChoice(o.host);
    request.host = host.host;
    request.downsample = host.downsample;
    request.language = host.language;
    const Frames frames = framesOf(o);
    refuseWritingOverInput(frames, o);
    const bool linear = linearWorkingSpace(o, host);
    // The position counted from 1 becomes the enum's value counted from 0, so compressionChoices
    // must list its names in the order of Compression.
    const Compression compression =
        o.compression ? static_cast<Compression>(parseChoice("--compression", *o.compression, compressionChoices) - 1)
                      : Compression::Fast;
    // 0: not told.
    const int framesAsked = o.framesInFlight ? static_cast<int>(parseInteger("--frames-in-flight", *o.framesInFlight, 1,
                                                                             maxFramesInFlight))
                                             : 0;

    // In linear light the render is float and `depth` is the output file's.
    const int depth = linear ? host.depth.value_or(fileDepth(frames.inputPath(0), "INPUT"))
                             : renderDepth(host, frames.inputPath(0));
    // Comes before the lock and the plug-in, so that an output that cannot be written is reported
    // early. `depth` is the output file's in both working spaces.
    checkWritable(frames.outputPath(0), depth, "OUTPUT");
    // Held until runRender returns or throws, which keeps other runs away from these frames
    // through the last write. Nothing reads the variable, but dropping it would release the claim.
    const std::unique_ptr<OutputLock> lock = lockOutputs(frames, o);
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
    std::optional<LibraryMessageFilter> filter;
    const std::optional<std::uint64_t> available = availableMemory();
    // Memory is reckoned at the depth the effect renders in: with a linear working space that is
    // float, even when the file written has 8 bits.
    const int workingDepth = linear ? 32 : depth;
    const RenderShape shape{request.host, host.downsample, request.params};
    const auto need = [&](const ImageHeader& file) { return headerMemoryNeed(file, workingDepth, shape); };
    int inFlight = 1;
    if (count > 1) {
        auto wanted = [&](std::uint64_t perFrame) {
            return framesAsked > 0 ? framesAsked : defaultFramesInFlight(perFrame);
        };
        // A first estimate without a frame size; it stands if the header below cannot be read.
        inFlight = wanted(0);
        try {
            const MemoryNeed first = need(readHeader(frames.inputPath(0), "INPUT"));
            // The memory limit applies to a number given with --frames-in-flight too, so fewer
            // frames than asked may run.
            inFlight = framesInFlightFor(wanted(first.inFlight), first, available);
        } catch (const std::runtime_error&) {
            // The first frame's own stage reports it, as the first failed frame.
        }
    }
    if (frames.sequence()) {
        std::fprintf(stderr, "quobrel render: %ld frame%s, %s\n", count, count == 1 ? "" : "s", settings.c_str());
        // Several frames read and written at once: libpng's copies of errors are dropped
        // by a filter, since they cannot be caught call by call.
        if (inFlight > 1) {
            try {
                filter.emplace();
            } catch (const WorkError&) {
                // Without the filter the run goes on more slowly, instead of failing.
                inFlight = 1;  // catching call by call works on one thread
            }
        }
        // Progress keeps the stream it is given, so the filter must already exist here and must
        // outlive it.
        progress = std::make_unique<Progress>(count, filter ? filter->stream() : stderr);
    }
    useImageThreads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    // Must follow the block above, which can still bring inFlight down to 1.
    shareCoresWithFileWork(inFlight);

    // Written by the render stage, which handles one frame at a time, and read after runFrames has
    // returned, so it needs no lock. It serves the message for a single image.
    cv::Size lastSize;
    const emulator::ChannelOrder order = emulator::channelOrder(request.host);
    FrameStages stages;
    // May run for several frames at once, so what it changes is local to the call; the captured
    // settings are only read.
    stages.decode = [&](long i) {
        const std::string in = frames.inputPath(i);
        ImageHeader header;
        // Handed to readImage to judge the frame by its header before the pixels are decoded. It
        // keeps the header for the second check below.
        const auto fits = [&](const ImageHeader& file) {
            header = file;
            if (available) checkFrameFits(in, "INPUT", file, need(file), *available);
        };
        cv::Mat layer;
        if (linear) {
            std::string space;
            // readImage fills in `space`, which linearFromFile needs in order to choose the
            // decoding.
            const cv::Mat file = readImage(in, "INPUT", &space, fits);
            layer = linearFromFile(file, space, "INPUT " + in + ": ");
        } else {
            layer = toHostCodes(readImage(in, "INPUT", nullptr, fits), depth);
        }
        // Has to come before the reordering, because downsampleLayer weights colours by alpha and
        // expects RGBA.
        layer = downsampleLayer(layer, host.downsample);
        // Now the pixels tell whether the layer is solid, and so what Auto renders.
        if (available) {
            // The first check knew the header alone. This one adds whether all alphas are white,
            // and must also precede the reordering, which for ARGB puts blue where alpha was.
            checkFrameFits(in, "INPUT", header, memoryNeed(header, workingDepth, shape, everyAlphaWhite(layer)), *available);
        }
        // Giving the layer up lets the channels be moved in place when no other matrix shares the
        // pixels.
        return toHostOrder(std::move(layer), order);
    };
    // The render stage is the one that runs a frame at a time: every conversion is left
    // to the others.
    stages.render = [&](long, cv::Mat layer) {
        // The runner is used in this stage alone, so frames in flight do not call the plug-in at
        // the same time.
        cv::Mat rendered = runner.renderInHostOrder(layer, request);
        lastSize = rendered.size();
        return rendered;
    };
    stages.encode = [&](long i, cv::Mat rendered) {
        // Undoes the order set in decoding; both conversions after it expect RGBA with alpha last.
        cv::Mat rgba = fromHostOrder(std::move(rendered), order);
        const cv::Mat values = linear ? fileFromLinear(rgba, depth) : toFileValues(std::move(rgba));
        // The result is still pending: the file is written under a hidden name and takes its final
        // one later, so that frames can appear in order although several are encoded at once.
        return writePendingImage(frames.outputPath(i), values, "OUTPUT", compression);
    };
    stages.written = [&](long i) {
        // frameDone counts from 1, hence i + 1. A single image has no progress object.
        if (progress) progress->frameDone(i + 1, frames.inputPath(i) + " -> " + frames.outputPath(i));
    };
    // A failed frame comes back as a value, not as an exception, so the progress line can be
    // closed before the error is shown.
    const std::optional<FrameFailure> failure = runFrames(count, stages, inFlight);
    if (progress) progress->finish();
    // Progress goes before the filter because it may hold the filter's stream.
    progress.reset();
    filter.reset();
    if (failure) {
        const long i = failure->frame;
        // For a sequence the error is passed on with the frame's number and its position, so the
        // message can tell how far the run got; a single image rethrows the error as it was.
        if (frames.sequence()) throwFrameFailure(failure->error, frames.number(i), i, count, inFlight);
        std::rethrow_exception(failure->error);
    }
    // The result goes to standard output while the progress went to standard error, so a script
    // can read one without the other.
    if (frames.sequence()) {
        std::printf("wrote %ld frame%s: %s to %s\n", count, count == 1 ? "" : "s", frames.outputPath(0).c_str(),
                    frames.outputPath(count - 1).c_str());
    } else {
        std::printf("wrote %s: %d x %d RGBA %s\n", frames.singleOutput.c_str(), lastSize.width, lastSize.height,
                    settings.c_str());
    }
    return exitSuccess;
}

}  // namespace

Command addRenderCommand(CLI::App& program) {
    // The parser keeps references to these fields and fills them after this function has returned.
    // The shared pointer captured by the returned function keeps them alive until the command
    // runs.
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
    c->add_option("--compression", o->compression,
                  "how hard PNG, TIFF and EXR output is compressed: fast (zlib level 4, PNG's up filter; EXR PIZ), standard (the "
                  "libraries' own: level 6; EXR ZIP) or smallest (level 9, EXR ZIP at 9; several times slower to write) "
                  "(default fast)")
        ->type_name("LEVEL");
    c->add_option("--frames-in-flight", o->framesInFlight,
                  "frames of a sequence read, rendered and written at once, 1 to 16; 1 renders them one after another "
                  "(default: one per core, 2 to 16, fewer for frames that would hold over 3 GB or when memory is short)")
        ->type_name("N");
    // The flags select which host options this command offers; the text describes the default
    // depth, which renderDepth or, in linear light, runRender works out.
    addHostOptions(*c, o->host, hostOption | depthOption | downsampleOption | languageOption,
                   "the first input's own: 8, 16, or 32 for half and float files; with --working-space linear, the "
                   "output file's");
    c->footer(
        "Straight alpha is kept as it is; an input without alpha is opaque. The output is RGBA at the render's depth,\n"
        "as large as the effect renders it (Expand adds the blur's reach on every side).\n\n"
        "--working-space linear renders in linear light, as a linear 32-bit project does: the input is decoded from\n"
        "its colour space (8- and 16-bit files as sRGB unless they name another, half and float files as linear;\n"
        "8-bit sRGB through the sRGB curve itself, every other space through OpenImageIO), the effect renders\n"
        "floats, and the result is encoded to the output's (sRGB for 8 and 16 bits, linear for float) and rounded\n"
        "to its codes. Alpha is straight and is neither decoded nor encoded.\n"
        "Values above white stay in a float output and become white in an 8- or 16-bit one. In a float render a\n"
        "not-a-number is read as 0, an infinity or a colour beyond +/-5.5e34 (e^80) as that bound, and an alpha\n"
        "outside 0 to 1 as 0 or 1, so the result is always finite.\n\n"
        "A sequence is read, rendered and written in overlapping stages, several frames at once (--frames-in-flight);\n"
        "frames are written in order, and the first frame that fails stops the run with the frames before it written\n"
        "and none after it. A frame too large for the machine's memory fails before it is decoded.\n\n"
        "Every file is written under a hidden name and renamed into place only when it is whole, so a full disk,\n"
        "an interrupt or a kill leaves no part of a frame under its name (a killed run's hidden files are removed\n"
        "by the next run into the same outputs). OUTPUT may not be INPUT itself, and two runs may not write the\n"
        "same frames at once: the second is refused, naming the first; other frame ranges of one pattern may run\n"
        "side by side.\n\n"
        "Examples:\n"
        "  quobrel render in.png out.png --radius 12 --gain-type glow\n"
        "  quobrel render night.png bokeh.png --radius 12 --working-space linear\n"
        "  quobrel render shot.%04d.exr blurred.%04d.exr --radius 20 --edge expand --frames 1-48\n"
        "  quobrel render plate.%04d.png soft.%04d.png --radius 30 --compression smallest\n");
    return {c, "quobrel render INPUT OUTPUT [options]", [o] { return runRender(*o); }};
}

}  // namespace quobrel::cli
