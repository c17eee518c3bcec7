// Loading the effect module: its PiPL, the entry point it names, and the global setup
// that must agree with the PiPL.
#include <cstdint>
#include <cstdio>
#include <string>

#include "emulatorDetail.h"
#include "moduleLibrary.h"

namespace quobrel::emulator {

namespace {

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

}  // namespace

// Reads and checks the PiPL from the file before loading the library, so a module of another kind
// is refused before any of its code can run. A constructor that throws never gets to the
// destructor, hence the explicit unloads ahead of the throws below.
Emulator::Emulator(const std::string& modulePath) : state_(std::make_unique<State>()) {
    State& st = *state_;
    st.path = modulePath;
    st.pipl = readPipl(modulePath);
    if (st.pipl.code("kind") != "eFKT") {
        throw ModuleError(modulePath + ": its PiPL kind is '" + st.pipl.code("kind") + "', not an effect ('eFKT')");
    }
    const std::string entryName = st.pipl.nulTerminated("8664");
    st.module = loadModuleLibrary(modulePath);
    st.entry = reinterpret_cast<detail::EntryPoint>(moduleLibrarySymbol(st.module, entryName));
    if (st.entry == nullptr) {
        unloadModuleLibrary(st.module);
        throw ModuleError(modulePath + ": does not export '" + entryName + "', the entry point its PiPL names");
    }
    // The host holds the module to its PiPL, as After Effects does at load.
    const GlobalSetupResult setup = globalSetup(RenderRequest{});
    // Always throws, so the flag checks that use it need no return; the library goes first because
    // nothing later would release it.
    const auto refuse = [&](const char* key, A_long answered) {
        unloadModuleLibrary(st.module);
        throw ModuleError(modulePath + ": global setup answers " + hex(static_cast<std::uint32_t>(answered)) +
                          " but the PiPL's '" + key + "' is " + hex(st.pipl.number(key)) +
                          "; build the PiPL and global setup from the same flags");
    };
    // Tested before the flags, so a failed setup is reported as its own error and not as a flag
    // mismatch.
    if (setup.error != PF_Err_NONE) {
        unloadModuleLibrary(st.module);
        throw ModuleError(modulePath + ": global setup failed with error " + std::to_string(setup.error) + ": " +
                          setup.message);
    }
    // The answer is signed and the PiPL's number unsigned; the cast compares bit patterns, so
    // -2147483648 matches 0x80000000.
    if (static_cast<std::uint32_t>(setup.outFlags) != st.pipl.number("eGLO")) refuse("eGLO", setup.outFlags);
    if (static_cast<std::uint32_t>(setup.outFlags2) != st.pipl.number("eGL2")) refuse("eGL2", setup.outFlags2);
    st.globallySetUp.insert(Host::AfterEffects);
    st.globallySetUp.insert(Host::AfterEffectsLegacy);
}

// Runs only when the constructor finished, so it never unloads a second time what a refusal
// already released.
Emulator::~Emulator() {
    if (state_->module != nullptr) unloadModuleLibrary(state_->module);
}

}  // namespace quobrel::emulator
