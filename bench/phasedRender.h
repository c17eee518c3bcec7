#pragma once
// What the render benchmarks share: a 4K 8-bit frame rendered as the schedule's figures
// take it (Exp 2.5, Repeat, opaque ARGB), timed with each phase's share, and the choice of
// the runs a summary reads.

#include <benchmark/benchmark.h>

#include "benchFrames.h"
#include "pipeline/renderKnobs.h"

namespace quobrel::bench {

inline constexpr float phasedRenderGain = 2.5f;

// Times renders of a seeded random 8-bit frame (4K unless told) at `radius` with `knobs`
// (the kernel family the processor runs), after one untimed render that grows the
// instance's buffers.
// Counters phase1 (the source into the planes: curve, frame, squeeze), phase2 (the blur)
// and phase3 (glow copy, stretch, output stage, conversion): milliseconds per render.
void timePhasedRender(benchmark::State& state, RenderKnobs knobs, float radius, bool regularHexagon,
                      int rows = frameRows, int cols = frameCols);

// The runs a summary takes: the median of repetitions, or the run itself without them.
bool isSummaryRun(const benchmark::BenchmarkReporter::Run& run);

}  // namespace quobrel::bench
