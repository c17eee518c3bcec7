#pragma once
// Runs an installed program (ffmpeg, melt) as a user would, found on PATH, with extra
// environment variables, and collects what it printed and how it ended.

#include <filesystem>
#include <string>
#include <vector>

namespace quobrel::frei0rtest {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when it did not exit normally
    std::string out, err;
    std::string describe() const;
};

// `environment` holds NAME=value entries that replace or join the test's own. Output goes
// through files in `directory`, which is also the working directory.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, const std::filesystem::path& directory);

}  // namespace quobrel::frei0rtest
