#pragma once
// UTF-8 text as Shift-JIS (code page 932) bytes, by the system's own converter, not the
// module's: iconv on Linux (shiftJisIconv.cpp), WideCharToMultiByte on Windows
// (shiftJisWindows.cpp). An empty result with `ok` false when the text cannot be
// converted.

#include <string>

namespace quobrel::testsupport {

std::string shiftJis(const std::string& utf8, bool& ok);

}  // namespace quobrel::testsupport
