// The sequence pipeline's rules (cli/framePipeline.h), with stages of the test's own
// that write small pending files: every frame written once and in order, at most the
// frames in flight between decoding and rename, the render on the calling thread and
// the file work on workers; and the first failed frame, in order, stops the run with
// every frame before it written and none after it, whichever stage fails, whatever
// order the workers finish in. The stages wait seeded random moments to shuffle that
// order; nothing here depends on how long anything takes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "framePipeline.h"
#include "support/cliSupport.h"

namespace {

using namespace quobrel::cli;
using quobrel::clitest::ScratchDirectory;
namespace fs = std::filesystem;

// Drives runFrames with stages that pass the frame number along as a one-pixel image and end in a
// small text file, then checks which frames were written, in what order, on which thread and with
// what error. A StageRecord supplies the four stages and notes what they do; its enter function
// runs in each of them, waits a random moment, calls the test's hook and throws if this is the
// frame chosen to fail. A test sets up the failure and the hook first, calls runFrames, and reads
// the record and the directory only after it has returned.
enum class Stage { None, Decode, Render, Encode, Written };

// What the stages saw, with the bounds checked as they ran.
class StageRecord {
public:
    // Has to be constructed on the thread that will call runFrames, because caller_ is taken here
    // and the later thread checks compare with it.
    StageRecord(const ScratchDirectory& dir, int framesInFlight, unsigned seed) : dir_(dir), inFlight_(framesInFlight), random_(seed) {}

    // This and the next three fields are read by the workers without the mutex, so they must be
    // set before runFrames starts and left alone until it returns. Both the stage and the frame
    // have to match for a failure; the defaults match none.
    Stage failingStage = Stage::None;
    long failingFrame = -1;
    bool throwBadAlloc = false;
    // Called with mutex_ released, so a hook may block or throw without holding up the other
    // stages' records. It can run on several threads at once and must guard its own data.
    std::function<void(Stage, long)> hook;  // runs at each stage's start

    // The functions hold a pointer to this record, which therefore has to outlive the run. Frame 3
    // travels as pixel 3, then as 10 * 3 + 1 = 31, and ends as "31" in f3.txt, so a mix-up of
    // frames at either step shows in the contents.
    FrameStages stages() {
        FrameStages s;
        s.decode = [this](long i) {
            enter(Stage::Decode, i);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ++decodes_;
                // Five frames decoded and two written make three in flight. A decode that fails is
                // not counted, as enter throws before this point.
                maxInFlight_ = std::max(maxInFlight_, decodes_ - static_cast<long>(written_.size()));
                maxAhead_ = std::max(maxAhead_, decodes_ - renders_);
            }
            return cv::Mat(1, 1, CV_32SC1, cv::Scalar(static_cast<int>(i)));
        };
        s.render = [this](long i, cv::Mat layer) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                // Counted before enter and its pause: the frame leaves the read-ahead when the
                // render takes it, and the workers may then decode another. With two in flight,
                // frame 1 can finish decoding while frame 0 pauses here, giving 2 - 1 = 1; counted
                // after the pause it would be 2 - 0 = 2, above the bound of 1.
                ++renders_;
            }
            enter(Stage::Render, i);
            EXPECT_EQ(layer.at<int>(0, 0), i);
            return cv::Mat(1, 1, CV_32SC1, cv::Scalar(static_cast<int>(10 * i + 1)));
        };
        s.encode = [this](long i, cv::Mat rendered) {
            enter(Stage::Encode, i);
            // Created under the final name but written at its own path() until the pipeline
            // renames it. It comes after enter, so a frame chosen to fail at Encode has no pending
            // file at all.
            auto file = std::make_unique<PendingFile>(dir_ / name(i), "OUTPUT");
            // The temporary stream closes at the end of the statement, so the number is on disk
            // before the file is handed over for renaming.
            std::ofstream(file->path()) << rendered.at<int>(0, 0);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                encodedPaths_.push_back(file->path());
            }
            return file;
        };
        s.written = [this](long i) {
            enter(Stage::Written, i);
            const std::lock_guard<std::mutex> lock(mutex_);
            // Reached only if enter did not throw: a frame that fails at Written is missing from
            // this list although its file already has its final name.
            written_.push_back(i);
        };
        return s;
    }

    static std::string name(long i) { return "f" + std::to_string(i) + ".txt"; }
    // The getters take no lock and are meant for after runFrames has returned, when no stage is
    // running any more.
    std::vector<long> written() const { return written_; }
    long maxInFlight() const { return maxInFlight_; }
    long maxAhead() const { return maxAhead_; }
    bool workOnCaller() const { return workOnCaller_; }
    bool workOnWorkers() const { return workOnWorkers_; }
    bool renderOffCaller() const { return renderOffCaller_; }
    std::vector<std::string> encodedPaths() const { return encodedPaths_; }

