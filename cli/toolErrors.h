#pragma once
// The two ways a command fails, and the exit status each gives. A usage error is a
// command line that cannot work whatever the files hold (a value out of range, an
// unknown option, an output format that cannot hold the render); failed work is
// everything found while doing it (a missing or damaged file, a directory that cannot
// be written, an error the effect returns). Both carry one line that names the value
// and what would be allowed or what to do.

#include <stdexcept>
#include <string>

namespace quobrel::cli {

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailedWork = 1;
inline constexpr int exitUsage = 2;

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WorkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quobrel::cli
