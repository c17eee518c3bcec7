/*
 * Maps the loader calls onto dlopen's reference counting: loading adds a reference that unloading
 * drops, while looking up a loaded module leaves the count as it was.
 */
#include "moduleLibrary.h"

#include <dlfcn.h>

#include "moduleError.h"

namespace quobrel::emulator {

void* loadModuleLibrary(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_LOCAL keeps the
    // module's symbols out of later global lookups.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw ModuleError(path + ": cannot be loaded: " + dlerror());
    return library;
}

void* moduleLibrarySymbol(void* library, const std::string& name) { return dlsym(library, name.c_str()); }

void unloadModuleLibrary(void* library) { dlclose(library); }

void* loadedModuleLibrary(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (library != nullptr) dlclose(library);  // the reference NOLOAD took
    return library;
}

bool processDefinesSymbol(const std::string& name) { return dlsym(RTLD_DEFAULT, name.c_str()) != nullptr; }

}  // namespace quobrel::emulator
