#pragma once
// How the layer's border is treated. The integer values are the codes the render
// dispatch passes to the blur driver.

namespace quobrel {

enum class EdgeMode : int {
    None = 0,     // outside the layer counts as transparent black
    Repeat = 1,   // the nearest edge pixel
    Tile = 3,     // the layer repeats
    Mirror = 4,   // reflected about the edge pixels
    Expand = 99,  // the output grows by the radius on every side
};

// Repeat, Tile and Mirror fill a border around the layer before the blur.
constexpr bool fillsBorder(int edgeMode) {
    return edgeMode == static_cast<int>(EdgeMode::Repeat) || edgeMode == static_cast<int>(EdgeMode::Tile) ||
           edgeMode == static_cast<int>(EdgeMode::Mirror);
}

// One of the five codes above.
constexpr bool isEdgeMode(int edgeMode) {
    return edgeMode == static_cast<int>(EdgeMode::None) || fillsBorder(edgeMode) ||
           edgeMode == static_cast<int>(EdgeMode::Expand);
}

}  // namespace quobrel
