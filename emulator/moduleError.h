#pragma once

#include <stdexcept>

namespace quobrel::emulator {

// The module cannot be read or loaded, or does not agree with its PiPL.
class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quobrel::emulator
