#pragma once
// The machine's 8-lane fused multiply-add throughput with a given number of threads,
// each running independent chains (no memory traffic). Were the blur's kernel bound by
// its multiply-adds, the rate with every thread over the rate with four would bound what
// sharing the bands out to every thread can gain over one thread per plane; it is bound
// by its memory operations (blurBoundBench), which share the cores the same way. Call
// only where the processor has AVX2 and FMA.

namespace quobrel::bench {

// Lane multiply-adds per second, summed over `threads` threads.
double fmaLaneRate(int threads);

// The same with one 8-float load per multiply-add from a 16 KB buffer of the thread's
// (in L1), the shape of the blur's gather: 12 source pointers, 8 chains of 8 vectors
// each. The sources start `misalignment` floats (0 to 7) past 32-byte boundaries: with
// any, half the loads cross a cache line (the gather's, at every column offset: 7 in 16).
double fmaLoadLaneRate(int threads, int misalignment);

}  // namespace quobrel::bench
