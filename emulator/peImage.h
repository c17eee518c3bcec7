#pragma once
// A 64-bit PE file (PE32+, machine AMD64) read whole and checked: its headers, its data
// directories and its section table, and the way from an address in the loaded image
// (an RVA, relative to where the loader puts the module) to the bytes in the file.
// Every read is checked against the file; a malformed one throws ModuleError naming the
// file and the fault.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quobrel::emulator {

// The layouts are read by copying their bytes, which holds only on a little-endian
// machine, as the file is.
static_assert(std::endian::native == std::endian::little, "the PE reader needs a little-endian machine");

// An entry of the optional header's data directories: a table's place in the image.
struct PeDataDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};
static_assert(sizeof(PeDataDirectory) == 8);

enum PeDirectoryIndex : unsigned { peExportDirectory = 0, peImportDirectory = 1, peResourceDirectory = 2 };

class PeImage {
public:
    explicit PeImage(const std::string& path);

    // The data directory entry; rva 0 when the module has no such table.
    PeDataDirectory directory(PeDirectoryIndex index) const { return directories_[index]; }

    // Where the `length` bytes at `rva` lie in the file: all within one section's data.
    std::uint64_t fileOffset(std::uint64_t rva, std::uint64_t length) const;

    template <class T>
    T at(std::uint64_t rva) const {
        T value;
        std::memcpy(&value, bytes_.data() + fileOffset(rva, sizeof(T)), sizeof(T));
        return value;
    }

    std::vector<unsigned char> copy(std::uint64_t rva, std::uint64_t length) const;

    // The NUL-terminated name at `rva`, which must end within its section's data.
    std::string name(std::uint64_t rva) const;

    const std::string& path() const { return path_; }

    [[noreturn]] void fail(const std::string& what) const;

private:
    struct Section {
        std::string name;
        std::uint64_t rva = 0;
        std::uint64_t extent = 0;  // the bytes of the image the file holds from `rva` on
        std::uint64_t fileOffset = 0;
    };

    template <class T>
    T inFile(std::uint64_t offset, const char* what) const;
    void readHeaders();
    const Section& sectionHolding(std::uint64_t rva, std::uint64_t length) const;

    std::string path_;
    std::vector<unsigned char> bytes_;
    std::array<PeDataDirectory, 16> directories_{};
    std::vector<Section> sections_;
};

// "0x1F40": how the messages give offsets, sizes and addresses.
std::string peHex(std::uint64_t value);

}  // namespace quobrel::emulator
