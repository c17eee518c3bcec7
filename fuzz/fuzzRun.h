#pragma once
// Runs one fuzz case through the emulator and the module, and checks what no input may
// break: nothing written outside the output world or into the input layer, nothing left
// checked out, locked or allocated, a host callback's error passed on as it came without
// a message and every other error with one, no exception across the entry point, a
// proper request rendered, a refused allocation reported as out of memory, and (when the
// case asks) the same pixels from the same request again.

#include <string>

#include "fuzzCase.h"

namespace quobrel::fuzz {

// What went wrong, or empty. The modules are loaded on first use.
std::string runFuzzCase(const FuzzCase& c);

// Loads the modules, so that their coverage is known before the first input.
void loadFuzzModules();

}  // namespace quobrel::fuzz
