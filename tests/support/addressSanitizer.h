#pragma once
// QUOBREL_ASAN is defined where AddressSanitizer instruments the build, whichever of
// GCC's and clang's ways of saying so the compiler has.

#if defined(__SANITIZE_ADDRESS__)
#define QUOBREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOBREL_ASAN 1
#endif
#endif
