// quobrel info: what the module says about itself, read as a host reads it: the PiPL,
// the about text, the CPU path global setup chose, and the parameters it declares.
#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

#include "effectRunner.h"
#include "hostOptions.h"
#include "subcommands.h"
#include "textEncoding.h"
#include "toolErrors.h"

namespace quobrel::cli {

namespace {

// Filled while the command line is parsed and read only when the command runs; addInfoCommand
// keeps it alive in between.
struct InfoOptions {
    HostOptions host;
};

// One flag bit and the text printed for it. The bit has the SDK's signed type, so flagNames casts
// it to unsigned before masking.
struct FlagName {
    A_long bit;
    const char* name;
};

// Names are printed in table order. A bit without a row here is not lost: flagNames adds it by
// value.
const FlagName outFlags[] = {
    {PF_OutFlag_DISPLAY_ERROR_MESSAGE, "DISPLAY_ERROR_MESSAGE"},
    {PF_OutFlag_I_EXPAND_BUFFER, "I_EXPAND_BUFFER"},
    {PF_OutFlag_PIX_INDEPENDENT, "PIX_INDEPENDENT"},
    {PF_OutFlag_DEEP_COLOR_AWARE, "DEEP_COLOR_AWARE"},
    {PF_OutFlag_SEND_UPDATE_PARAMS_UI, "SEND_UPDATE_PARAMS_UI"},
};

// The second flags word reuses the same bit positions for other meanings, so it needs its own
// table; passing the wrong one would print wrong names.
const FlagName outFlags2[] = {
    {PF_OutFlag2_SUPPORTS_SMART_RENDER, "SUPPORTS_SMART_RENDER"},
    {PF_OutFlag2_FLOAT_COLOR_AWARE, "FLOAT_COLOR_AWARE"},
    {PF_OutFlag2_PPRO_DO_NOT_CLONE_SEQUENCE_DATA_FOR_RENDER, "PPRO_DO_NOT_CLONE_SEQUENCE_DATA_FOR_RENDER"},
};

// The prefix, eight digits and the terminator take 11 of the 16 bytes, so no 32-bit value is cut
// short.
std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// The flags by name, and any bit this program has no name for by value.
template <std::size_t N>
std::string flagNames(std::uint32_t value, const FlagName (&names)[N]) {
    std::string s = hex(value);
    // Collects the bits that found a name, so that the rest can be told apart below. With a name X
    // for 0x4 alone, the value 0x5 gives "0x00000005 X and 0x00000001".
    std::uint32_t named = 0;
    for (const FlagName& f : names) {
        if (value & static_cast<std::uint32_t>(f.bit)) {
            s += std::string(" ") + f.name;
            named |= static_cast<std::uint32_t>(f.bit);
        }
    }
    if (value & ~named) s += " and " + hex(value & ~named);
    return s;
}

// The effect's version word: major, minor, bug fix, stage and build.
std::string versionText(std::uint32_t v) {
    // Indexed by a two-bit field, so the four entries cover every value it can take; their order
    // is the encoding.
    const char* stages[] = {"development", "alpha", "beta", "release"};
    std::ostringstream s;
    // From the top: three bits of major, four of minor, four of bug fix, two of stage and nine of
    // build. 0x00080001 has bit 19 and bit 0 set, which reads as 1.0, bug fix 0, development
    // stage, build 1.
    s << ((v >> 19) & 0x7) << "." << ((v >> 15) & 0xF) << " (" << hex(v) << ": bug fix " << ((v >> 11) & 0xF) << ", "
      << stages[(v >> 9) & 0x3] << " stage, build " << (v & 0x1FF) << ")";
    return s.str();
}

// Two 16-bit halves, major first: "2.0".
std::string pairText(std::uint32_t v) { return std::to_string(v & 0xFFFF) + "." + std::to_string(v >> 16); }

// A PF_Fixed counts in 65536ths: 98304 / 65536.0 is 1.5, printed as "1.50" with two decimals.
// Dividing by a double keeps the fraction.
std::string fixed(PF_Fixed v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v / 65536.0);
    return text;
}

// Splits at each bar. An empty list gives no choices, two bars in a row give an empty choice, and
// a bar at the very end adds none.
std::vector<std::string> choicesOf(const std::string& list) {
    std::vector<std::string> choices;
    std::istringstream s(list);
    for (std::string c; std::getline(s, c, '|');) choices.push_back(c);
    return choices;
}

void printParameter(int index, const emulator::RegisteredParam& p) {
    const PF_ParamDef& d = p.def;
    // strnlen stops at the end of the array, so a name that fills it without a terminator is not
    // read past. The bytes are Shift-JIS and are converted for the terminal.
    const std::string name = shiftJisToUtf8(std::string(d.name, strnlen(d.name, sizeof d.name)));
    std::printf("  %d  %s (id %d): ", index, name.c_str(), static_cast<int>(d.uu.id));
    if (d.param_type == PF_Param_FIX_SLIDER) {
        const PF_FixedSliderDef& f = d.u.fd;
        // The slider's own precision sets the decimals of all five numbers, so they print as
        // finely as the effect declares them.
        const int n = f.precision;
        std::printf("slider, default %s, %s to %s (slider %s to %s), %d decimal%s\n", fixed(f.dephault, n).c_str(),
                    fixed(f.valid_min, n).c_str(), fixed(f.valid_max, n).c_str(), fixed(f.slider_min, n).c_str(),
                    fixed(f.slider_max, n).c_str(), n, n == 1 ? "" : "s");
    } else if (d.param_type == PF_Param_POPUP) {
        // Convert first, split second: the second byte of a Shift-JIS character can have the same
        // value as the bar, and splitting the raw bytes could cut such a character in two.
        const std::vector<std::string> choices = choicesOf(shiftJisToUtf8(p.choices));
        const int def = d.u.pd.dephault;
        std::string listedChoices;
        for (std::size_t i = 0; i < choices.size(); ++i) listedChoices += (i ? " | " : "") + choices[i];
        // Popup values count from 1, so default 1 names choices[0]. A default of 0 or beyond the
        // list prints "?" instead of indexing outside it. The count printed is the one the effect
        // declares, not the number of pieces found in the text.
        std::printf("popup, default %d %s; %d choices: %s\n", def,
                    def >= 1 && def <= static_cast<int>(choices.size()) ? choices[def - 1].c_str() : "?",
                    static_cast<int>(d.u.pd.num_choices), listedChoices.c_str());
    } else {
        std::printf("parameter type %d\n", static_cast<int>(d.param_type));
    }
}

// Prints as it goes: first the PiPL fields, then the answers to the about and parameter setup
// calls. A failure in either call throws after the earlier lines are out, and main turns it into
// the exit status.
int runInfo(const InfoOptions& o) {
    const HostChoice host = hostChoice(o.host);
    EffectRunner runner(host.plugin);
    emulator::Emulator& e = runner.emulator();
    const emulator::Pipl& pipl = e.pipl();

    std::printf("%s\n", pipl.text("name").c_str());
    std::printf("  module        %s\n", e.modulePath().c_str());
    std::printf("  name          %s\n", pipl.text("name").c_str());
    std::printf("  match name    %s\n", pipl.text("eMNA").c_str());
    std::printf("  category      %s\n", pipl.text("catg").c_str());
    std::printf("  version       %s\n", versionText(pipl.number("eVER")).c_str());
    std::printf("  entry point   %s\n", pipl.nulTerminated("8664").c_str());
    std::printf("  kind          %s\n", pipl.code("kind").c_str());
    std::printf("  PiPL          version %s, effect interface %s\n", pairText(pipl.number("ePVR")).c_str(),
                pairText(pipl.number("eSVR")).c_str());
    std::printf("  global flags  %s\n", flagNames(pipl.number("eGLO"), outFlags).c_str());
    std::printf("  global flags2 %s\n", flagNames(pipl.number("eGL2"), outFlags2).c_str());

    const emulator::Outcome about = e.about(host.host);
    if (about.error != PF_Err_NONE) throw WorkError("the effect's about command failed with " + moduleErrorName(about.error));
    // The effect separates its about lines with carriage returns, hence the explicit delimiter.
    std::istringstream aboutLines(about.message);
    bool first = true;
    for (std::string line; std::getline(aboutLines, line, '\r'); first = false) {
        // Only the first line carries the label; the later ones pad an empty label to the same 13
        // columns, so the text stays aligned.
        std::printf("  %-13s %s\n", first ? "about" : "", line.c_str());
    }
    std::printf("  CPU path      %s\n", runner.cpuPath().c_str());

    // Only host and language are set, since the names and choices are shown as that pair sees
    // them; the other fields keep their defaults.
    emulator::RenderRequest request;
    request.host = host.host;
    request.language = host.language;
    const emulator::ParamsSetupResult params = e.paramsSetup(request);
    if (params.error != PF_Err_NONE) {
        throw WorkError("the effect's parameter setup failed with " + moduleErrorName(params.error) + ": " + params.message);
    }
    const char* application = host.host == emulator::Host::PremierePro ? "Premiere Pro" : "After Effects";
    std::printf("\nParameters, as %s shows them in %s:\n", application, host.language.c_str());
    for (std::size_t i = 0; i < params.params.size(); ++i) printParameter(static_cast<int>(i) + 1, params.params[i]);
    return exitSuccess;
}

}  // namespace

// The options live in a shared_ptr because the parser writes into them after this function has
// returned; the lambda's copy keeps them alive until the command runs. Nothing is loaded here, so
// the other commands and --help do not touch the module on account of this one.
Command addInfoCommand(CLI::App& program) {
    auto o = std::make_shared<InfoOptions>();
    CLI::App* c = program.add_subcommand("info", "what the module declares: PiPL, about text, CPU path, parameters");
    addHostOptions(*c, o->host, hostOption | languageOption);
    c->footer("Examples:\n  quobrel info\n  quobrel info --language ja_JP\n");
    return {c, "quobrel info [--language TAG] [--host HOST] [--plugin PATH]", [o] { return runInfo(*o); }};
}

}  // namespace quobrel::cli
