#pragma once
// The options that say how the emulated host runs the effect: --host, --depth,
// --downsample, --language, and --plugin for the module it loads.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "emulator.h"

namespace quobrel::cli {

struct HostOptions {
    std::string host = "ae";
    std::optional<std::string> depth;  // none: the command's default
    std::string downsample = "1/1";
    std::string language = "en_US";
    std::optional<std::string> plugin;  // none: defaultModulePath()
};

struct HostChoice {
    emulator::Host host = emulator::Host::AfterEffects;
    std::optional<int> depth;  // 8, 16 or 32 when given
    emulator::Downsample downsample;
    std::string language;
    std::string plugin;
};

enum HostOption : unsigned {
    hostOption = 1,
    depthOption = 2,
    downsampleOption = 4,
    languageOption = 8,
};

// Registers --plugin and the options named in `which` on `command`; `depthDefault`
// describes the default depth in the help.
void addHostOptions(CLI::App& command, HostOptions& options, unsigned which, const std::string& depthDefault = "");

// UsageError for a bad value.
HostChoice hostChoice(const HostOptions& options);

// "After Effects (smart render)" and so on.
std::string hostTitle(emulator::Host host);

// The effect module: bin/quobrel.so beside bin/quobrel in the build tree, else the
// installed one in the library folder (QUOBREL_MODULE_DIR_FROM_TOOL from the tool's own).
std::string defaultModulePath();

}  // namespace quobrel::cli
