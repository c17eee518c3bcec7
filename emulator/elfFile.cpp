/*
 * Takes a named section, or the names of the exported dynamic symbols, out of an ELF file's bytes
 * without loading it as a library. Both functions build an ElfImage, which holds the bytes and
 * checks the header first, since section lookups depend on its fields. Section headers then lead
 * to contents, and string tables to names; a failed check throws a ModuleError that carries the
 * path.
 */
#include "elfFile.h"

#include <elf.h>

#include <cstring>

#include "moduleBytes.h"
#include "moduleError.h"

namespace quobrel::emulator {

namespace {

class ElfImage {
public:
    explicit ElfImage(const std::string& path) : path_(path) {
        bytes_ = readModuleBytes(path);
        const auto* ident = bytes_.data();
        // The size test comes first, so that the identification bytes exist before they are
        // compared.
        if (bytes_.size() < sizeof(Elf64_Ehdr) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
            ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB) {
            throw ModuleError(path + ": not a 64-bit little-endian ELF file; build the module for x86-64");
        }
        header_ = at<Elf64_Ehdr>(0);
        // section() steps through the table by this size; another entry size would make it read
        // headers at wrong offsets.
        if (header_.e_shentsize != sizeof(Elf64_Shdr)) fail("unexpected section header size");
    }

    template <class T>
    T at(std::uint64_t offset) const {
        // Testing the offset first keeps the unsigned subtraction from wrapping. The copy below
        // serves offsets that are not aligned for T.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) fail("truncated");
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    Elf64_Shdr section(unsigned index) const {
        if (index >= header_.e_shnum) fail("section index out of range");
        return at<Elf64_Shdr>(header_.e_shoff + std::uint64_t{index} * sizeof(Elf64_Shdr));
    }

    std::vector<unsigned char> contents(const Elf64_Shdr& s) const {
        // Such a section (.bss, for one) takes no room in the file; its size describes memory, so
        // the range check below must not see it.
        if (s.sh_type == SHT_NOBITS) return {};
        if (s.sh_offset > bytes_.size() || bytes_.size() - s.sh_offset < s.sh_size) fail("section beyond the file");
        return {bytes_.begin() + static_cast<std::ptrdiff_t>(s.sh_offset),
                bytes_.begin() + static_cast<std::ptrdiff_t>(s.sh_offset + s.sh_size)};
    }

    std::string name(const std::vector<unsigned char>& strings, std::uint64_t offset) const {
        if (offset >= strings.size()) fail("name beyond its string table");
        const auto* begin = reinterpret_cast<const char*>(strings.data()) + offset;
        // Bounded by the rest of the table, so a last name without its terminating zero ends
        // there.
        return std::string(begin, strnlen(begin, strings.size() - offset));
    }

    unsigned sectionCount() const { return header_.e_shnum; }
    std::vector<unsigned char> sectionNames() const { return contents(section(header_.e_shstrndx)); }

    [[noreturn]] void fail(const char* what) const {
        throw ModuleError(path_ + ": malformed ELF file (" + what + "); rebuild the module");
    }

private:
    std::string path_;
    std::vector<unsigned char> bytes_;
    Elf64_Ehdr header_{};
};

}  // namespace

ElfSection readElfSection(const std::string& path, const std::string& wanted) {
    const ElfImage elf(path);
    const std::vector<unsigned char> names = elf.sectionNames();
    for (unsigned i = 0; i < elf.sectionCount(); ++i) {
        const Elf64_Shdr s = elf.section(i);
        // The first section of that name wins, and its offset counts from the start of the file.
        if (elf.name(names, s.sh_name) == wanted) return {s.sh_offset, elf.contents(s)};
    }
    throw ModuleError(path + ": has no " + wanted + " section; is it a Quobrel effect module?");
}

std::vector<std::string> elfExportedSymbols(const std::string& path) {
    const ElfImage elf(path);
    std::vector<std::string> symbols;
    for (unsigned i = 0; i < elf.sectionCount(); ++i) {
        const Elf64_Shdr s = elf.section(i);
        if (s.sh_type != SHT_DYNSYM) continue;
        const std::vector<unsigned char> table = elf.contents(s);
        // For a dynamic symbol table, sh_link is the index of the string table that holds its
        // names.
        const std::vector<unsigned char> strings = elf.contents(elf.section(s.sh_link));
        for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= table.size(); at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, table.data() + at, sizeof sym);
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            const bool visible = ELF64_ST_VISIBILITY(sym.st_other) == STV_DEFAULT ||
                                 ELF64_ST_VISIBILITY(sym.st_other) == STV_PROTECTED;
            // An undefined symbol is an import, and local, hidden or internal ones cannot be
            // reached from outside the module.
            if (sym.st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE) && visible) {
                symbols.push_back(elf.name(strings, sym.st_name));
            }
        }
    }
    return symbols;
}

}  // namespace quobrel::emulator
