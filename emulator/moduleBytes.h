#pragma once
// A module file's bytes, read as a host reads one before loading it.

#include <string>
#include <vector>

namespace quobrel::emulator {

// The whole file, in one read: a module is megabytes, and character by character
// (through istreambuf_iterator) that takes most of a second under the sanitizers.
// ModuleError when it cannot be opened or read.
std::vector<unsigned char> readModuleBytes(const std::string& path);

}  // namespace quobrel::emulator
