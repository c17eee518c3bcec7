#pragma once
// Text the module hands the host in its own encoding, shown as UTF-8.

#include <string>

namespace quobrel::cli {

// The module's Japanese names are Shift-JIS (code page 932) bytes; ASCII passes
// unchanged. A byte sequence that is not Shift-JIS shows as '?'.
std::string shiftJisToUtf8(const std::string& text);

}  // namespace quobrel::cli
