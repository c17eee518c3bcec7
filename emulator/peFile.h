#pragma once
// Reads what a host needs from a Windows module file without loading it: a resource's
// bytes, the names the module exports and the libraries it imports. 64-bit PE files
// (PE32+, machine AMD64) only; portable, so the Linux build reads Windows modules too.

#include <cstdint>
#include <string>
#include <vector>

namespace quobrel::emulator {

struct PeResource {
    std::uint64_t fileOffset = 0;
    std::vector<unsigned char> bytes;
};

// The resource of that type name (as the resource compiler stores it: "PIPL", not a
// number), id and language; ModuleError if the file is no such PE file or lacks it.
PeResource readPeResource(const std::string& path, const std::string& typeName, std::uint32_t id,
                          std::uint32_t language);

// The names in the export directory, in its order (sorted, as the loader looks them up);
// none for a module without one.
std::vector<std::string> peExportedSymbols(const std::string& path);

// The names of the DLLs the import directory binds to, in its order.
std::vector<std::string> peImportedLibraries(const std::string& path);

}  // namespace quobrel::emulator
