#pragma once
// What the tests of the command-line tool share: running build/bin/quobrel as a user
// would (a separate process, its output and exit status), a scratch directory per test,
// image files written and read through OpenImageIO with straight alpha, and the
// reference a render must match: the emulator's own render of the same request.

#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "emulator.h"

namespace quobrel::clitest {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;  // the exit status; -1 when the tool did not exit normally
    std::string out, err;
};

// Runs the tool with `args` in `directory` (the test's own when empty). With `terminal`,
// its standard error is a pseudo-terminal, as when a user watches it.
ToolRun runTool(const std::vector<std::string>& args, const fs::path& directory = {}, bool terminal = false);

// Starts the tool with `args`, its output thrown away, and returns at once: for tests
// that do something to a run under way (kill it). The caller waits for the process.
int startTool(const std::vector<std::string>& args);

// "status 2, stderr: ..." for failure messages.
std::string describe(const ToolRun& run);

// The module files the build made.
const char* shippedModulePath();
const char* baselineModulePath();  // reads the processor as having no AVX2 and FMA
const char* failingModulePath();   // fails every frame with a message

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Every name in it, hidden ones too, sorted.
    std::vector<std::string> names() const;

private:
    fs::path path_;
};

// Writes CV_8U, CV_16U or CV_32F pixels with 1 to 4 channels in RGBA order, unassociated.
void writeImageFile(const std::string& path, const cv::Mat& pixels);

// The stored pixels, all channels, in the file's own type (8-bit, 16-bit or float).
cv::Mat readImageFile(const std::string& path);

// Seeded pixels of every kind a straight-alpha image holds: opaque, fully transparent
// with a colour, and partly transparent. Float values lie in 0 to 1; 16-bit values are
// those of host codes (see fileFromCodes) unless `anyValue`.
cv::Mat randomImage(cv::Size size, int cvDepth, int channels, unsigned seed, bool anyValue = false);

// The tool's mapping of file values to the host's codes at a render depth and back,
// restated from its documented formulas in double precision: c = round(v x 32768 /
// 65535), v = round(c x 65535 / 32768), 8 <-> 16 through the two maxima, floats v / max.
// RGBA in file values, RGBA out in codes; and back, where 16-bit codes above 32768
// (the effect's Exp and Gamma results may pass white) are written as white, 65535.
cv::Mat codesFromFile(const cv::Mat& rgba, int depth);
cv::Mat fileFromCodes(const cv::Mat& codes);

// RGBA with an opaque alpha for a file without one.
cv::Mat withAlpha(const cv::Mat& pixels);

// The emulator's render of RGBA codes, in RGBA codes: what the tool must write. Throws
// when the module fails.
cv::Mat emulatorRender(const cv::Mat& rgbaCodes, const emulator::RenderRequest& request);

// The first pixel where two images differ, or "equal".
std::string firstDifference(const cv::Mat& a, const cv::Mat& b);

}  // namespace quobrel::clitest
