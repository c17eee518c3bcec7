// The PiPL resource in the module. In an ELF build it lives in a section of its own,
// ".pipl", which a host (the emulator) reads from the file before running any of the
// module's code. On Windows it is a resource of type "PIPL": the Windows build compiles
// this file once more, with QUOBREL_PIPL_RESOURCE_OBJECT, into an object of its own that
// is never linked, and makes the resource script from that object's section
// (cmake/piplResource.cmake). Both forms are the same bytes, from the same description.
#include "pipl.h"

namespace quobrel::host {

#if defined(__ELF__) || defined(QUOBREL_PIPL_RESOURCE_OBJECT)
// A named section keeps the bytes apart from other data. GCC's AddressSanitizer leaves
// globals in named sections unpadded; clang's adds a red zone after them unless told not
// to. Either way the section holds exactly the resource.
#if defined(__clang__)
#define QUOBREL_NO_RED_ZONE [[clang::no_sanitize("address")]]
#else
#define QUOBREL_NO_RED_ZONE
#endif
[[gnu::section(".pipl"), gnu::used]] QUOBREL_NO_RED_ZONE constexpr std::array<unsigned char, piplSize> piplResource =
    buildPipl();
#endif

}  // namespace quobrel::host
