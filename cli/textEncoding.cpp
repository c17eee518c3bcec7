#include "textEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace quobrel::cli {

std::string shiftJisToUtf8(const std::string& text) {
    // Code page 932 is what the hosts read on Windows; glibc knows it by this name.
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert from CP932 (Shift-JIS)");
    std::string out;
    std::string in = text;
    char* from = in.data();
    std::size_t left = in.size();
    char buffer[256];
    while (left > 0) {
        char* to = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t r = iconv(cd, &from, &left, &to, &room);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: mark it and go on after its first byte.
            out += '?';
            ++from;
            --left;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace quobrel::cli
