#pragma once
// Reads what a host needs from a module file without loading it: a section's bytes and
// the symbols the module exports. 64-bit little-endian ELF only.

#include <cstdint>
#include <string>
#include <vector>

namespace quobrel::emulator {

struct ElfSection {
    std::uint64_t fileOffset = 0;
    std::vector<unsigned char> bytes;
};

// The section of that name; ModuleError if the file is no such ELF or lacks it.
ElfSection readElfSection(const std::string& path, const std::string& name);

// The names of the global and weak symbols the module defines in its dynamic symbol
// table: what other code can bind to.
std::vector<std::string> elfExportedSymbols(const std::string& path);

}  // namespace quobrel::emulator
