#pragma once
// The controls of the test-only modules whose blur allocations can be refused
// (tests/fixtures/allocationFaultsModule.cpp), found in a module the emulator has loaded.

#include <cstddef>
#include <stdexcept>
#include <string>

#include "moduleLibrary.h"

namespace quobrel::testsupport {

struct AllocationFaults {
    // Refuse every allocation larger than `largerThan` bytes (0: no limit) and the
    // `nth` one counted from this call (0: none).
    void (*refuse)(std::size_t largerThan, long nth) = nullptr;
    long (*made)() = nullptr;     // allocations made since the module was loaded
    long (*refused)() = nullptr;  // and refused
    // Whether each render starts from released buffers, as in a fresh process.
    void (*freshBuffers)(bool fresh) = nullptr;
    // The first render since the last call whose buffers took more than the blur's memory
    // estimate allows (all of it from fresh buffers, one and a half otherwise), described;
    // empty if none.
    const char* (*memoryExcess)() = nullptr;

    void stopRefusing() const { refuse(0, 0); }
};

// The module at `modulePath` must already be loaded (by an Emulator), whose reference
// keeps it loaded: this only looks its controls up.
inline AllocationFaults allocationFaults(const std::string& modulePath) {
    using emulator::moduleLibrarySymbol;
    void* module = emulator::loadedModuleLibrary(modulePath);
    if (module == nullptr) throw std::runtime_error(modulePath + ": not loaded");
    AllocationFaults f;
    f.refuse = reinterpret_cast<void (*)(std::size_t, long)>(moduleLibrarySymbol(module, "quobrelRefuseAllocations"));
    f.made = reinterpret_cast<long (*)()>(moduleLibrarySymbol(module, "quobrelAllocationsMade"));
    f.refused = reinterpret_cast<long (*)()>(moduleLibrarySymbol(module, "quobrelAllocationsRefused"));
    f.freshBuffers = reinterpret_cast<void (*)(bool)>(moduleLibrarySymbol(module, "quobrelFreshBlurBuffers"));
    f.memoryExcess = reinterpret_cast<const char* (*)()>(moduleLibrarySymbol(module, "quobrelBlurMemoryExcess"));
    if (f.refuse == nullptr || f.made == nullptr || f.refused == nullptr || f.freshBuffers == nullptr ||
        f.memoryExcess == nullptr) {
        throw std::runtime_error(modulePath + ": has no allocation controls; is it an allocation-faults module?");
    }
    return f;
}

}  // namespace quobrel::testsupport