private:
    void enter(Stage stage, long i) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const bool onCaller = std::this_thread::get_id() == caller_;
            // Decode and Encode are file work and may run on either side, so both sides are noted.
            // The else branch takes Render and Written: both belong on the calling thread, and
            // renderOffCaller_ records a breach by either.
            if (stage == Stage::Decode || stage == Stage::Encode) (onCaller ? workOnCaller_ : workOnWorkers_) = true;
            else if (!onCaller) renderOffCaller_ = true;
            // From 0 to 1499 microseconds. Drawn under the lock because std::mt19937 may not be
            // used by several threads at once.
            const auto pause = std::chrono::microseconds(random_() % 1500);
            // Released before the sleep; with the lock held, the stages would wait for one another
            // and could hardly finish out of order.
            lock.unlock();
            std::this_thread::sleep_for(pause);
        }
        // Before the failure check, so a hook can delay the chosen failure or throw one of its own
        // for another frame.
        if (hook) hook(stage, i);
        if (stage == failingStage && i == failingFrame) {
            if (throwBadAlloc) throw std::bad_alloc();
            throw std::runtime_error("frame " + std::to_string(i) + " failed");
        }
    }

    const ScratchDirectory& dir_;
    const int inFlight_;
    const std::thread::id caller_ = std::this_thread::get_id();
    // Guards the generator, the counters, the two lists and the thread flags while the stages run.
    std::mutex mutex_;
    std::mt19937 random_;
    long decodes_ = 0, renders_ = 0, maxInFlight_ = 0, maxAhead_ = 0;
    std::vector<long> written_;
    std::vector<std::string> encodedPaths_;
    bool workOnCaller_ = false, workOnWorkers_ = false, renderOffCaller_ = false;
};

std::vector<long> upTo(long n) {
    std::vector<long> v;
    for (long i = 0; i < n; ++i) v.push_back(i);
    return v;
}

std::vector<std::string> namesUpTo(long n) {
    std::vector<std::string> v;
    for (long i = 0; i < n; ++i) v.push_back(StageRecord::name(i));
    std::sort(v.begin(), v.end());
    return v;
}

// Returns an empty string for a file that cannot be opened, so a missing frame fails the
// comparison and nothing is thrown.
std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

// ---- Every frame, in order, within the bounds ---------------------------------------------

struct Shape {
    int framesInFlight;
    long frames;
};

class PipelineOrder : public ::testing::TestWithParam<Shape> {};

TEST_P(PipelineOrder, WritesEveryFrameOnceInOrderWithinTheBounds) {
    const Shape& c = GetParam();
    // Three seeds give three sets of pauses, and so different orders of finishing, for the same
    // shape.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        ScratchDirectory dir;
        StageRecord run(dir, c.framesInFlight, seed);
        const std::optional<FrameFailure> failure = runFrames(c.frames, run.stages(), c.framesInFlight);
        ASSERT_FALSE(failure.has_value());
        EXPECT_EQ(run.written(), upTo(c.frames));
        // The whole list is compared, so a frame too many or a missing one fails too.
        EXPECT_EQ(dir.names(), namesUpTo(c.frames));  // and no pending file left
        for (long i = 0; i < c.frames; ++i) EXPECT_EQ(contents(dir / StageRecord::name(i)), std::to_string(10 * i + 1));
        EXPECT_LE(run.maxInFlight(), c.framesInFlight);
        EXPECT_LE(run.maxAhead(), readAheadFor(c.framesInFlight));
        EXPECT_FALSE(run.renderOffCaller());
        // One frame in flight is the old way: everything on the calling thread.
        EXPECT_EQ(run.workOnCaller(), c.framesInFlight == 1 || c.frames == 1);
        // The opposite of the condition above: file work is wholly on the caller or wholly on
        // workers, never split. A single frame stays on the caller even with four places, as the
        // shape {4, 1} checks.
        EXPECT_EQ(run.workOnWorkers(), c.framesInFlight > 1 && c.frames > 1);
    }
}

