/*
 * Turns the effect's options from typed text into parameters in two steps. Registration lets CLI11
 * store the raw text; after parsing, effectParams converts what was given and takes the rest from
 * the defaults. The naming functions go the other way, from parameters to readable text.
 */
#include "effectOptions.h"

#include <sstream>

#include "optionValues.h"

namespace quobrel::cli {

namespace {

// The ranges the effect accepts for typed values (its sliders stop earlier).
constexpr double maxRadius = 10000;
constexpr double maxGain = 50;

// Stream formatting drops trailing zeros, so 50 prints as "50" and 2.5 as "2.5", where
// std::to_string would give "50.000000". It keeps six significant digits.
std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// The range is checked before the value is used as an index, so a value outside the list prints
// as, say, "choice 7".
std::string nameAt(const std::vector<std::string>& names, int value) {
    return value >= 1 && value <= static_cast<int>(names.size()) ? names[value - 1] : "choice " + std::to_string(value);
}

}  // namespace

std::string gainTypeName(int gainType) { return nameAt({"Exp", "Gamma", "Glow (Shine Only)", "Glow"}, gainType); }
std::string edgeName(int edge) { return nameAt({"Auto", "Expand", "Repeat", "Mirror", "Tile", "None"}, edge); }
std::string shapeName(int shape) { return nameAt({"Hexagon", "Regular Hexagon"}, shape); }

// CLI11 holds references into `options`, which must therefore outlive the parsing. The popup
// values in `defaults` index the word lists directly and must lie within them. They only feed the
// help here: the same defaults have to be passed to effectParams to take effect.
void addEffectOptions(CLI::App& command, EffectOptions& options, const emulator::EffectParams& defaults) {
    command.add_option("--radius", options.radius,
                       "Radius: blur radius in pixels of the full-resolution layer, 0 to 10000 (default " +
                           number(defaults.radius) + ")")
        ->type_name("R");
    command.add_option("--gain-type", options.gainType,
                       "Gain Type: " + listed(gainTypeChoices) + " (default " + gainTypeChoices[defaults.gainType - 1] + ")")
        ->type_name("TYPE");
    command.add_option("--gain", options.gain,
                       "Gain: how far highlights outweigh dark values, 0 to 50 (default " + number(defaults.gain) + ")")
        ->type_name("G");
    command.add_option("--edge", options.edge,
                       "Edge: how the layer's border is treated: " + listed(edgeChoices) + " (default " +
                           edgeChoices[defaults.edge - 1] + ")")
        ->type_name("EDGE");
    command.add_option("--shape", options.shape,
                       "Shape: " + listed(shapeChoices) + " (default " + shapeChoices[defaults.shape - 1] + ")")
        ->type_name("SHAPE");
}

// An option that was not typed stays empty and leaves its default untouched and unchecked. With a
// default radius of 50, typing only --gain 3 gives Radius 50 and Gain 3.
emulator::EffectParams effectParams(const EffectOptions& options, const emulator::EffectParams& defaults) {
    emulator::EffectParams p = defaults;
    if (options.radius) p.radius = parseNumber("--radius", *options.radius, 0, maxRadius);
    if (options.gainType) p.gainType = parseChoice("--gain-type", *options.gainType, gainTypeChoices);
    if (options.gain) p.gain = parseNumber("--gain", *options.gain, 0, maxGain);
    if (options.edge) p.edge = parseChoice("--edge", *options.edge, edgeChoices);
    if (options.shape) p.shape = parseChoice("--shape", *options.shape, shapeChoices);
    return p;
}

std::string describe(const emulator::EffectParams& p) {
    return "Radius " + number(p.radius) + ", " + gainTypeName(p.gainType) + ", Gain " + number(p.gain) + ", " +
           edgeName(p.edge) + ", " + shapeName(p.shape);
}

}  // namespace quobrel::cli
