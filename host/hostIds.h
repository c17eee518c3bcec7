#pragma once
// The hosts' four-character codes, as the SDK compares them: the value of the C
// multi-character constant, first character most significant.

#include "hostSdk.h"

namespace quobrel::host {

constexpr A_long fourCharCode(const char (&code)[5]) {
    return static_cast<A_long>(static_cast<A_u_long>(static_cast<unsigned char>(code[0])) << 24 |
                               static_cast<A_u_long>(static_cast<unsigned char>(code[1])) << 16 |
                               static_cast<A_u_long>(static_cast<unsigned char>(code[2])) << 8 |
                               static_cast<A_u_long>(static_cast<unsigned char>(code[3])));
}

inline constexpr A_long afterEffectsId = fourCharCode("FXTC");
inline constexpr A_long premiereProId = fourCharCode("PrMr");

}  // namespace quobrel::host
