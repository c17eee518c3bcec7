#pragma once
// The machine's 8-lane fused multiply-add throughput with a given number of threads,
// each running independent chains (no memory traffic). The blur's kernel is bound by
// its multiply-adds, so the rate with every thread over the rate with four bounds what
// sharing the bands out to every thread can gain over one thread per plane. Call only
// where the processor has AVX2 and FMA.

namespace quobrel::bench {

// Lane multiply-adds per second, summed over `threads` threads.
double fmaLaneRate(int threads);

}  // namespace quobrel::bench
