#pragma once
// The frames of a sequence read, rendered and written in overlapping stages.
//
// A frame is decoded on a worker thread, rendered on the calling thread (the effect
// renders one frame at a time, with a thread team of its own), encoded to a pending file
// on a worker thread and, in frame order, renamed into place on the calling thread. The
// decoding and encoding of several frames run at once, so the file work, which takes
// most of a frame's time, spreads over the cores the render leaves.
//
// Memory is bounded: at most `framesInFlight` frames are between the start of their
// decoding and their rename, and of those at most readAheadFor(framesInFlight) are ahead
// of the render (decoding, or decoded and waiting). With one frame in flight there are
// no workers: decode, render, encode and rename run one after another on the calling
// thread, as a frame at a time always did.
//
// The result is that of rendering the frames one after another: the first frame, in
// order, whose stage fails stops the run; every frame before it is written, and no frame
// after it is (one already encoded is discarded, its pending file removed).

#include <exception>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>

#include "atomicFile.h"

namespace quobrel::cli {

inline constexpr int maxFramesInFlight = 16;

struct FrameStages {
    std::function<cv::Mat(long frame)> decode;                   // on a worker: the layer to render
    std::function<cv::Mat(long frame, cv::Mat layer)> render;    // on the calling thread, in frame order
    // On a worker: the rendered frame written to a pending file, flushed, not committed.
    std::function<std::unique_ptr<PendingFile>(long frame, cv::Mat rendered)> encode;
    std::function<void(long frame)> written;                     // on the calling thread, in order, after the rename
};

struct FrameFailure {
    long frame = 0;            // 0-based
    std::exception_ptr error;  // what its stage threw
};

// Frames 0 to count - 1, with framesInFlight from 1 to maxFramesInFlight. Returns the
// first failed frame, or none when every frame is written. Throws only when the workers
// cannot be started.
std::optional<FrameFailure> runFrames(long count, const FrameStages& stages, int framesInFlight);

// How many of the frames in flight may be read ahead of the render.
int readAheadFor(int framesInFlight);

}  // namespace quobrel::cli
