/*
 * Converts by way of UTF-16, calling each system converter twice: first for the length, then to
 * fill a buffer of that size.
 */
#include "support/shiftJis.h"

#include <windows.h>

namespace quobrel::testsupport {

std::string shiftJis(const std::string& utf8, bool& ok) {
    ok = false;
    // The converters fail on a zero length, so empty text succeeds here.
    if (utf8.empty()) {
        ok = true;
        return {};
    }
    const int n = static_cast<int>(utf8.size());
    const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, nullptr, 0);
    if (wideLength <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, wide.data(), wideLength);
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(932, 0, wide.data(), wideLength, nullptr, 0, nullptr, &lossy);
    // lossy is set when a character had to be replaced by the default one; such text counts as not
    // convertible.
    if (length <= 0 || lossy) return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(932, 0, wide.data(), wideLength, out.data(), length, nullptr, &lossy);
    ok = !lossy;
    return ok ? out : std::string();
}

}  // namespace quobrel::testsupport
