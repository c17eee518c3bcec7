#include "moduleFile.h"

#include <cstring>
#include <fstream>

#include "moduleError.h"
#include "peFile.h"

// The ELF reader needs <elf.h>, which a Windows tool chain lacks.
#if __has_include(<elf.h>)
#include "elfFile.h"
#define QUOBREL_READS_ELF 1
#else
#define QUOBREL_READS_ELF 0
#endif

namespace quobrel::emulator {

namespace {

// Where the hosts look for the PiPL in a Windows module: a resource whose type is the
// name "PIPL" (not a number), id 16000, language 1033 (English, United States).
constexpr const char* piplType = "PIPL";
constexpr std::uint32_t piplId = 16000;
constexpr std::uint32_t piplLanguage = 1033;

enum class Format { elf, pe };

Format formatOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw ModuleError(path + ": cannot be opened; check the module path");
    char start[4] = {};
    file.read(start, sizeof start);
    const std::streamsize got = file.gcount();
    if (got == 4 && std::memcmp(start, "\x7F" "ELF", 4) == 0) {
        if (!QUOBREL_READS_ELF) {
            throw ModuleError(path + ": an ELF file, which this Windows build does not read; give the path of the "
                                     "Windows module (Quobrel.aex)");
        }
        return Format::elf;
    }
    if (got >= 2 && start[0] == 'M' && start[1] == 'Z') return Format::pe;
    throw ModuleError(path + ": neither an ELF shared object nor a Windows DLL (it starts with neither \"\\x7F" "ELF\" "
                             "nor \"MZ\"); give the path of the effect module");
}

}  // namespace

ModuleResource readPiplResource(const std::string& path) {
    if (formatOf(path) == Format::pe) {
        PeResource resource = readPeResource(path, piplType, piplId, piplLanguage);
        return {resource.fileOffset, std::move(resource.bytes)};
    }
#if QUOBREL_READS_ELF
    ElfSection section = readElfSection(path, ".pipl");
    return {section.fileOffset, std::move(section.bytes)};
#else
    return {};  // formatOf refuses ELF files here
#endif
}

std::vector<std::string> exportedSymbols(const std::string& path) {
    if (formatOf(path) == Format::pe) return peExportedSymbols(path);
#if QUOBREL_READS_ELF
    return elfExportedSymbols(path);
#else
    return {};  // formatOf refuses ELF files here
#endif
}

}  // namespace quobrel::emulator
