/*
 * Fixes the typed words for the popup values; effectOptions.cpp indexes them by value less one, so
 * order matters.
 */
#include "effectChoices.h"

namespace quobrel::cli {

const std::vector<std::string> gainTypeChoices{"exp", "gamma", "glow-shine-only", "glow"};
const std::vector<std::string> edgeChoices{"auto", "expand", "repeat", "mirror", "tile", "none"};
const std::vector<std::string> shapeChoices{"hexagon", "regular-hexagon"};

}  // namespace quobrel::cli
