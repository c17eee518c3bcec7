#pragma once
// The plug-in property list as a host reads it: from the module's ".pipl" section on
// this platform, parsed into its properties.

#include <cstdint>
#include <string>
#include <vector>

namespace quobrel::emulator {

struct PiplProperty {
    std::string vendor;               // "8BIM"
    std::string key;                  // "kind", "eGLO", ... as the code reads
    std::uint32_t id = 0;
    std::uint32_t length = 0;         // the length field
    std::vector<unsigned char> data;  // `length` bytes
};

struct Pipl {
    std::vector<unsigned char> bytes;  // the whole resource
    std::uint64_t fileOffset = 0;      // where it lies in the module file
    std::vector<PiplProperty> properties;

    // ModuleError when the property is absent or too short for what is asked.
    const PiplProperty& property(const std::string& key) const;
    std::uint32_t number(const std::string& key) const;        // a 32-bit property
    std::string code(const std::string& key) const;            // a four-character code
    std::string text(const std::string& key) const;            // a length-prefixed string
    std::string nulTerminated(const std::string& key) const;   // the entry point name
};

// Parses the binary form (see host/pipl.h); ModuleError when it is malformed.
Pipl parsePipl(std::vector<unsigned char> bytes);

Pipl readPipl(const std::string& modulePath);

}  // namespace quobrel::emulator
