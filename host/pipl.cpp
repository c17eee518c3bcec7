// The PiPL resource in the module. On Windows it is a resource of type "PIPL"; in this
// ELF build it lives in a section of its own, ".pipl", which a host (the emulator)
// reads from the file before running any of the module's code.
#include "pipl.h"

namespace quobrel::host {

#if defined(__ELF__)
// A named section keeps the bytes apart from other data, and the sanitizers leave
// globals in named sections unpadded, so the section holds exactly the resource.
[[gnu::section(".pipl"), gnu::used]] constexpr std::array<unsigned char, piplSize> piplResource = buildPipl();
#endif

}  // namespace quobrel::host
