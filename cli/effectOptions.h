#pragma once
// The effect's five parameters as command-line options, named like the parameters:
// --radius, --gain-type, --gain, --edge, --shape. Unset options keep the effect's own
// defaults (Radius 0, Exp, 2.5, Auto, Regular Hexagon) unless a command gives others.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "effectChoices.h"
#include "emulator.h"

namespace quobrel::cli {

struct EffectOptions {
    std::optional<std::string> radius, gainType, gain, edge, shape;  // as typed, when given
};

// Registers the five options on `command`; `defaults` are shown in the help.
void addEffectOptions(CLI::App& command, EffectOptions& options, const emulator::EffectParams& defaults = {});

// The parameters the options ask for, over `defaults`; UsageError for a bad value.
emulator::EffectParams effectParams(const EffectOptions& options, const emulator::EffectParams& defaults = {});

// "Radius 12, Exp, Gain 2.5, Auto, Regular Hexagon": the parameters as the effect's
// controls show them.
std::string describe(const emulator::EffectParams& params);

// The effect's own names of the popup choices: "Glow (Shine Only)", "Regular Hexagon".
std::string gainTypeName(int gainType);
std::string edgeName(int edge);
std::string shapeName(int shape);

}  // namespace quobrel::cli
