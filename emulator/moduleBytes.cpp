/*
 * Sizes the file by seeking to its end, then fills a buffer of that size in one read; an empty
 * file gives an empty vector.
 */
#include "moduleBytes.h"

#include <algorithm>
#include <fstream>

#include "moduleError.h"

namespace quobrel::emulator {

std::vector<unsigned char> readModuleBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw ModuleError(path + ": cannot be opened; check the module path");
    file.seekg(0, std::ios::end);
    // tellg gives -1 on a failed stream; the clamp avoids a huge allocation, and the check after
    // the read still throws.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw ModuleError(path + ": cannot be read; check the module path");
    return bytes;
}

}  // namespace quobrel::emulator
