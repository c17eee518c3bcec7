#pragma once
// How a sequence reports the frame that stopped it: which frame, how far the run got,
// and what was wrong in the stage's own words.

#include <exception>

namespace quobrel::cli {

// Rethrows `error`, the failure of frame `number` (the `index`th, 0-based, of `count`),
// as a one-line UsageError or WorkError of the same kind: "frame 15 (15 of 24): OUTPUT
// ...: cannot be written: no space left on device; stopped there, 14 frames before it
// written". Running out of memory (std::bad_alloc) becomes a WorkError that names
// --frames-in-flight when several frames were in flight. Anything else is rethrown as it is.
[[noreturn]] void throwFrameFailure(const std::exception_ptr& error, long number, long index, long count, int framesInFlight);

}  // namespace quobrel::cli
