/*
 * Runs the command-line tool as a child process, collecting its output, and builds the images its
 * results are compared with. Starting the tool goes through one spawn helper, with either captured
 * streams or /dev/null behind them. On the image side, a file's pixels pass through withAlpha and
 * codesFromFile to become host codes, emulatorRender turns those into the expected codes, and
 * fileFromCodes turns them back into file values for firstDifference. Failures of the system
 * calls, the image library or the render are thrown as exceptions, so a test stops at the step
 * that failed.
 */
#include "cliSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program; passing it on gives the child the test's own
// environment.
extern char** environ;

namespace quobrel::clitest {

namespace {

// Reads errno, so it suits only calls that report through it and must directly follow them.
// posix_spawn returns its error number instead and is handled separately.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Reads both streams to their end together, so that neither pipe fills up.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
    std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
    std::string* into[2] = {&out, &err};
    int open = 2;
    // Runs until both streams have ended. The descriptors stay open here and are closed by the
    // caller.
    while (open > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            check(false, "poll");
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up alone must be read to find the
            // end of the stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {  // a pseudo-terminal ends in EIO
                // poll skips negative descriptors, so a finished stream no longer wakes the loop
                // while the other is still being read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// posix_spawn of the tool with `args` after its name.
int spawnTool(pid_t* pid, const std::vector<std::string>& args, const posix_spawn_file_actions_t& actions) {
    std::vector<std::string> argv{QUOBREL_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // The pointers lead into argv's strings, so argv must not change between here and the spawn.
    // The null pointer ends the list, as exec requires.
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return posix_spawn(pid, QUOBREL_TOOL, &actions, nullptr, pointers.data(), environ);
}

}  // namespace

const char* shippedModulePath() { return QUOBREL_MODULE; }
const char* baselineModulePath() { return QUOBREL_NO_AVX2_FMA_MODULE; }
const char* failingModulePath() { return QUOBREL_FAILING_MODULE; }

// Standard output is a pipe in both modes; only standard error switches to a pseudo-terminal. The
// order matters: spawn, close the child's ends here, drain to the end, then wait.
ToolRun runTool(const std::vector<std::string>& args, const fs::path& directory, bool terminal) {
    int outPipe[2], errPipe[2] = {-1, -1};
    // Close-on-exec keeps the original descriptors out of the child; the copies dup2 makes for its
    // standard streams do not carry the flag.
    check(pipe2(outPipe, O_CLOEXEC) == 0, "pipe");
    int errChild = -1, errParent = -1;
    if (terminal) {
        // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal. The
        // other side can be opened only after grantpt and unlockpt.
        errParent = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        check(errParent >= 0 && grantpt(errParent) == 0 && unlockpt(errParent) == 0, "pseudo-terminal");
        errChild = open(ptsname(errParent), O_RDWR | O_NOCTTY | O_CLOEXEC);
        check(errChild >= 0, "pseudo-terminal");
    } else {
        check(pipe2(errPipe, O_CLOEXEC) == 0, "pipe");
        errParent = errPipe[0];
        errChild = errPipe[1];
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errChild, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    pid_t pid = 0;
    const int spawned = spawnTool(&pid, args, actions);
    posix_spawn_file_actions_destroy(&actions);
    // As long as this process held the writing ends, the streams would never end and drain would
    // wait forever.
    close(outPipe[1]);
    close(errChild);
    ToolRun run;
    if (spawned != 0) {
        close(outPipe[0]);
        close(errParent);
        throw std::runtime_error(std::string("cannot start ") + QUOBREL_TOOL + ": " + std::strerror(spawned));
    }
    // Drained before waiting: a child that has filled a pipe blocks in its write and would never
    // exit.
    drain(outPipe[0], errParent, run.out, run.err);
    close(outPipe[0]);
    close(errParent);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool killed by a signal has no exit status and is reported as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Returns the process id, which the caller needs for both kill and waitpid; until it is waited
// for, an ended child remains as a zombie.
int startTool(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int spawned = spawnTool(&pid, args, actions);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error(std::string("cannot start ") + QUOBREL_TOOL + ": " + std::strerror(spawned));
    return pid;
}

std::string describe(const ToolRun& run) {
    return "status " + std::to_string(run.status) + "\nstdout: " + run.out + "\nstderr: " + run.err;
}

ScratchDirectory::ScratchDirectory() {
    // mkdtemp writes the name it chose over the six X's, so the pattern has to be a modifiable
    // string, and it is the path afterwards.
    std::string pattern = (fs::temp_directory_path() / "quobrel-cli-XXXXXX").string();
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // The error_code overload reports a failed removal without throwing, which in a destructor
    // would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::names() const {
    std::vector<std::string> names;
    // Goes into subdirectories too, giving paths relative to the scratch directory. The iteration
    // order is unspecified, hence the sort.
    for (const auto& entry : fs::recursive_directory_iterator(path_)) names.push_back(fs::relative(entry.path(), path_).string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

OIIO::TypeDesc typeOf(int cvDepth) {
    switch (cvDepth) {
        case CV_8U: return OIIO::TypeDesc::UINT8;
        case CV_16U: return OIIO::TypeDesc::UINT16;
        case CV_32F: return OIIO::TypeDesc::FLOAT;
    }
    throw std::invalid_argument("8-bit, 16-bit or float pixels");
}

}  // namespace

// The pixels are handed over as one block without a row stride, so the matrix must be continuous,
// not a view into a wider one.
void writeImageFile(const std::string& path, const cv::Mat& pixels) {
    auto out = OIIO::ImageOutput::create(path);
    if (!out) throw std::runtime_error("no writer for " + path + ": " + OIIO::geterror());
    OIIO::ImageSpec imageSpec(pixels.cols, pixels.rows, pixels.channels(), typeOf(pixels.depth()));
    // Declares the colours as straight, so the writer does not take them for premultiplied ones.
    imageSpec.attribute("oiio:UnassociatedAlpha", 1);
    if (!out->open(path, imageSpec) || !out->write_image(imageSpec.format, pixels.data) || !out->close()) {
        throw std::runtime_error("cannot write " + path + ": " + out->geterror());
    }
}

cv::Mat readImageFile(const std::string& path) {
    OIIO::ImageSpec config;
    // Without this hint the reader may premultiply the colours by alpha, and the stored values of
    // transparent pixels would be lost.
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) throw std::runtime_error("cannot open " + path + ": " + OIIO::geterror());
    const OIIO::ImageSpec& imageSpec = in->spec();
    // Any format other than these two integer ones is read as float, the library converting.
    const int depth = imageSpec.format == OIIO::TypeDesc::UINT8 ? CV_8U : imageSpec.format == OIIO::TypeDesc::UINT16 ? CV_16U : CV_32F;
    cv::Mat pixels(imageSpec.height, imageSpec.width, CV_MAKETYPE(depth, imageSpec.nchannels));
    if (!in->read_image(0, 0, 0, imageSpec.nchannels, typeOf(depth), pixels.data)) {
        throw std::runtime_error("cannot read " + path + ": " + in->geterror());
    }
    return pixels;
}

// Five numbers are drawn per pixel whatever the depth and channel count, so one seed gives the
// same underlying values in every format.
cv::Mat randomImage(cv::Size size, int cvDepth, int channels, unsigned seed, bool anyValue) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    cv::Mat image(size, CV_MAKETYPE(cvDepth, channels));
    const auto value = [&](double v) -> double {
        if (cvDepth == CV_8U) return std::round(v * 255);
        if (cvDepth == CV_16U) {
            if (anyValue) return std::round(v * 65535);
            // For example v = 0.5 gives code 16384, and 16384 x 65535 / 32768 = 32767.5 is stored
            // as 32768. codesFromFile takes that back to 16384.25, rounded to 16384, so such
            // values survive the round trip.
            return std::round(std::round(v * 32768) * 65535.0 / 32768.0);  // a host code's file value
        }
        return v;
    };
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            double px[4];
            for (int c = 0; c < 4; ++c) px[c] = unit(random);
            // A quarter fully transparent with a colour, a quarter opaque.
            const double kind = unit(random);
            if (kind < 0.25) px[3] = 0;
            else if (kind < 0.5) px[3] = 1;
            for (int c = 0; c < channels; ++c) {
                const double v = value(px[channels == 4 || c < 3 ? c : 3]);
                switch (cvDepth) {
                    case CV_8U: image.ptr<std::uint8_t>(y)[x * channels + c] = static_cast<std::uint8_t>(v); break;
                    case CV_16U: image.ptr<std::uint16_t>(y)[x * channels + c] = static_cast<std::uint16_t>(v); break;
                    default: image.ptr<float>(y)[x * channels + c] = static_cast<float>(v); break;
                }
            }
        }
    }
    return image;
}

cv::Mat withAlpha(const cv::Mat& pixels) {
    // Returned without a copy: the result shares its pixels with the argument.
    if (pixels.channels() == 4) return pixels;
    const double opaque = pixels.depth() == CV_8U ? 255 : pixels.depth() == CV_16U ? 65535 : 1;
    std::vector<cv::Mat> planes;
    cv::split(pixels, planes);
    // A one-channel image has its plane repeated as R, G and B; with three planes this changes
    // nothing.
    planes.resize(3, planes.front());
    planes.push_back(cv::Mat(pixels.size(), CV_MAKETYPE(pixels.depth(), 1), cv::Scalar(opaque)));
    cv::Mat rgba;
    cv::merge(planes, rgba);
    return rgba;
}

// Expects four channels; a depth other than 8 or 16 means float. An 8-bit 128 at depth 16 becomes
// 128 x 32768 / 255 = 16448.25, so 16448.
cv::Mat codesFromFile(const cv::Mat& rgba, int depth) {
    const double fileMax = rgba.depth() == CV_8U ? 255 : rgba.depth() == CV_16U ? 65535 : 1;
    const double codeMax = depth == 8 ? 255 : depth == 16 ? 32768 : 1;
    cv::Mat v;
    rgba.convertTo(v, CV_64FC4);
    cv::Mat codes(rgba.size(), depth == 8 ? CV_8UC4 : depth == 16 ? CV_16UC4 : CV_32FC4);
    for (int y = 0; y < v.rows; ++y) {
        for (int x = 0; x < v.cols * 4; ++x) {
            const double scaled = v.ptr<double>(y)[x] * codeMax / fileMax;
            // Clamped before rounding, since float files may hold values below 0 or above 1 that
            // the integer type cannot.
            if (depth == 8) codes.ptr<std::uint8_t>(y)[x] = static_cast<std::uint8_t>(std::lround(std::clamp(scaled, 0.0, 255.0)));
            else if (depth == 16) codes.ptr<std::uint16_t>(y)[x] = static_cast<std::uint16_t>(std::lround(std::clamp(scaled, 0.0, 32768.0)));
            else codes.ptr<float>(y)[x] = rgba.depth() == CV_32F ? rgba.ptr<float>(y)[x] : static_cast<float>(scaled);
        }
    }
    return codes;
}

cv::Mat fileFromCodes(const cv::Mat& codes) {
    // 8-bit and float codes are already file values. The clone keeps the result independent of the
    // input.
    if (codes.depth() != CV_16U) return codes.clone();
    cv::Mat file(codes.size(), CV_16UC4);
    for (int y = 0; y < codes.rows; ++y) {
        for (int x = 0; x < codes.cols * 4; ++x) {
            // The limit comes before the scaling: a code of 40000 would otherwise scale to about
            // 79999, past what 16 bits hold.
            file.ptr<std::uint16_t>(y)[x] = static_cast<std::uint16_t>(std::lround(std::min(codes.ptr<std::uint16_t>(y)[x], std::uint16_t{32768}) * 65535.0 / 32768.0));
        }
    }
    return file;
}

cv::Mat emulatorRender(const cv::Mat& rgba, const emulator::RenderRequest& request) {
    // Constructed at the first call and kept, so later renders reuse the same emulator.
    static emulator::Emulator emulator(QUOBREL_MODULE);
    const bool argb = emulator::channelOrder(request.host) == emulator::ChannelOrder::ARGB;
    // Pairs of source and target channel. For an ARGB host R, G, B, A go to 1, 2, 3, 0; otherwise
    // to 2, 1, 0, 3, which is BGRA. fromHost below is the inverse and must change with it.
    const int toHost[] = {0, argb ? 1 : 2, 1, argb ? 2 : 1, 2, argb ? 3 : 0, 3, argb ? 0 : 3};
    cv::Mat host(rgba.size(), rgba.type());
    cv::mixChannels(&rgba, 1, &host, 1, toHost, 4);
    const emulator::RenderResult r = emulator.render(host, request);
    if (r.error != PF_Err_NONE || r.image.empty()) throw std::runtime_error("the emulator's render failed: " + r.message);
    const int fromHost[] = {argb ? 1 : 2, 0, argb ? 2 : 1, 1, argb ? 3 : 0, 2, argb ? 0 : 3, 3};
    // Sized from the result, not the input; mixChannels needs its target allocated beforehand.
    cv::Mat back(r.image.size(), r.image.type());
    cv::mixChannels(&r.image, 1, &back, 1, fromHost, 4);
    return back;
}

std::string firstDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) {
        std::ostringstream s;
        s << "size or type differs: " << a.cols << "x" << a.rows << " type " << a.type() << " against " << b.cols << "x"
          << b.rows << " type " << b.type();
        return s.str();
    }
    // Doubles hold 8-bit, 16-bit and float values exactly, so the comparison is exact, with no
    // tolerance.
    cv::Mat da, db;
    a.convertTo(da, CV_64F);
    b.convertTo(db, CV_64F);
    const int n = a.channels();
    for (int y = 0; y < a.rows; ++y) {
        for (int x = 0; x < a.cols * n; ++x) {
            const double va = da.ptr<double>(y)[x], vb = db.ptr<double>(y)[x];
            // NaN differs from itself under !=, so two NaNs in the same place are explicitly taken
            // as equal.
            if (va != vb && !(std::isnan(va) && std::isnan(vb))) {
                std::ostringstream s;
                // x counts channel values, not pixels: with four channels, x = 9 is pixel 2,
                // channel 1.
                s << "pixel (" << x / n << ", " << y << ") channel " << x % n << ": " << va << " against " << vb;
                return s.str();
            }
        }
    }
    return "equal";
}

}  // namespace quobrel::clitest
