/*
 * Turns the text of the host options into the values an emulated run needs, and finds the effect
 * module when none is named. addHostOptions ties the options to the strings of a HostOptions; once
 * the command line is parsed, hostChoice checks those strings and converts them. Bad values are
 * therefore reported by hostChoice and not during registration.
 */
#include "hostOptions.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <vector>

#include "optionValues.h"
#include "toolErrors.h"

namespace quobrel::cli {

namespace {

// Runs parallel to the hosts array below: a name's position here picks the host there, so the two
// must change together.
const std::vector<std::string> hostChoices{"ae", "ae-legacy", "premiere"};
const emulator::Host hosts[] = {emulator::Host::AfterEffects, emulator::Host::AfterEffectsLegacy,
                                emulator::Host::PremierePro};

// The host hands the effect a 40-byte buffer for the tag.
constexpr std::size_t maxLanguageTag = 39;

// The character is unsigned because isalnum is undefined for negative values, which bytes beyond
// ASCII would be as a signed char.
bool isLanguageTag(const std::string& tag) {
    if (tag.empty() || tag.size() > maxLanguageTag) return false;
    for (const unsigned char c : tag) {
        if (!std::isalnum(c) && c != '_' && c != '-') return false;
    }
    return true;
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a host is added.
std::string hostTitle(emulator::Host host) {
    switch (host) {
        case emulator::Host::AfterEffects: return "After Effects (smart render)";
        case emulator::Host::AfterEffectsLegacy: return "After Effects (legacy render)";
        case emulator::Host::PremierePro: return "Premiere Pro";
    }
    return "?";
}

// CLI11 keeps references to the fields of `options` and fills them while parsing, so the object
// must outlive the parse. `which` is a set of bits: hostOption | depthOption is 3 and registers
// those two, with --plugin added in every case.
void addHostOptions(CLI::App& command, HostOptions& options, unsigned which, const std::string& depthDefault) {
    if (which & hostOption) {
        command
            .add_option("--host", options.host,
                        "host to emulate: ae (After Effects, smart render), ae-legacy (After Effects, legacy "
                        "render: 8 and 16 bits only), premiere (Premiere Pro, BGRA) (default ae)")
            ->type_name("HOST");
    }
    if (which & depthOption) {
        command.add_option("--depth", options.depth, "bits per channel of the render: 8, 16 or 32 (float) (default " +
                                                         depthDefault + ")")
            ->type_name("D");
    }
    if (which & downsampleOption) {
        command
            .add_option("--downsample", options.downsample,
                        "render at a lower resolution N/D of the layer, as a host does (default 1/1)")
            ->type_name("N/D");
    }
    if (which & languageOption) {
        command
            .add_option("--language", options.language,
                        "the host's language tag; After Effects in ja_JP shows Japanese names (default en_US)")
            ->type_name("TAG");
    }
    command
        .add_option("--plugin", options.plugin,
                    "the effect module to load (default: quobrel.so next to this program, else the installed "
                    "one, " QUOBREL_MODULE_DIR_FROM_TOOL "/quobrel.so from this program's folder)")
        ->type_name("PATH");
}

// Call it after parsing. An option the command did not register still holds its default, which
// passes through the same checks as a given value.
HostChoice hostChoice(const HostOptions& options) {
    HostChoice c;
    c.host = hosts[parseChoice("--host", options.host, hostChoices) - 1];
    // Without --depth the choice stays empty, leaving the default to the command.
    if (options.depth) {
        const int position = parseChoice("--depth", *options.depth, {"8", "16", "32"});
        // Positions count from 1, so "8", "16" and "32" give 8 << 0, 8 << 1 and 8 << 2, that is 8,
        // 16 and 32.
        c.depth = 8 << (position - 1);
    }
    const Reduction r = parseReduction("--downsample", options.downsample);
    c.downsample = {static_cast<A_long>(r.num), static_cast<A_u_long>(r.den)};
    if (!isLanguageTag(options.language)) {
        throw UsageError("--language: '" + options.language +
                         "' is not a language tag; give letters, digits and '_' such as en_US or ja_JP");
    }
    c.language = options.language;
    // The argument of value_or is evaluated even when --plugin is given, so the default path is
    // looked up either way.
    c.plugin = options.plugin.value_or(defaultModulePath());
    return c;
}

std::string defaultModulePath() {
    std::error_code error;
    // On Linux this link leads to the running executable, so the result depends on neither the
    // current directory nor the way the program was started. If it cannot be read, the bare file
    // name is returned.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "quobrel.so";
    // The build tree's first: a build's tool loads the module built with it even where
    // another is installed.
    const std::filesystem::path beside = self.parent_path() / "quobrel.so";
    // With an error code, exists() does not throw; a failed check counts as absent and the
    // installed path is taken.
    if (std::filesystem::exists(beside, error)) return beside.string();
    const std::filesystem::path installed =
        (self.parent_path() / QUOBREL_MODULE_DIR_FROM_TOOL / "quobrel.so").lexically_normal();
    // A build always has its module beside the tool, so where neither is there, the
    // message names the installed one.
    return installed.string();
}

}  // namespace quobrel::cli
