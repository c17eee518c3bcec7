#include "peFile.h"

#include <algorithm>
#include <cstdio>

#include "moduleError.h"
#include "peImage.h"

namespace quobrel::emulator {

namespace {

// The directories' layouts, as the file holds them.
struct ResourceTable {
    std::uint32_t characteristics;
    std::uint32_t timeDateStamp;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint16_t namedEntryCount;  // the named entries come first,
    std::uint16_t idEntryCount;     // then the numbered ones
};
static_assert(sizeof(ResourceTable) == 16);

// Both fields' top bit says what the rest is: in `key` a name's offset (else an id), in
// `target` a table's offset (else a data entry's); offsets from the resource directory's start.
struct ResourceEntry {
    std::uint32_t key;
    std::uint32_t target;
};
static_assert(sizeof(ResourceEntry) == 8);
constexpr std::uint32_t resourceFlag = 0x80000000u;

struct ResourceData {
    std::uint32_t rva;  // an address in the image, not an offset in the directory
    std::uint32_t size;
    std::uint32_t codePage;
    std::uint32_t reserved;
};
static_assert(sizeof(ResourceData) == 16);

struct ExportDirectory {
    std::uint32_t characteristics;
    std::uint32_t timeDateStamp;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint32_t moduleNameRva;
    std::uint32_t ordinalBase;
    std::uint32_t functionCount;
    std::uint32_t nameCount;
    std::uint32_t functionsRva;
    std::uint32_t namesRva;  // nameCount RVAs of NUL-terminated names
    std::uint32_t nameOrdinalsRva;
};
static_assert(sizeof(ExportDirectory) == 40);

// The import directory is an array of these, ended by one of all zeros.
struct ImportDescriptor {
    std::uint32_t lookupTableRva;
    std::uint32_t timeDateStamp;
    std::uint32_t forwarderChain;
    std::uint32_t libraryNameRva;
    std::uint32_t addressTableRva;
};
static_assert(sizeof(ImportDescriptor) == 20);

// The resource directory: a tree of tables whose entries lead by type, then id, then
// language to the data. Every read lies within the directory's size.
class ResourceTree {
public:
    ResourceTree(const PeImage& image, PeDataDirectory directory) : image_(image), directory_(directory) {}

    template <class T>
    T at(std::uint64_t offset) const {
        if (offset > directory_.size || directory_.size - offset < sizeof(T)) {
            image_.fail(std::to_string(sizeof(T)) + " bytes at " + peHex(offset) + " in a resource directory of " +
                        peHex(directory_.size) + " bytes");
        }
        return image_.at<T>(directory_.rva + offset);
    }

    std::vector<ResourceEntry> entries(std::uint64_t table, bool named) const {
        const auto t = at<ResourceTable>(table);
        const std::uint64_t first = named ? 0 : t.namedEntryCount;
        const std::uint64_t count = named ? t.namedEntryCount : t.idEntryCount;
        std::vector<ResourceEntry> found;
        for (std::uint64_t i = first; i < first + count; ++i) {
            const auto e = at<ResourceEntry>(table + sizeof(ResourceTable) + i * sizeof(ResourceEntry));
            if (((e.key & resourceFlag) != 0) == named) found.push_back(e);
        }
        return found;
    }

    // The name of a named entry: a 16-bit length, then that many UTF-16 code units.
    bool nameIs(const ResourceEntry& e, const std::string& ascii) const {
        const std::uint64_t offset = e.key & ~resourceFlag;
        if (at<std::uint16_t>(offset) != ascii.size()) return false;
        for (std::size_t i = 0; i < ascii.size(); ++i)
            if (at<std::uint16_t>(offset + 2 + 2 * i) != static_cast<unsigned char>(ascii[i])) return false;
        return true;
    }

