#pragma once
// The effect's popup choices as they are typed: the tool's --gain-type, --edge and
// --shape values and the Python module's gain_type, edge and shape, so that both take
// the same names and their messages list the same ones.

#include <string>
#include <vector>

namespace quobrel::cli {

// In the order of the effect's popups (position 1 is popup value 1).
extern const std::vector<std::string> gainTypeChoices;  // exp, gamma, glow-shine-only, glow
extern const std::vector<std::string> edgeChoices;      // auto, expand, repeat, mirror, tile, none
extern const std::vector<std::string> shapeChoices;     // hexagon, regular-hexagon

}  // namespace quobrel::cli
