#pragma once
// How the layer's border is treated. The integer values are fixed codes (the hosts' saved
// choices map onto them); code passes the enum itself.

namespace quobrel {

enum class EdgeMode : int {
    None = 0,     // outside the layer counts as transparent black
    Repeat = 1,   // the nearest edge pixel
    Tile = 3,     // the layer repeats
    Mirror = 4,   // reflected about the edge pixels
    Expand = 99,  // the output grows by the radius on every side
};

// Repeat, Tile and Mirror fill a border around the layer before the blur.
constexpr bool fillsBorder(EdgeMode mode) {
    return mode == EdgeMode::Repeat || mode == EdgeMode::Tile || mode == EdgeMode::Mirror;
}

// One of the five modes above (an enum made from any other integer is none of them).
constexpr bool isEdgeMode(EdgeMode mode) { return mode == EdgeMode::None || fillsBorder(mode) || mode == EdgeMode::Expand; }

}  // namespace quobrel
