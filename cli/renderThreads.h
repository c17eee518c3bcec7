#pragma once
// How many threads the effect renders a frame of a sequence with.

namespace quobrel::cli {

// With several frames in flight the effect's render, a frame at a time on the calling
// thread, shares the machine with the decoding and encoding of the others: from here on
// the calling thread's renders ask for half the cores (rounded up), unless the user chose
// a count (OMP_NUM_THREADS). With one frame in flight nothing changes.
void shareCoresWithFileWork(int framesInFlight);

}  // namespace quobrel::cli