// Besides ordinary runs the shapes cover one place only, more places than frames (16 for 5) and a
// single frame. The generated names read like 8InFlight40Frames.
INSTANTIATE_TEST_SUITE_P(Shapes, PipelineOrder,
                         ::testing::Values(Shape{1, 6}, Shape{2, 7}, Shape{3, 20}, Shape{8, 40}, Shape{16, 5}, Shape{4, 1}),
                         [](const auto& info) {
                             return std::to_string(info.param.framesInFlight) + "InFlight" +
                                    std::to_string(info.param.frames) + "Frames";
                         });

TEST(PipelineBounds, ReadAheadLeavesThePlaceTheRenderTakesAFrameTo) {
    // One place less than the frames in flight, as 8 gives 7, but never below 1: with a single
    // place the plain subtraction would give 0 and leave no room to decode anything.
    EXPECT_EQ(readAheadFor(1), 1);
    EXPECT_EQ(readAheadFor(2), 1);
    EXPECT_EQ(readAheadFor(8), 7);
}

// ---- The first failed frame ---------------------------------------------------------------------

struct Failing {
    const char* name;
    int framesInFlight;
    Stage stage;
    long frame;
};

void PrintTo(const Failing& c, std::ostream* os) { *os << c.name; }

class PipelineFailure : public ::testing::TestWithParam<Failing> {};

TEST_P(PipelineFailure, WritesTheFramesBeforeItAndNoneAfter) {
    const Failing& c = GetParam();
    // Twelve frames make 11 the last index, which the LastFrame case relies on.
    constexpr long frames = 12;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        ScratchDirectory dir;
        StageRecord run(dir, c.framesInFlight, seed);
        run.failingStage = c.stage;
        run.failingFrame = c.frame;
        const std::optional<FrameFailure> failure = runFrames(frames, run.stages(), c.framesInFlight);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->frame, c.frame);
        try {
            // Rethrown to get at the message. An exception of another type is not caught below and
            // fails the test by escaping from it.
            std::rethrow_exception(failure->error);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "frame " + std::to_string(c.frame) + " failed");
        }
        // A frame whose `written` failed was renamed already; the next ones were not.
        const long renamed = c.frame + (c.stage == Stage::Written ? 1 : 0);
        // For WrittenInFlight, which fails at frame 5, the record holds 0 to 4 while the directory
        // holds f0.txt to f5.txt. For the other stages both stop at frame 4 in that position, and
        // for FirstFrame both are empty.
        EXPECT_EQ(run.written(), upTo(c.frame));
        EXPECT_EQ(dir.names(), namesUpTo(renamed));
    }
}

