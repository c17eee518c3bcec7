#pragma once
// The regular hexagon's squeezed rows that a Repeat frame makes alike. Above and below the
// layer a Repeat frame shows its edge row again and again, so the squeezed rows there are
// that row times the weights of their squeeze entry, and the entries' weights (multiples
// of 1/256) take a few hundred values at most: at 4K and radius 2000 the 5876 squeezed
// rows are 2233 different ones, for a 16 x 16 layer at radius 10000 the 20020 are 376.
// The planes store each once and the bands read them through a map (PassSource), as the
// hexagon's bands read the padded rows through the frame's rows. The same rows, bit for
// bit: a squeezed row is a function of its entry's rows and weights.
//
// Tile and Mirror frames show rows of every height, at squeeze weights that drift from
// one period to the next: their squeezed rows are all different.

#include <algorithm>

#include "resampling/squeezeSchedule.h"

namespace quobrel {

// The most squeezed rows of an edge row with different weights told apart (a few hundred
// occur); past them a row is stored on its own. Their table lives on the caller's stack.
inline constexpr int sharedSqueezeWeightsMax = 512;

// Calls visit(e, stored) for the squeezed rows e = 0, 1, ... of a Repeat frame's padded
// rows (`paddedRows`, the layer's `layerRows` rows below `borderRows` frame rows), in
// order: `stored` is the row of the planes that holds squeezed row e. Rows made of one
// edge row with the same weights share a stored row; every other squeezed row has its
// own; stored rows are numbered in the order they first occur. Returns their number.
template <class Visit>
int shareSqueezedRows(int paddedRows, int layerRows, int borderRows, Visit&& visit) {
    struct Shared {
        int row = -1, w = 0, l = 0;  // the edge row (-1: a free slot), its weights x 256
        int stored = 0;
    };
    constexpr int slots = 2 * sharedSqueezeWeightsMax;  // a power of two, at most half full
    Shared shared[slots];
    int sharedCount = 0, stored = 0;
    const auto layerRowOf = [&](int p) { return std::clamp(p - borderRows, 0, layerRows - 1); };
    runSqueezeSchedule(paddedRows, [&](int e, int p0, int p1, int p2, float w, float, float l) {
        const int r = layerRowOf(p0);
        if (r != layerRowOf(p1) || r != layerRowOf(p2)) {
            visit(e, stored++);
            return;
        }
        const int wCode = static_cast<int>(w * 256.0f), lCode = static_cast<int>(l * 256.0f);
        // Unsigned: a layer of more than 271 000 rows would overflow an int's product.
        int slot = static_cast<int>((static_cast<unsigned>(r) * 7919u + static_cast<unsigned>(wCode) * 257u +
                                     static_cast<unsigned>(lCode)) &
                                    static_cast<unsigned>(slots - 1));
        for (; shared[slot].row >= 0; slot = (slot + 1) & (slots - 1)) {
            if (shared[slot].row == r && shared[slot].w == wCode && shared[slot].l == lCode) {
                visit(e, shared[slot].stored);
                return;
            }
        }
        if (sharedCount < sharedSqueezeWeightsMax) {
            shared[slot] = {r, wCode, lCode, stored};
            ++sharedCount;
        }
        visit(e, stored++);
    });
    return stored;
}

}  // namespace quobrel
