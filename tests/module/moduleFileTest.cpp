// The module file as a host sees it before running any of its code: the PiPL, byte for
// byte, and the one exported symbol; and the host's refusal of a module whose PiPL flags
// disagree with its global setup.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "emulator.h"
#include "moduleFile.h"
#include "support/moduleHarness.h"

namespace {

using namespace quobrel::emulator;
using quobrel::moduletest::modulesUnderTest;

// The PiPL as the hosts expect it: 16-bit 1, 32-bit 0, 12 properties, each '8BIM', key,
// id 0, length and data padded to 4 bytes; four-character codes little-endian, so their
// characters reversed.
const std::vector<unsigned char> expectedPipl = {
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
    // 'kind' 'eFKT'
    'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0, 'T', 'K', 'F', 'e',
    // 'name' "Quobrel"
    'M', 'I', 'B', '8', 'e', 'm', 'a', 'n', 0, 0, 0, 0, 8, 0, 0, 0, 7, 'Q', 'u', 'o', 'b', 'r', 'e', 'l',
    // 'catg' "Kestrane Plug-ins", padded from 18 to 20
    'M', 'I', 'B', '8', 'g', 't', 'a', 'c', 0, 0, 0, 0, 20, 0, 0, 0, 17, 'K', 'e', 's', 't', 'r', 'a', 'n', 'e', ' ',
    'P', 'l', 'u', 'g', '-', 'i', 'n', 's', 0, 0,
    // '8664' "EntryPointFunc" with its NUL, padded from 15 to 16
    'M', 'I', 'B', '8', '4', '6', '6', '8', 0, 0, 0, 0, 16, 0, 0, 0, 'E', 'n', 't', 'r', 'y', 'P', 'o', 'i', 'n', 't',
    'F', 'u', 'n', 'c', 0, 0,
    // 'ePVR' 2.0
    'M', 'I', 'B', '8', 'R', 'V', 'P', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0,
    // 'eSVR' 13.14
    'M', 'I', 'B', '8', 'R', 'V', 'S', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 13, 0, 14, 0,
    // 'eVER' 0x001D0001
    'M', 'I', 'B', '8', 'R', 'E', 'V', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x01, 0x00, 0x1D, 0x00,
    // 'eINF' 16-bit 0, length 2, padded to 4
    'M', 'I', 'B', '8', 'F', 'N', 'I', 'e', 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
    // 'eGLO' 0x06000600
    'M', 'I', 'B', '8', 'O', 'L', 'G', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x00, 0x06, 0x00, 0x06,
    // 'eGL2' 0x00009400
    'M', 'I', 'B', '8', '2', 'L', 'G', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x00, 0x94, 0x00, 0x00,
    // 'eMNA' "Kestrane Quobrel", padded from 17 to 20
    'M', 'I', 'B', '8', 'A', 'N', 'M', 'e', 0, 0, 0, 0, 20, 0, 0, 0, 16, 'K', 'e', 's', 't', 'r', 'a', 'n', 'e', ' ',
    'Q', 'u', 'o', 'b', 'r', 'e', 'l', 0, 0, 0,
    // 'aeFL' 0
    'M', 'I', 'B', '8', 'L', 'F', 'e', 'a', 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
};

TEST(ModuleFile, CarriesThePiplByteForByte) {
    for (const auto& module : modulesUnderTest()) {
        const Pipl pipl = readPipl(module.path);
        EXPECT_EQ(pipl.bytes, expectedPipl) << module.name;
        ASSERT_EQ(pipl.properties.size(), 12u);
        EXPECT_EQ(pipl.nulTerminated("8664"), "EntryPointFunc");
        EXPECT_EQ(pipl.text("eMNA"), "Kestrane Quobrel");
    }
}

TEST(ModuleFile, ExportsTheEntryPointAlone) {
    for (const auto& module : modulesUnderTest()) {
        EXPECT_EQ(exportedSymbols(module.path), std::vector<std::string>{"EntryPointFunc"}) << module.name;
    }
}

// A copy of the module whose PiPL property `key` holds `value`.
std::string patchedModule(const std::string& key, std::uint32_t value) {
    const std::string path = QUOBREL_MODULE;
    const Pipl pipl = readPipl(path);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string reversed(key.rbegin(), key.rend());
    const auto at = std::search(pipl.bytes.begin(), pipl.bytes.end(), reversed.begin(), reversed.end());
    const std::size_t data = pipl.fileOffset + (at - pipl.bytes.begin()) + 12;
    for (int i = 0; i < 4; ++i) bytes[data + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    const auto patched = std::filesystem::temp_directory_path() /
                         ("quobrel-" + key + "-" + std::to_string(::getpid()) +
                          std::filesystem::path(path).extension().string());
    std::ofstream(patched, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return patched.string();
}

TEST(ModuleFile, TheHostRefusesFlagsThatDifferFromGlobalSetup) {
    const struct {
        const char* key;
        std::uint32_t value;
        const char* answered;
    } cases[] = {{"eGLO", 0x06000400, "0x06000600"}, {"eGL2", 0x00001400, "0x00009400"}};
    for (const auto& c : cases) {
        const std::string path = patchedModule(c.key, c.value);
        try {
            Emulator refused(path);
            ADD_FAILURE() << "accepted a module with " << c.key << " changed";
        } catch (const ModuleError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.key), std::string::npos) << message;
            EXPECT_NE(message.find(c.answered), std::string::npos) << message;
            char patched[16];
            std::snprintf(patched, sizeof patched, "0x%08X", c.value);
            EXPECT_NE(message.find(patched), std::string::npos) << message;
        }
        // The Windows module keeps itself loaded once its code has run, and a loaded DLL
        // cannot be removed: that copy stays in the temporary folder (the Wine prefix's,
        // under the build).
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

// Files of neither module format, and one cut short after its "MZ": each refused with
// the file named and what it is not.
TEST(ModuleFile, AFileOfNeitherFormatIsRefused) {
    const struct {
        const char* name;
        std::string bytes;
        const char* refusal;
    } cases[] = {{"empty", "", "neither an ELF shared object nor a Windows DLL"},
                 {"script", "#!/bin/sh\n", "neither an ELF shared object nor a Windows DLL"},
                 {"mz", "MZ", "malformed PE file"}};
    for (const auto& c : cases) {
        const auto path = std::filesystem::temp_directory_path() /
                          ("quobrel-" + std::string(c.name) + "-" + std::to_string(::getpid()) + ".bin");
        std::ofstream(path, std::ios::binary) << c.bytes;
        for (const auto& read : {+[](const std::string& p) { readPipl(p); },
                                 +[](const std::string& p) { exportedSymbols(p); }}) {
            try {
                read(path.string());
                ADD_FAILURE() << "read the " << c.name << " file";
            } catch (const ModuleError& e) {
                const std::string message = e.what();
                EXPECT_NE(message.find(path.string()), std::string::npos) << message;
                EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
            }
        }
        std::filesystem::remove(path);
    }
}

// A module of this platform's format that is no effect (tests/module/CMakeLists.txt
// names one): refused for want of the PiPL, named where the format keeps it.
TEST(ModuleFile, AFileWithoutPiplIsNoEffect) {
    try {
        Emulator refused(QUOBREL_MODULE_WITHOUT_PIPL);
        ADD_FAILURE() << "accepted " << QUOBREL_MODULE_WITHOUT_PIPL;
    } catch (const ModuleError& e) {
        EXPECT_NE(std::string(e.what()).find(QUOBREL_PIPL_PLACE), std::string::npos) << e.what();
    }
}

}  // namespace