// Each stage fails both one by one and in flight, except Written, which has only the case in
// flight. ManyInFlight has 16 places for 12 frames, so later frames can be well under way when
// frame 3 fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineFailure,
    ::testing::Values(Failing{"DecodeOneByOne", 1, Stage::Decode, 4}, Failing{"RenderOneByOne", 1, Stage::Render, 4},
                      Failing{"EncodeOneByOne", 1, Stage::Encode, 4}, Failing{"DecodeInFlight", 4, Stage::Decode, 5},
                      Failing{"RenderInFlight", 4, Stage::Render, 5}, Failing{"EncodeInFlight", 4, Stage::Encode, 5},
                      Failing{"WrittenInFlight", 4, Stage::Written, 5}, Failing{"FirstFrame", 8, Stage::Decode, 0},
                      Failing{"LastFrame", 8, Stage::Encode, 11}, Failing{"ManyInFlight", 16, Stage::Render, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Frame 3 encoded while frame 2's encoding is still under way, and then frame 2 fails:
// frame 3's pending file was made, and is gone.
TEST(PipelineFirstFailure, DiscardsALaterFrameAlreadyEncoded) {
    ScratchDirectory dir;
    StageRecord run(dir, 4, 1);
    std::mutex m;
    std::condition_variable cv;
    bool thirdEncoded = false;
    run.failingStage = Stage::Encode;
    run.failingFrame = 2;
    run.hook = [&](Stage stage, long i) {
        std::unique_lock<std::mutex> lock(m);
        if (stage == Stage::Written && i == 3) ADD_FAILURE() << "frame 3 written";
        // wait_for releases m while it waits, which the wrapper below needs in order to set the
        // flag. The limit of 60 seconds only keeps the test from hanging if frame 3 is never
        // encoded beside frame 2.
        if (stage == Stage::Encode && i == 2) cv.wait_for(lock, std::chrono::seconds(60), [&] { return thirdEncoded; });
    };
    FrameStages stages = run.stages();
    // Copied out before stages.encode is replaced; the new function would otherwise call itself
    // without end.
    const auto encode = stages.encode;
    stages.encode = [&](long i, cv::Mat rendered) {
        auto file = encode(i, std::move(rendered));
        // Signalled after the real encode has returned, when frame 3's pending file exists. The
        // hook could not do this, as it runs at the start of the stage.
        if (i == 3) {
            const std::lock_guard<std::mutex> lock(m);
            thirdEncoded = true;
            cv.notify_all();
        }
        return file;
    };
    const std::optional<FrameFailure> failure = runFrames(8, stages, 4);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->frame, 2);
    EXPECT_TRUE(thirdEncoded);
    const std::vector<std::string> encoded = run.encodedPaths();
    // Shows that frame 3's pending file was really made; without this the loop below could pass
    // simply because there was nothing to remove.
    EXPECT_TRUE(std::any_of(encoded.begin(), encoded.end(),
                            [](const std::string& p) { return p.find("/.f3.txt.") != std::string::npos; }));
    // Frames 0 and 1 have moved to their final names, and frame 3's file was removed. Frame 2 is
    // not in the list, since it failed before its file was created.
    for (const std::string& path : encoded) EXPECT_FALSE(fs::exists(path)) << path;  // renamed or removed
    EXPECT_EQ(run.written(), upTo(2));
    EXPECT_EQ(dir.names(), namesUpTo(2));
}

// A later frame fails first, then an earlier one: the earlier is the one reported, and
// the frames before it are all written.
TEST(PipelineFirstFailure, ReportsTheEarliestFailedFrameNotTheFirstToFail) {
    ScratchDirectory dir;
    // Eight places let frame 6 start decoding while frame 3 is held back. With only two, frame 6
    // would have to wait for frame 3 and the flag would not be set before the time limit.
    StageRecord run(dir, 8, 2);
    std::mutex m;
    std::condition_variable cv;
    bool laterFailed = false;
    run.failingStage = Stage::Decode;
    run.failingFrame = 6;
    run.hook = [&](Stage stage, long i) {
        if (stage != Stage::Decode) return;
        std::unique_lock<std::mutex> lock(m);
        if (i == 6) {
            laterFailed = true;
            cv.notify_all();
        } else if (i == 3) {
            // The wait gives up m, so frame 6 can enter the hook and set the flag. Frame 3 then
            // throws from the hook itself, as failingFrame is taken by frame 6.
            cv.wait_for(lock, std::chrono::seconds(60), [&] { return laterFailed; });
            throw std::runtime_error("frame 3 failed late");
        }
    };
    const std::optional<FrameFailure> failure = runFrames(10, run.stages(), 8);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->frame, 3);
    EXPECT_TRUE(laterFailed);
    EXPECT_EQ(run.written(), upTo(3));
    EXPECT_EQ(dir.names(), namesUpTo(3));
}

// What a stage throws comes back as it was thrown, whatever its type.
TEST(PipelineFirstFailure, PassesOnTheExceptionAsThrown) {
    // One place runs the decode on the calling thread, four run it on a worker, so the exception
    // is also carried from one thread to another.
    for (const int inFlight : {1, 4}) {
        ScratchDirectory dir;
        StageRecord run(dir, inFlight, 3);
        run.failingStage = Stage::Decode;
        run.failingFrame = 2;
        run.throwBadAlloc = true;
        const std::optional<FrameFailure> failure = runFrames(5, run.stages(), inFlight);
        ASSERT_TRUE(failure.has_value());
        // std::bad_alloc is no std::runtime_error: a pipeline that wrapped the failure in a type
        // of its own, or kept only its text, would not pass.
        EXPECT_THROW(std::rethrow_exception(failure->error), std::bad_alloc);
        EXPECT_EQ(dir.names(), namesUpTo(2));
    }
}

}  // namespace
