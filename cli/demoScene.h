#pragma once
// The demo's picture, drawn in code: a city at night with street lights, lit windows,
// car lights, stars, a moon and a neon sign, the kind of frame a lens blur is for.

#include <opencv2/core.hpp>

namespace quobrel::cli {

// RGBA floats, opaque; the lights go above 1 (up to about 3), as they would in a
// scene-referred render, so that the blur turns them into bright hexagons. The same
// picture on every run.
cv::Mat nightScene(cv::Size size);

}  // namespace quobrel::cli
