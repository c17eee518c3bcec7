#include "framePipeline.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quobrel::cli {

namespace {

enum class Stage { Decoding, Decoded, Encoding, Encoded, Failed };

struct Slot {
    Stage stage = Stage::Decoding;
    cv::Mat image;                       // decoded layer, then the rendered frame
    std::unique_ptr<PendingFile> file;   // encoded, waiting for its rename
    std::exception_ptr error;
};

enum class Task { Decode, Encode };

// Runs a stage, keeping what it throws for the frame's failure.
template <class Work>
std::exception_ptr failureOf(Work&& work) {
    try {
        work();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

class Pipeline {
public:
    Pipeline(long count, const FrameStages& stages, int framesInFlight)
        : count_(count), stages_(stages), inFlight_(framesInFlight), readAhead_(readAheadFor(framesInFlight)),
          slots_(static_cast<std::size_t>(framesInFlight)) {
        // One worker per frame in flight: a task never waits for a thread, and with one
        // frame in flight the calling thread does everything itself.
        if (framesInFlight > 1) {
            try {
                for (int i = 0; i < framesInFlight; ++i) workers_.emplace_back([this] { work(); });
            } catch (...) {
                stopWorkers();
                throw;
            }
        }
    }
    ~Pipeline() { stopWorkers(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    std::optional<FrameFailure> run();

private:
    Slot& slot(long frame) { return slots_[static_cast<std::size_t>(frame % inFlight_)]; }

    void fail(long frame, std::exception_ptr error) {
        Slot& s = slot(frame);
        s.stage = Stage::Failed;
        s.error = std::move(error);
        s.image.release();
        s.file.reset();
        stopAt_ = std::min(stopAt_, frame);
    }

    // Runs a task's stage and records its outcome; called with the lock held, and
    // releases it while the stage works.
    void perform(std::unique_lock<std::mutex>& lock, long frame, Task task) {
        cv::Mat image = std::move(slot(frame).image);
        lock.unlock();
        cv::Mat decoded;
        std::unique_ptr<PendingFile> file;
        const std::exception_ptr error = failureOf([&] {
            if (task == Task::Decode) decoded = stages_.decode(frame);
            else file = stages_.encode(frame, std::move(image));
        });
        image.release();
        lock.lock();
        if (error) {
            fail(frame, error);
        } else if (task == Task::Decode) {
            slot(frame).image = std::move(decoded);
            slot(frame).stage = Stage::Decoded;
        } else {
            slot(frame).file = std::move(file);
            slot(frame).stage = Stage::Encoded;
        }
    }

    void submit(std::unique_lock<std::mutex>& lock, long frame, Task task) {
        if (workers_.empty()) {
            perform(lock, frame, task);
            return;
        }
        tasks_.emplace(frame, task);
        ++busy_;
        taskReady_.notify_one();
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            taskReady_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            // The earliest frame first: its rename is what frees a place in flight.
            const auto [frame, task] = *tasks_.begin();
            tasks_.erase(tasks_.begin());
            perform(lock, frame, task);
            --busy_;
            progressed_.notify_all();
        }
    }

    // Drops the tasks not started and waits for those running.
    void drain(std::unique_lock<std::mutex>& lock) {
        busy_ -= static_cast<int>(tasks_.size());
        tasks_.clear();
        progressed_.wait(lock, [this] { return busy_ == 0; });
    }

    void stopWorkers() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        taskReady_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
    }

    const long count_;
    const FrameStages& stages_;
    const int inFlight_, readAhead_;
    std::vector<Slot> slots_;  // frame f in slots_[f % inFlight_]
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable taskReady_, progressed_;
    std::multimap<long, Task> tasks_;
    int busy_ = 0;  // tasks queued or running
    bool stopping_ = false;
    long stopAt_ = 0;  // the first frame known to have failed, else count_
};

std::optional<FrameFailure> Pipeline::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopAt_ = count_;
    long decodeNext = 0, renderNext = 0, renameNext = 0;
    while (renameNext < stopAt_) {
        // Renames first, in order: each frees a place in flight. Then the decoding of
        // every frame there is a place for, and only then the render, which holds the
        // calling thread for a while.
        if (renameNext < renderNext && slot(renameNext).stage == Stage::Encoded) {
            std::unique_ptr<PendingFile> file = std::move(slot(renameNext).file);
            lock.unlock();
            const std::exception_ptr error = failureOf([&] {
                file->commit();
                stages_.written(renameNext);
            });
            file.reset();
            lock.lock();
            if (error) {
                fail(renameNext, error);
                break;
            }
            ++renameNext;
            continue;
        }
        if (decodeNext < std::min(count_, stopAt_) && decodeNext - renameNext < inFlight_ &&
            decodeNext - renderNext < readAhead_) {
            const long frame = decodeNext++;
            slot(frame) = Slot{};
            submit(lock, frame, Task::Decode);
            continue;
        }
        if (renderNext < decodeNext && renderNext < stopAt_ && slot(renderNext).stage == Stage::Decoded) {
            const long frame = renderNext++;
            cv::Mat layer = std::move(slot(frame).image);
            lock.unlock();
            cv::Mat rendered;
            const std::exception_ptr error = failureOf([&] { rendered = stages_.render(frame, std::move(layer)); });
            layer.release();
            lock.lock();
            if (error) {
                fail(frame, error);
                continue;
            }
            slot(frame).image = std::move(rendered);
            slot(frame).stage = Stage::Encoding;
            submit(lock, frame, Task::Encode);
            continue;
        }
        progressed_.wait(lock);
    }
    drain(lock);
    std::optional<FrameFailure> failure;
    if (stopAt_ < count_) failure = FrameFailure{stopAt_, slot(stopAt_).error};
    // Frames after the failed one that were encoded meanwhile: their pending files go.
    for (Slot& s : slots_) s = Slot{};
    return failure;
}

}  // namespace

// All but one: the frames in flight are then mostly decoding or encoding, whichever
// takes longer, and the render always has one place to take a decoded frame to.
int readAheadFor(int framesInFlight) { return std::max(1, framesInFlight - 1); }

std::optional<FrameFailure> runFrames(long count, const FrameStages& stages, int framesInFlight) {
    if (count <= 0) return std::nullopt;
    const int inFlight = static_cast<int>(std::clamp<long>(std::min<long>(framesInFlight, count), 1, maxFramesInFlight));
    Pipeline pipeline(count, stages, inFlight);
    return pipeline.run();
}

}  // namespace quobrel::cli
