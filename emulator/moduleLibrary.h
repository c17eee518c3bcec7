#pragma once
// The loader's calls a host makes on a module file, one file per platform behind them:
// dlopen and its kin (moduleLibraryPosix.cpp), LoadLibraryW and its kin on Windows
// (moduleLibraryWindows.cpp). Nothing else in the emulator knows the platform's loader.

#include <string>

namespace quobrel::emulator {

// The module loaded, with its own reference; ModuleError naming the path and the
// loader's reason when it cannot be.
void* loadModuleLibrary(const std::string& path);

// The address of an exported function, or nullptr.
void* moduleLibrarySymbol(void* library, const std::string& name);

// Drops the reference loadModuleLibrary took.
void unloadModuleLibrary(void* library);

// The module at `path` if the process has it loaded, without taking a reference (the
// caller's own reference must keep it loaded while the handle is used); nullptr if not.
void* loadedModuleLibrary(const std::string& path);

// The process's own image and the libraries it loaded at start hold no symbol of that
// name: no OpenMP run time of its own, say, when the name is one of its functions.
bool processDefinesSymbol(const std::string& name);

}  // namespace quobrel::emulator
