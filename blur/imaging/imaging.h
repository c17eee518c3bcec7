#pragma once
// The imaging primitives: the bulk per-row pixel work of the pipeline, behind one thin
// layer (namespace quobrel::imaging).
//
// Rules shared by every primitive; each header states only its exceptions.
//  - Memory: the caller owns every buffer. A primitive reads and writes exactly the
//    rectangle of width x rows elements it is given (or `width` floats of a row) and
//    nothing beside it: no vector load or store runs past a row's last element, so rows
//    need no slack and no alignment beyond that of their element type.
//  - Addressing: a plane is its top-left element and a row stride in BYTES (int; a
//    stride is not a width); widths count elements (pixels of 4 channels for the
//    interleaved images of the split and interleave).
//  - Threads: nothing allocates and nothing keeps state except the code path chosen once
//    by initialise() (quobrel/mathPath.h), so any number of threads may call the
//    primitives at once on disjoint rows.
//  - Errors: there are none to report. Arguments are valid by construction; only the
//    border fill asserts its geometry. Arithmetic out of a function's domain yields
//    not-a-number or infinity, never a trap.
//  - Exactness: element moves, conversions and the single IEEE operations are exact or
//    correctly rounded and path-independent; the transcendental functions are within
//    about 1 ULP (imagingArithmetic.h).

#include "imaging/imagingArithmetic.h"
#include "imaging/imagingBorders.h"
#include "imaging/imagingChannels.h"
#include "imaging/imagingConversions.h"
#include "imaging/imagingStreaming.h"
#include "quobrel/mathPath.h"
