// What loading the frei0r filter brings into a host's process. The filter needs the C and
// C++ run times, OpenMP, SLEEF and OpenCV core, no image-file library: inside ffmpeg or
// GStreamer another copy of libavcodec or of the libraries OpenImageIO brings could clash
// with the host's own versions, and loading them all makes dlopen slow. The filter's own
// DT_NEEDED entries are read from its ELF file and checked strictly; `ldd` lists what
// they bring in turn (OpenCV core's needs), which must hold no image or video library.
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/externalProgram.h"
#include "frei0rPlugin.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The names of the shared libraries an ELF64 file names in its DT_NEEDED entries, read
// from its dynamic section and the string table that section links to.
std::vector<std::string> neededLibraries(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto at = [&](std::size_t offset, std::size_t size) {
        if (offset > bytes.size() || size > bytes.size() - offset) {
            throw std::runtime_error(file.string() + ": offset " + std::to_string(offset) + " lies past the file's end");
        }
        return bytes.data() + offset;
    };
    Elf64_Ehdr header;
    std::memcpy(&header, at(0, sizeof header), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        throw std::runtime_error(file.string() + " is not a 64-bit ELF file");
    }
    const auto section = [&](std::size_t index) {
        Elf64_Shdr s;
        std::memcpy(&s, at(header.e_shoff + index * sizeof s, sizeof s), sizeof s);
        return s;
    };
    std::vector<std::string> needed;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        const Elf64_Shdr strings = section(dynamic.sh_link);
        for (std::size_t offset = 0; offset + sizeof(Elf64_Dyn) <= dynamic.sh_size; offset += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, at(dynamic.sh_offset + offset, sizeof entry), sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag != DT_NEEDED) continue;
            const char* name = at(strings.sh_offset + entry.d_un.d_val, 1);
            needed.emplace_back(name, strnlen(name, bytes.data() + bytes.size() - name));
        }
    }
    return needed;
}

// A library's name up to ".so": "libgomp" for "libgomp.so.1".
std::string stem(const std::string& library) { return library.substr(0, library.find(".so")); }

const std::set<std::string> allowedStems = {
    "libc", "libm", "libstdc++", "libgcc_s", "ld-linux-x86-64",  // the C and C++ run times
    "libgomp",                                                   // OpenMP
    "libsleef", "libopencv_core",
#ifdef QUOBREL_SANITIZE
    "libasan", "libubsan",  // the sanitizers' runtimes, which GCC links into instrumented objects
#endif
};

const char* const filters[] = {quobrel::frei0rtest::shippedFilterPath(), quobrel::frei0rtest::baselineFilterPath()};

TEST(Frei0rDependencies, TheFilterNeedsOnlyTheRunTimesOpenMpSleefAndOpenCvCore) {
    for (const char* filter : filters) {
        SCOPED_TRACE(filter);
        const std::vector<std::string> needed = neededLibraries(filter);
        EXPECT_FALSE(needed.empty());
        for (const std::string& library : needed) {
            EXPECT_TRUE(allowedStems.count(stem(library))) << library << " is not a library the filter may need";
        }
    }
}

TEST(Frei0rDependencies, LoadsNoImageOrVideoLibrary) {
    const fs::path dir = fs::path(::testing::TempDir()) / "frei0rDependencies";
    fs::create_directories(dir);
    for (const char* filter : filters) {
        SCOPED_TRACE(filter);
        const quobrel::frei0rtest::ProgramRun ldd = quobrel::frei0rtest::runProgram("ldd", {filter}, {}, dir);
        ASSERT_EQ(ldd.status, 0) << ldd.describe();
        EXPECT_THAT(ldd.out, HasSubstr("libopencv_core"));
        for (const char* library : {"OpenImageIO", "libav", "libOpenEXR", "libpng", "libtiff", "libjpeg", "not found"}) {
            EXPECT_THAT(ldd.out, Not(HasSubstr(library)));
        }
    }
    fs::remove_all(dir);
}

}  // namespace
