/*
 * Converts the whole text in one iconv call, and returns the bytes only if that call succeeds.
 */
#include "support/shiftJis.h"

#include <iconv.h>

namespace quobrel::testsupport {

std::string shiftJis(const std::string& utf8, bool& ok) {
    ok = false;
    iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // UTF-8 takes at least one byte per character and Shift-JIS at most two, so the output always
    // fits.
    std::string in = utf8, out(utf8.size() * 2 + 4, '\0');
    char* inp = in.data();
    char* outp = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return ok ? out : std::string();
}

}  // namespace quobrel::testsupport
