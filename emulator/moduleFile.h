#pragma once
// The module file as a host reads it before loading it, whatever its format, which its
// first bytes tell: an ELF shared object, the PiPL in its ".pipl" section, or a Windows
// DLL, the PiPL a resource as the hosts look it up there.

#include <cstdint>
#include <string>
#include <vector>

namespace quobrel::emulator {

struct ModuleResource {
    std::uint64_t fileOffset = 0;
    std::vector<unsigned char> bytes;
};

// The PiPL's bytes and where they lie in the file; ModuleError if the file is of neither
// format or has no PiPL.
ModuleResource readPiplResource(const std::string& path);

// The names the module exports, which a host can bind its entry point by.
std::vector<std::string> exportedSymbols(const std::string& path);

}  // namespace quobrel::emulator
