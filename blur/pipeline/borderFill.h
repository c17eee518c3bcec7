#pragma once
// How a filling edge mode frames the layer, in the imaging primitives' terms: the one
// mapping both the driver (which source row each padded row shows) and the band worker
// (each row's left and right frame) use.

#include "imaging/imaging.h"
#include "quobrel/blurAssert.h"
#include "quobrel/edgeMode.h"

namespace quobrel {

// Repeat, Tile or Mirror (fillsBorder); asserts for any other mode.
inline imaging::BorderFill borderFillOf(EdgeMode edgeMode) {
    switch (edgeMode) {
        case EdgeMode::Repeat: return imaging::BorderFill::Replicate;
        case EdgeMode::Tile: return imaging::BorderFill::Wrap;
        case EdgeMode::Mirror: return imaging::BorderFill::Mirror;
        default: QUOBREL_ASSERT(false);
    }
    return imaging::BorderFill::Replicate;
}

}  // namespace quobrel
