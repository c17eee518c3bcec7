#pragma once
// Progress through a sequence: frame n of N, frames per second and the time left. On a
// terminal, one bar redrawn in place; otherwise (a log, a pipe) one line per frame, so
// that the record says how far a run got.

#include <chrono>
#include <cstdio>
#include <string>

namespace quobrel::cli {

class Progress {
public:
    // `stream` is where progress goes (standard error); a terminal there gets the bar.
    Progress(long total, std::FILE* stream);
    // Frame `done` (1-based) of the total is written; `detail` names it for the log.
    void frameDone(long done, const std::string& detail);
    // Ends the bar's line, so that what follows starts on a line of its own.
    void finish();

private:
    std::string rates(long done) const;

    long total_;
    std::FILE* stream_;
    bool terminal_;
    bool lineOpen_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace quobrel::cli
