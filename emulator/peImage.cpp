/*
 * Turns the bytes of a 64-bit PE file into a checked section table and translates RVAs through it.
 * The constructor loads the whole file, then readHeaders walks the headers by file offset through
 * inFile and fills directories_ and sections_. From then on lookups go by RVA: sectionHolding
 * finds the section and checks the length, and fileOffset, copy and name build on its answer. They
 * index bytes_ without another check, which holds because readHeaders keeps no section whose raw
 * data leaves the file.
 */
#include "peImage.h"

#include <algorithm>
#include <cstdio>

#include "moduleBytes.h"
#include "moduleError.h"

namespace quobrel::emulator {

namespace {

// The headers' layouts, as the file holds them (no padding: every field at its natural
// alignment).
struct CoffHeader {
    std::uint16_t machine;
    std::uint16_t sectionCount;
    std::uint32_t timeDateStamp;
    std::uint32_t symbolTableOffset;
    std::uint32_t symbolCount;
    std::uint16_t optionalHeaderSize;
    std::uint16_t characteristics;
};
// inFile copies file bytes straight over these structs, so a changed field size would shift each
// field after it; the assertion catches that at compile time.
static_assert(sizeof(CoffHeader) == 20);

// The PE32+ optional header up to its data directories, which follow it.
struct OptionalHeader64 {
    std::uint16_t magic;
    std::uint8_t majorLinkerVersion;
    std::uint8_t minorLinkerVersion;
    std::uint32_t sizeOfCode;
    std::uint32_t sizeOfInitializedData;
    std::uint32_t sizeOfUninitializedData;
    std::uint32_t entryPointRva;
    std::uint32_t baseOfCode;
    std::uint64_t imageBase;
    std::uint32_t sectionAlignment;
    std::uint32_t fileAlignment;
    std::uint16_t versions[6];  // operating system, image and subsystem: major, minor
    std::uint32_t win32VersionValue;
    std::uint32_t sizeOfImage;
    std::uint32_t sizeOfHeaders;
    std::uint32_t checkSum;
    std::uint16_t subsystem;
    std::uint16_t dllCharacteristics;
    std::uint64_t stackAndHeap[4];  // stack reserve and commit, heap reserve and commit
    std::uint32_t loaderFlags;
    // The file's own claim; readHeaders holds it against the optional header's size before reading
    // entries.
    std::uint32_t directoryCount;
};
static_assert(sizeof(OptionalHeader64) == 112);

struct SectionHeader {
    char name[8];  // NUL-padded, not NUL-terminated when it takes all 8
    std::uint32_t virtualSize;
    // Where the section starts in the loaded image; rawDataOffset is where it starts in the file.
    // The two usually differ, which is why RVAs need translating.
    std::uint32_t rva;
    std::uint32_t rawDataSize;
    std::uint32_t rawDataOffset;
    std::uint32_t relocationsOffset;
    std::uint32_t lineNumbersOffset;
    std::uint16_t relocationCount;
    std::uint16_t lineNumberCount;
    std::uint32_t characteristics;
};
static_assert(sizeof(SectionHeader) == 40);

constexpr std::uint64_t peOffsetField = 0x3C;  // in the DOS header, which is 64 bytes
constexpr std::uint16_t machineAmd64 = 0x8664;
constexpr std::uint16_t magicPe32Plus = 0x20B;
constexpr std::uint16_t magicPe32 = 0x10B;

// The section's name for messages: printable, at most its 8 bytes.
std::string printable(const char (&name)[8]) {
    std::string text(name, std::find(name, name + 8, '\0'));
    // Where char is signed, bytes from 0x80 up are negative and caught by the first test; where it
    // is unsigned, the second catches them.
    for (char& c : text)
        if (c < 0x20 || c > 0x7E) c = '?';
    return text;
}

}  // namespace

std::string peHex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

PeImage::PeImage(const std::string& path) : path_(path) {
    bytes_ = readModuleBytes(path);
    // The size test comes first, as a file of 0 or 1 bytes has no second byte to look at.
    if (bytes_.size() < 2 || bytes_[0] != 'M' || bytes_[1] != 'Z') {
        throw ModuleError(path + ": not a Windows module (it does not start with \"MZ\"); "
                                 "give the path of a 64-bit DLL");
    }
    readHeaders();
}

template <class T>
T PeImage::inFile(std::uint64_t offset, const char* what) const {
    // Comparing the offset first keeps the unsigned subtraction from wrapping. In a 100-byte file,
    // 4 bytes at 98 fail because only 2 are left, and an offset of exactly 100 fails because none
    // are.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
        fail(std::string(what) + " (" + std::to_string(sizeof(T)) + " bytes at " + peHex(offset) +
             ") beyond the end of the file at " + peHex(bytes_.size()));
    }
    T value;
    // Copied rather than cast to a pointer, since the offset comes from the file and need not be
    // aligned for T.
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
}

