// What the tool leaves behind when writing goes wrong or another run is at the same
// files: a full disk, a run killed outright, two runs into the same outputs. Whatever
// happens, a file under a final name is a whole render, and no temporary stays.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <new>
#include <thread>

#include "atomicFile.h"
#include "frameFailure.h"
#include "support/cliSupport.h"
#include "toolErrors.h"

namespace {

using namespace quobrel::clitest;
using ::testing::HasSubstr;

std::string frameName(const char* stem, int frame, const std::string& extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%04d.%s", stem, frame, extension.c_str());
    return name;
}

bool hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// A file system that holds `bytes`: a tmpfs of that size where the test may mount one
// (as root), else a limit on the size of every file the tool writes (RLIMIT_FSIZE, with
// SIGXFSZ ignored so that the write fails instead of ending the tool).
class SmallDisk {
public:
    SmallDisk(const fs::path& where, std::size_t bytes) : path_(where), bytes_(bytes) {
        fs::create_directory(where);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    ToolRun run(const std::vector<std::string>& args) const {
        if (mounted_) return runTool(args);
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        const rlimit small{bytes_, before.rlim_max};
        const auto handler = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        const ToolRun r = runTool(args);
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, handler);
        return r;
    }
    // What the system says when the disk is full, in the tool's words.
    std::string fullWords() const { return mounted_ ? "no space left on device" : "file too large"; }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(path_)) n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }

private:
    fs::path path_;
    std::size_t bytes_;
    bool mounted_ = false;
};

// 256 x 256 of noise: over 250 kB in any lossless format, where a flat frame takes a
// few kB.
cv::Mat frameOf(bool noisy, unsigned seed) {
    if (noisy) return randomImage({256, 256}, CV_8U, 4, seed, true);
    return cv::Mat(256, 256, CV_8UC4, cv::Scalar(40, 80, 120, 255));
}

class FullDisk : public ::testing::TestWithParam<std::string> {
protected:
    std::vector<std::string> formatArgs() const {
        return GetParam() == "exr" ? std::vector<std::string>{"--depth", "32"} : std::vector<std::string>{};
    }
    ScratchDirectory dir_;
};

