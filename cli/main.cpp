// quobrel: the effect module driven from the command line through the host emulator.
// This file parses the command line, hands it to the one handler of the subcommand and
// turns whatever goes wrong into one line and an exit status: 2 for a command line that
// cannot work, 1 for work that failed.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <new>
#include <vector>

#include "emulator.h"
#include "subcommands.h"
#include "toolErrors.h"

namespace {

using namespace quobrel::cli;

// Stands in for a command's own usage line when no command was recognised.
const char* const programUsage = "quobrel COMMAND [options]; the commands are render, demo, info and bench";

// CLI11's own messages, made to start with the option or argument they are about.
std::string parseMessage(const CLI::ParseError& e, const Command* command) {
    // The two rewrites below depend on the wording of CLI11's messages; any text that does not fit
    // passes through whole, with the usage added.
    const std::string text = e.what();
    const std::string usage = command ? command->usage : programUsage;
    // "OUTPUT is required"; "--radius: 1 required R missing".
    const std::string required = " is required";
    // The first space must be the one that starts " is required", so only a one-word name is
    // rewritten: in "OUTPUT is required" both positions are 6, which gives "OUTPUT: missing".
    if (dynamic_cast<const CLI::RequiredError*>(&e) && text.ends_with(required) && text.find(' ') == text.size() - required.size()) {
        return text.substr(0, text.size() - required.size()) + ": missing; usage: " + usage;
    }
    const std::size_t colon = text.find(": ");
    // "--radius: 1 required R missing" is cut at the colon and becomes "--radius: needs a value".
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && text.starts_with("-") && colon != std::string::npos &&
        text.ends_with("missing")) {
        return text.substr(0, colon) + ": needs a value; usage: " + usage;
    }
    return text + "; usage: " + usage;
}

// Arguments nobody took: an unknown option, a command or one argument too many.
std::string extraMessage(const std::string& extra, const Command* command) {
    // With no command chosen, a leading dash decides whether the word is reported as an unknown
    // option or an unknown command.
    if (command == nullptr) {
        return extra + (!extra.empty() && extra[0] == '-' ? ": not an option of quobrel" : ": not a command") +
               "; the commands are render, demo, info and bench (quobrel --help)";
    }
    const std::string name = command->app->get_name();
    if (!extra.empty() && extra[0] == '-') {
        return extra + ": not an option of quobrel " + name + "; quobrel " + name + " --help lists them";
    }
    return extra + ": one argument too many; usage: " + command->usage;
}

// Flushing stdout first keeps what the command already printed ahead of the error when both
// streams go to the same place.
int fail(int status, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App program("Quobrel: the hexagonal lens blur (bokeh) effect, run through an emulated After Effects or "
                     "Premiere Pro host.",
                     "quobrel");
    // Makes CLI11 keep unknown arguments in remaining() instead of throwing, so that extraMessage
    // can word the error. The subcommands are set the same way below, as each keeps its own
    // leftovers.
    program.allow_extras();
    program.set_version_flag("--version", std::string("quobrel ") + QUOBREL_VERSION);
    program.footer(
        "Examples:\n"
        "  quobrel render in.png out.png --radius 12 --gain-type glow\n"
        "  quobrel demo\n"
        "  quobrel info --language ja_JP\n"
        "  quobrel bench --size 3840x2160 --depth 32\n"
        "Run quobrel COMMAND --help for a command's options.\n");
    std::vector<Command> commands{addRenderCommand(program), addDemoCommand(program), addInfoCommand(program),
                                  addBenchCommand(program)};
    for (Command& c : commands) c.app->allow_extras();

    // Gives null until a parse has reached a subcommand. The pointer leads into the vector, so
    // commands must not grow once this has been called.
    const auto chosen = [&]() -> const Command* {
        for (const Command& c : commands) {
            if (c.app->parsed()) return &c;
        }
        return nullptr;
    };
    try {
        // Help and version requests are thrown as kinds of ParseError, so they must be caught
        // before it; otherwise they would be reported as usage errors. exit() prints their text
        // and returns 0.
        program.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return program.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return program.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return program.exit(e);
    } catch (const CLI::ParseError& e) {
        return fail(exitUsage, parseMessage(e, chosen()));
    }

    const Command* command = chosen();
    // Checked before the missing command, so that "quobrel foo" complains about foo rather than
    // about having no command.
    if (!program.remaining().empty()) return fail(exitUsage, extraMessage(program.remaining().front(), command));
    if (command == nullptr) {
        std::fputs(program.help().c_str(), stderr);
        return fail(exitUsage, std::string("missing command; usage: ") + programUsage);
    }
    if (!command->app->remaining().empty()) return fail(exitUsage, extraMessage(command->app->remaining().front(), command));

    // The specific types come before std::exception, which would otherwise take bad_alloc too and
    // report it as an internal error. Only UsageError gives the usage status here.
    try {
        return command->run();
    } catch (const UsageError& e) {
        return fail(exitUsage, e.what());
    } catch (const WorkError& e) {
        return fail(exitFailedWork, e.what());
    } catch (const quobrel::emulator::ModuleError& e) {
        return fail(exitFailedWork, std::string("the effect module: ") + e.what());
    } catch (const std::bad_alloc&) {
        return fail(exitFailedWork, "not enough memory for this frame; render a smaller frame or lower the radius");
    } catch (const std::exception& e) {
        return fail(exitFailedWork, std::string("internal error: ") + e.what() + "; please report it with the command line");
    }
}
