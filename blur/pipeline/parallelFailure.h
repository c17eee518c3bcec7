#pragma once
// The first exception of a parallel region, kept for the thread that forked it.
//
// An exception must not leave an OpenMP parallel region: the run time would end the
// process, the host application with it. Nor may a thread leave a phase of the band
// worker early on its own, for the others would wait for it at the next barrier for ever.
// So every step of the region runs through run(): the first exception of any thread is
// kept, every step after it on every thread is skipped (their results would be
// discarded), every thread still meets every barrier, and the driver rethrows the kept
// exception once the region has ended.
//
// lensBlur checks its arguments before the fork, and the buffers grow before it, so with
// good arguments nothing in the region throws; this keeps a broken invariant (a kernel's
// assertion) a reported error rather than the end of the process.

#include <atomic>
#include <exception>
#include <utility>

namespace quobrel {

class ParallelFailure {
public:
    template <class Step>
    void run(Step&& step) noexcept {
        if (failed_.load(std::memory_order_relaxed)) return;
        try {
            step();
        } catch (...) {
            keep(std::current_exception());
        }
    }

    // Set once a step has failed: for steps that wait for each other, to stop waiting.
    const std::atomic<bool>& failedFlag() const noexcept { return failed_; }

    // After the region, on the thread that forked it.
    void rethrowIfFailed() const {
        if (first_) std::rethrow_exception(first_);
    }

private:
    void keep(std::exception_ptr e) noexcept {
        // One writer: the thread that claims the slot first.
        if (!claimed_.exchange(true, std::memory_order_acq_rel)) first_ = std::move(e);
        failed_.store(true, std::memory_order_relaxed);
    }

    std::atomic<bool> claimed_{false};
    std::atomic<bool> failed_{false};
    std::exception_ptr first_;
};

}  // namespace quobrel