    // A table below this level: an entry at the type or id level must lead to one.
    std::uint64_t table(const ResourceEntry& e, const char* level) const {
        if ((e.target & resourceFlag) == 0) {
            image_.fail(std::string("a resource ") + level + " entry with data, not a table");
        }
        return e.target & ~resourceFlag;
    }

private:
    const PeImage& image_;
    PeDataDirectory directory_;
};

std::string ids(const std::vector<ResourceEntry>& entries) {
    std::string text;
    for (const ResourceEntry& e : entries) text += (text.empty() ? "" : ", ") + std::to_string(e.key);
    return text;
}

}  // namespace

PeResource readPeResource(const std::string& path, const std::string& typeName, std::uint32_t id,
                          std::uint32_t language) {
    const PeImage image(path);
    const std::string wanted = typeName + " resource (type \"" + typeName + "\", id " + std::to_string(id) +
                               ", language " + std::to_string(language) + ")";
    const auto absent = [&](const std::string& why) {
        return ModuleError(path + ": has no " + wanted + ": " + why +
                           "; is it a Quobrel effect module, linked with its resource file?");
    };
    const PeDataDirectory directory = image.directory(peResourceDirectory);
    if (directory.rva == 0) throw absent("it has no resources");
    const ResourceTree tree(image, directory);
    // Three levels and no more: a table that leads back up is read as the next level's,
    // so a loop in the tree cannot make the walk go round.
    const auto types = tree.entries(0, true);
    const auto type = std::find_if(types.begin(), types.end(), [&](const auto& e) { return tree.nameIs(e, typeName); });
    if (type == types.end()) throw absent("it has none of that type");
    const auto numbers = tree.entries(tree.table(*type, "type"), false);
    const auto number = std::find_if(numbers.begin(), numbers.end(), [&](const auto& e) { return e.key == id; });
    if (number == numbers.end()) {
        throw absent(numbers.empty() ? "that type has no ids" : "that type has ids " + ids(numbers) + " only");
    }
    const auto languages = tree.entries(tree.table(*number, "id"), false);
    const auto chosen =
        std::find_if(languages.begin(), languages.end(), [&](const auto& e) { return e.key == language; });
    if (chosen == languages.end()) {
        // The resource compiler's LANGUAGE statement takes the primary and the sub-language.
        char statement[40];
        std::snprintf(statement, sizeof statement, "LANGUAGE 0x%02X, 0x%02X", language & 0x3FF, language >> 10);
        const std::string why =
            languages.empty() ? "that id has no languages" : "that id has languages " + ids(languages) + " only";
        throw ModuleError(path + ": has no " + wanted + ": " + why + "; put " + statement +
                          " before the resource in the module's resource file");
    }
    if ((chosen->target & resourceFlag) != 0) image.fail("a resource language entry leads to a table, not data");
    const auto data = tree.at<ResourceData>(chosen->target);
    return {image.fileOffset(data.rva, data.size), image.copy(data.rva, data.size)};
}

std::vector<std::string> peExportedSymbols(const std::string& path) {
    const PeImage image(path);
    const PeDataDirectory directory = image.directory(peExportDirectory);
    if (directory.rva == 0) return {};
    if (directory.size < sizeof(ExportDirectory)) {
        image.fail("an export directory of " + peHex(directory.size) + " bytes, fewer than its header's " +
                   peHex(sizeof(ExportDirectory)));
    }
    const auto exports = image.at<ExportDirectory>(directory.rva);
    std::vector<std::string> names;
    if (exports.nameCount == 0) return names;
    // The whole table first, so that a wrong count fails at once rather than name by name.
    image.fileOffset(exports.namesRva, std::uint64_t{exports.nameCount} * 4);
    for (std::uint64_t i = 0; i < exports.nameCount; ++i) {
        names.push_back(image.name(image.at<std::uint32_t>(exports.namesRva + 4 * i)));
    }
    return names;
}

std::vector<std::string> peImportedLibraries(const std::string& path) {
    const PeImage image(path);
    const PeDataDirectory directory = image.directory(peImportDirectory);
    std::vector<std::string> libraries;
    if (directory.rva == 0) return libraries;
    // As the loader does, to the descriptor of zeros, not by the directory's size, which
    // GNU ld makes the whole import data's; each read lies in one section, so the walk
    // ends within the file.
    for (std::uint64_t at = directory.rva;; at += sizeof(ImportDescriptor)) {
        const auto d = image.at<ImportDescriptor>(at);
        if (d.lookupTableRva == 0 && d.timeDateStamp == 0 && d.forwarderChain == 0 && d.libraryNameRva == 0 &&
            d.addressTableRva == 0) {
            return libraries;
        }
        libraries.push_back(image.name(d.libraryNameRva));
    }
}

}  // namespace quobrel::emulator
