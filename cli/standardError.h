#pragma once
// What a piece of code writes to the process's standard error, caught at the file
// descriptor so that the effect module's own writes are caught too.

#include <functional>
#include <string>

namespace quobrel::cli {

// Runs `work` with file descriptor 2 sent to a temporary file and returns what was
// written. If `work` throws, the text goes on to the real standard error before the
// exception does, so that no diagnostic is lost.
std::string captureStandardError(const std::function<void()>& work);

}  // namespace quobrel::cli