// Each header gives the place or size of the next, so the order of the reads is fixed. Offsets are
// held in 64 bits, so sums of the file's 32-bit and 16-bit fields cannot wrap before inFile checks
// them.
void PeImage::readHeaders() {
    const std::uint64_t peOffset = inFile<std::uint32_t>(peOffsetField, "the DOS header");
    const auto signature = inFile<std::array<char, 4>>(peOffset, "the PE signature");
    if (signature != std::array<char, 4>{'P', 'E', '\0', '\0'}) {
        fail("no PE signature at " + peHex(peOffset) + ", where the DOS header points");
    }
    const auto coff = inFile<CoffHeader>(peOffset + 4, "the COFF header");
    // A module for another machine stops here, so the PE32 message below is met only by a file
    // that names AMD64 and still has a 32-bit optional header.
    if (coff.machine != machineAmd64) {
        throw ModuleError(path_ + ": a module for machine " + peHex(coff.machine) + ", not AMD64 (" +
                          peHex(machineAmd64) + "); build the module for 64-bit Windows on x86-64");
    }
    const std::uint64_t optionalOffset = peOffset + 4 + sizeof(CoffHeader);
    if (coff.optionalHeaderSize < sizeof(OptionalHeader64)) {
        fail("an optional header of " + std::to_string(coff.optionalHeaderSize) + " bytes, fewer than PE32+'s " +
             std::to_string(sizeof(OptionalHeader64)));
    }
    const auto optional = inFile<OptionalHeader64>(optionalOffset, "the optional header");
    if (optional.magic == magicPe32) {
        throw ModuleError(path_ + ": a 32-bit (PE32) module; build the module for 64-bit Windows (PE32+)");
    }
    if (optional.magic != magicPe32Plus) fail("optional header magic " + peHex(optional.magic) + ", not PE32+'s 0x20B");
    // A header of 240 bytes leaves 128 after the fixed part, room for 16 entries of 8 bytes. The
    // size check above keeps the subtraction from going negative.
    const std::uint64_t room = (coff.optionalHeaderSize - sizeof(OptionalHeader64)) / sizeof(PeDataDirectory);
    if (optional.directoryCount > room) {
        fail(std::to_string(optional.directoryCount) + " data directories in an optional header with room for " +
             std::to_string(room));
    }
    const std::uint64_t directoriesOffset = optionalOffset + sizeof(OptionalHeader64);
    // Entries past the array's 16 are ignored; those the file does not declare stay zero, which
    // directory() callers read as an absent table.
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(optional.directoryCount, directories_.size()); ++i) {
        directories_[i] = inFile<PeDataDirectory>(directoriesOffset + i * sizeof(PeDataDirectory), "a data directory");
    }
    // Found from the size the COFF header states, not from the number of directories, since the
    // optional header may be longer than the entries it declares.
    const std::uint64_t sectionTable = optionalOffset + coff.optionalHeaderSize;
    for (std::uint64_t i = 0; i < coff.sectionCount; ++i) {
        const auto header = inFile<SectionHeader>(sectionTable + i * sizeof(SectionHeader), "a section header");
        // The extent starts as the raw size and can only shrink: raw 0x400 with virtual size 0x3A4
        // gives 0x3A4, raw 0x200 with virtual size 0x1000 stays 0x200. It therefore never exceeds
        // the raw data checked below.
        Section s{printable(header.name), header.rva, header.rawDataSize, header.rawDataOffset};
        // The loader zero-fills a section beyond its raw data, and ignores raw data beyond
        // its virtual size (the padding to the file alignment); 0 means the raw size.
        if (header.virtualSize != 0) s.extent = std::min<std::uint64_t>(s.extent, header.virtualSize);
        // A section without raw data, such as one of zeros only, may carry any offset; its extent
        // is 0, so no RVA is ever found in it.
        if (header.rawDataSize != 0 &&
            (header.rawDataOffset > bytes_.size() || bytes_.size() - header.rawDataOffset < header.rawDataSize)) {
            fail("section " + s.name + "'s " + peHex(header.rawDataSize) + " bytes at " + peHex(header.rawDataOffset) +
                 " beyond the end of the file at " + peHex(bytes_.size()) + ": a truncated file?");
        }
        sections_.push_back(std::move(s));
    }
}

const PeImage::Section& PeImage::sectionHolding(std::uint64_t rva, std::uint64_t length) const {
    for (const Section& s : sections_) {
        if (rva >= s.rva && rva - s.rva < s.extent) {
            // A range may not continue into the next section, whose file bytes need not follow.
            // With a section at 0x1000 of extent 0x200, RVA 0x11F0 has 0x10 bytes left, so a
            // length of 0x20 fails.
            if (s.extent - (rva - s.rva) < length) {
                fail(peHex(length) + " bytes at RVA " + peHex(rva) + " run past section " + s.name +
                     "'s data in the file");
            }
            return s;
        }
    }
    fail(peHex(length) + " bytes at RVA " + peHex(rva) + ", which lies in no section's data in the file");
}

std::uint64_t PeImage::fileOffset(std::uint64_t rva, std::uint64_t length) const {
    const Section& s = sectionHolding(rva, length);
    return s.fileOffset + (rva - s.rva);
}

std::vector<unsigned char> PeImage::copy(std::uint64_t rva, std::uint64_t length) const {
    // An empty range returns before the lookup, so its RVA need not lie in a section.
    if (length == 0) return {};
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(fileOffset(rva, length));
    return {begin, begin + static_cast<std::ptrdiff_t>(length)};
}

std::string PeImage::name(std::uint64_t rva) const {
    const Section& s = sectionHolding(rva, 1);
    const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(s.fileOffset + (rva - s.rva));
    // The search stops at the section's extent, so a name whose NUL would come only from the
    // loader's zero fill is refused.
    const auto end = begin + static_cast<std::ptrdiff_t>(s.extent - (rva - s.rva));
    const auto nul = std::find(begin, end, '\0');
    if (nul == end) {
        fail("the name at RVA " + peHex(rva) + " runs to the end of section " + s.name + " without its NUL");
    }
    return std::string(begin, nul);
}

void PeImage::fail(const std::string& what) const {
    throw ModuleError(path_ + ": malformed PE file (" + what + "); rebuild the module");
}

}  // namespace quobrel::emulator
