#pragma once
// The subcommands, one handler each. Each registers its options on the program's
// command line and returns what runs it once the line is parsed.

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace quobrel::cli {

struct Command {
    CLI::App* app = nullptr;
    std::string usage;        // "quobrel render INPUT OUTPUT [options]"
    std::function<int()> run;  // the exit status; throws UsageError or WorkError
};

Command addRenderCommand(CLI::App& program);
Command addDemoCommand(CLI::App& program);
Command addInfoCommand(CLI::App& program);
Command addBenchCommand(CLI::App& program);

}  // namespace quobrel::cli