// The single image and the third frame of five do not fit; the flat frames around it do,
// and with frames in flight the fourth and fifth are written before the third fails.
TEST_P(FullDisk, FailsTheFrameThatDoesNotFitAndLeavesOnlyWholeFrames) {
    const std::string ext = GetParam();
    for (int f = 1; f <= 5; ++f) writeImageFile(dir_ / frameName("in", f, "png"), frameOf(f == 3, f));
    const SmallDisk disk(dir_.path() / "disk", 128 * 1024);
    std::vector<std::string> args{"render", dir_ / "in.0003.png", disk / ("one." + ext)};
    for (const std::string& a : formatArgs()) args.push_back(a);
    ToolRun run = disk.run(args);
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_EQ(run.err, "OUTPUT " + disk / ("one." + ext) + ": cannot be written: " + disk.fullWords() + "\n");
    EXPECT_EQ(disk.names(), std::vector<std::string>{});

    args = {"render", dir_ / "in.%04d.png", disk / ("out.%04d." + ext), "--frames-in-flight", "5"};
    for (const std::string& a : formatArgs()) args.push_back(a);
    run = disk.run(args);
    EXPECT_EQ(run.status, 1) << describe(run);
    // On a shared disk the third frame's bytes may fill it while an earlier frame is
    // still being written, and then that one fails first: either way, the first frame
    // that failed is the one named, and the frames before it are whole.
    const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
    int failed = 0;
    ASSERT_EQ(std::sscanf(last.c_str(), "frame %d", &failed), 1) << describe(run);
    ASSERT_TRUE(failed >= 1 && failed <= 3) << describe(run);
    const std::string before = failed == 1   ? "no frame written"
                               : failed == 2 ? "1 frame before it written"
                                             : std::to_string(failed - 1) + " frames before it written";
    EXPECT_EQ(last, "frame " + std::to_string(failed) + " (" + std::to_string(failed) + " of 5): OUTPUT " +
                        disk / frameName("out", failed, ext) + ": cannot be written: " + disk.fullWords() +
                        "; stopped there, " + before + "\n");
    std::vector<std::string> written;
    for (int f = 1; f < failed; ++f) written.push_back(frameName("out", f, ext));
    EXPECT_EQ(disk.names(), written);
    // Each is the frame a roomy disk gets.
    for (int f = 1; f < failed; ++f) {
        std::vector<std::string> one{"render", dir_ / frameName("in", f, "png"), dir_ / frameName("roomy", f, ext)};
        for (const std::string& a : formatArgs()) one.push_back(a);
        ASSERT_EQ(runTool(one).status, 0);
        EXPECT_EQ(firstDifference(readImageFile(disk / frameName("out", f, ext)),
                                  readImageFile(dir_ / frameName("roomy", f, ext))),
                  "equal");
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDisk, ::testing::Values("png", "tif", "exr"),
                         [](const auto& info) { return info.param; });

// Frames of a lock file held as another run holds them, by this process.
class HeldFrames {
public:
    HeldFrames(const std::string& lockPath, long first, long last) {
        fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = first;
        lock.l_len = last - first + 1;
        held_ = fd_ >= 0 && fcntl(fd_, F_SETLK, &lock) == 0;
    }
    ~HeldFrames() { release(); }
    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool held_ = false;
};

class OutputClaims : public ::testing::Test {
protected:
    void SetUp() override {
        for (int f = 1; f <= 3; ++f) writeImageFile(dir_ / frameName("in", f, "png"), randomImage({24, 16}, CV_8U, 4, f));
    }
    ToolRun render(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{"render", dir_ / "in.%04d.png", dir_ / "out.%04d.png"};
        args.insert(args.end(), more.begin(), more.end());
        return runTool(args);
    }
    std::string refusal(long pid) const {
        return "OUTPUT " + dir_ / "out.%04d.png" + ": another quobrel render (process " + std::to_string(pid) +
               ") is writing these frames; wait for it to finish or stop it, or write elsewhere\n";
    }
    ScratchDirectory dir_;
};

TEST_F(OutputClaims, ARunRefusesFramesAnotherRunHoldsAndRendersTheOthers) {
    HeldFrames other(dir_ / ".out.%04d.png.lock", 2, 2);
    ASSERT_TRUE(other.held());
    ToolRun run = render();
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_EQ(run.err, refusal(getpid()));
    EXPECT_FALSE(fs::exists(dir_ / "out.0001.png"));

    // A farm's other range goes on beside it.
    run = render({"--frames", "3"});
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_TRUE(fs::exists(dir_ / "out.0003.png"));
    EXPECT_TRUE(fs::exists(dir_ / ".out.%04d.png.lock"));  // still held

    // The last run out removes the lock file.
    other.release();
    run = render();
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_THAT(dir_.names(), ::testing::Each(::testing::Not(::testing::StartsWith("."))));

    // A single image is claimed as well.
    HeldFrames single(dir_ / ".one.png.lock", 0, 0);
    run = runTool({"render", dir_ / "in.0001.png", dir_ / "one.png"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("OUTPUT " + dir_ / "one.png" + ": another quobrel render (process "));
}

// A run killed outright (kill -9) leaves its hidden temporary and its lock file. The next
// run into the same outputs removes the temporaries once no other run holds any of them,
// and nothing of other names.
TEST_F(OutputClaims, ARunKilledOutrightLeavesNothingTheNextRunKeeps) {
    // Enough frames of 1920 x 1080 for the first run to be under way when it is killed.
    writeImageFile(dir_ / "big.png", randomImage({1920, 1080}, CV_8U, 4, 9));
    for (int f = 1; f <= 200; ++f) fs::create_symlink(dir_ / "big.png", dir_ / frameName("long", f, "png"));
    const std::vector<std::string> longRun{"render", dir_ / "long.%04d.png", dir_ / "out.%04d.png", "--radius", "40",
                                           "--frames-in-flight", "1"};
    const int pid = startTool(longRun);
    // A frame's temporary after the first frame is in place: the run holds its claim then
    // (the format probes before it have names of the same kind).
    const auto pending = [&] {
        if (!fs::exists(dir_ / "out.0001.png")) return false;
        for (const std::string& n : dir_.names())
            if (n.starts_with(".out.0")) return true;
        return false;
    };
    // Caught with a temporary on disk: stopped when one is seen, and let go on if it was
    // renamed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool caught = false;
    while (!caught && std::chrono::steady_clock::now() < deadline) {
        if (pending()) {
            kill(pid, SIGSTOP);
            caught = pending();
            if (!caught) kill(pid, SIGCONT);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!caught) kill(pid, SIGKILL);
    ASSERT_TRUE(caught) << "the first run wrote no temporary in two minutes";

    // While it runs, a second run into the same frames is refused and names it.
    ToolRun run = render();
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_EQ(run.err, refusal(pid));

    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<std::string> leftovers;
    for (const std::string& n : dir_.names())
        if (n.starts_with(".out.0")) leftovers.push_back(n);
    ASSERT_FALSE(leftovers.empty());
    // Whatever is not the tool's own temporary of these outputs stays: another program's
    // hidden file, and a temporary of other outputs.
    const std::vector<std::string> others{".notes.txt.AbC123.txt", ".other.0001.png.AbC123.png", ".out.0001.png.AbC12.png"};
    for (const std::string& n : others) std::ofstream(dir_ / n) << "keep";
    // As old as a run killed a while ago left them.
    const timespec times[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    for (const std::string& n : dir_.names()) utimensat(AT_FDCWD, (dir_ / n).c_str(), times, 0);

    // With another run holding frames, nothing of the killed run is touched.
    {
        HeldFrames other(dir_ / ".out.%04d.png.lock", 100, 100);
        ASSERT_TRUE(other.held());
        run = render({"--frames", "1-2"});
        EXPECT_EQ(run.status, 0) << describe(run);
        for (const std::string& n : leftovers) EXPECT_TRUE(fs::exists(dir_ / n)) << n;
    }
    run = render();
    EXPECT_EQ(run.status, 0) << describe(run);
    std::vector<std::string> hiddenNow;
    for (const std::string& n : dir_.names())
        if (hidden(n)) hiddenNow.push_back(n);
    std::sort(hiddenNow.begin(), hiddenNow.end());
    std::vector<std::string> kept = others;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(hiddenNow, kept);
    for (int f = 1; f <= 3; ++f) {
        quobrel::emulator::RenderRequest request;
        EXPECT_EQ(firstDifference(readImageFile(dir_ / frameName("out", f, "png")),
                                  emulatorRender(readImageFile(dir_ / frameName("in", f, "png")), request)),
                  "equal");
    }
}

// The pending file is written through the descriptor mkstemps gave, so a link put where
// its name was cannot take the bytes elsewhere, and the check before the rename sees it.
TEST(PendingFile, ANameReplacedByALinkIsRefusedBeforeTheRename) {
    ScratchDirectory dir;
    std::ofstream(dir / "victim.txt") << "keep";
    quobrel::cli::PendingFile pending(dir / "out.png", "OUTPUT");
    ASSERT_EQ(write(pending.descriptor(), "four", 4), 4);
    pending.checkWritten(4);
    fs::remove(pending.path());
    fs::create_symlink(dir / "victim.txt", pending.path());
    try {
        pending.checkWritten(4);
        ADD_FAILURE() << "a replaced temporary was taken";
    } catch (const quobrel::cli::WorkError& e) {
        EXPECT_THAT(e.what(), HasSubstr("OUTPUT " + dir / "out.png" + ": cannot be written: its temporary file "));
        EXPECT_THAT(e.what(), HasSubstr("was replaced while it was written"));
    }
    std::ifstream victim(dir / "victim.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
}

// Running out of memory in mid-sequence names the frame, what was written, and the
// remedy that helps most: fewer frames in flight.
TEST(FrameFailure, RunningOutOfMemoryNamesTheFrameAndTheFramesInFlight) {
    const std::exception_ptr outOfMemory = std::make_exception_ptr(std::bad_alloc());
    const struct {
        int inFlight;
        std::string message;
    } cases[] = {
        {6, "frame 12 (3 of 9): not enough memory for this frame; with 6 frames in flight, pass --frames-in-flight 1 (or "
            "fewer), or render a smaller frame or a lower radius; stopped there, 2 frames before it written"},
        {1, "frame 12 (3 of 9): not enough memory for this frame; render a smaller frame or a lower radius; stopped "
            "there, 2 frames before it written"},
    };
    for (const auto& c : cases) {
        try {
            quobrel::cli::throwFrameFailure(outOfMemory, 12, 2, 9, c.inFlight);
        } catch (const quobrel::cli::WorkError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

}  // namespace
