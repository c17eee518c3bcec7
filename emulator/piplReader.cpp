/*
 * Parses a module's PiPL into properties and answers typed questions about them. readPipl fetches
 * the resource and hands its bytes to parsePipl, which walks them once, front to back, with a
 * Reader that checks the remaining length before it moves. The Pipl accessors then look a property
 * up by key and interpret its raw data on demand, so a wrong size or form shows only when that
 * property is asked for.
 */
#include "piplReader.h"

#include <algorithm>
#include <cstring>

#include "moduleError.h"
#include "moduleFile.h"

namespace quobrel::emulator {

namespace {

class Reader {
public:
    // Keeps a reference, so the vector must outlive the reader and stay unmoved while it is in
    // use.
    explicit Reader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    std::uint32_t u16() { return take(2); }
    std::uint32_t u32() { return take(4); }
    // A four-character code: the little-endian value of the code, so its characters
    // lie in reverse order.
    std::string code() {
        // The bytes 'M' 'I' 'B' '8' make 0x3842494D, which read from the top byte down gives
        // "8BIM".
        const std::uint32_t v = u32();
        return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                static_cast<char>(v & 0xFF)};
    }
    std::vector<unsigned char> bytes(std::size_t n) {
        need(n);
        std::vector<unsigned char> out(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                                       bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return out;
    }
    void skip(std::size_t n) {
        need(n);
        at_ += n;
    }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    std::uint32_t take(int n) {
        need(n);
        std::uint32_t v = 0;
        // Assembled lowest byte first, whatever the machine's own order: 10 02 gives 0x0210.
        for (int i = 0; i < n; ++i) v |= std::uint32_t{bytes_[at_ + i]} << (8 * i);
        at_ += n;
        return v;
    }
    void need(std::size_t n) const {
        // at_ moves only after this check, so it never passes the size and the subtraction cannot
        // wrap.
        if (bytes_.size() - at_ < n) throw ModuleError("PiPL: truncated at byte " + std::to_string(at_));
    }
    const std::vector<unsigned char>& bytes_;
    std::size_t at_ = 0;
};

}  // namespace

const PiplProperty& Pipl::property(const std::string& key) const {
    // The first match wins when a key occurs twice, and the vendor is not compared.
    for (const PiplProperty& p : properties)
        if (p.key == key) return p;
    throw ModuleError("PiPL: no '" + key + "' property");
}

std::uint32_t Pipl::number(const std::string& key) const {
    const PiplProperty& p = property(key);
    if (p.data.size() < 4) throw ModuleError("PiPL: '" + key + "' holds fewer than 4 bytes");
    // Uses the first four bytes and ignores more. Widening to unsigned before the shift keeps a
    // top byte of 0x80 or above out of the sign bit of an int.
    return std::uint32_t{p.data[0]} | std::uint32_t{p.data[1]} << 8 | std::uint32_t{p.data[2]} << 16 |
           std::uint32_t{p.data[3]} << 24;
}

std::string Pipl::code(const std::string& key) const {
    const std::uint32_t v = number(key);
    return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
            static_cast<char>(v & 0xFF)};
}

std::string Pipl::text(const std::string& key) const {
    const PiplProperty& p = property(key);
    // The first byte counts the characters after it, so 03 'a' 'b' 'c' needs 4 bytes; data longer
    // than that is accepted and the rest ignored.
    if (p.data.empty() || p.data[0] + 1u > p.data.size()) throw ModuleError("PiPL: '" + key + "' is no length-prefixed string");
    return std::string(p.data.begin() + 1, p.data.begin() + 1 + p.data[0]);
}

std::string Pipl::nulTerminated(const std::string& key) const {
    const PiplProperty& p = property(key);
    const auto end = std::find(p.data.begin(), p.data.end(), 0);
    if (end == p.data.end()) throw ModuleError("PiPL: '" + key + "' is not NUL-terminated");
    return std::string(p.data.begin(), end);
}

Pipl parsePipl(std::vector<unsigned char> bytes) {
    Pipl pipl;
    Reader r(bytes);
    const std::uint32_t version = r.u16();
    r.u32();
    if (version != 1) throw ModuleError("PiPL: version " + std::to_string(version) + ", a host reads version 1");
    const std::uint32_t count = r.u32();
    // The count is not trusted for an allocation: a property takes at least 16 bytes, so one too
    // large ends in the truncation error.
    for (std::uint32_t i = 0; i < count; ++i) {
        PiplProperty p;
        p.vendor = r.code();
        p.key = r.code();
        p.id = r.u32();
        p.length = r.u32();
        p.data = r.bytes(p.length);
        // Data is padded to a multiple of 4 outside the length field: length 5 skips 3 bytes,
        // length 8 none.
        r.skip((4 - p.length % 4) % 4);
        pipl.properties.push_back(std::move(p));
    }
    if (!r.atEnd()) throw ModuleError("PiPL: bytes after the last of its " + std::to_string(count) + " properties");
    // Moved only now, as the reader above still refers to these bytes until atEnd has been asked.
    pipl.bytes = std::move(bytes);
    return pipl;
}

Pipl readPipl(const std::string& modulePath) {
    ModuleResource resource = readPiplResource(modulePath);
    Pipl pipl;
    try {
        pipl = parsePipl(std::move(resource.bytes));
    } catch (const ModuleError& e) {
        // The parser does not know the file, so its messages get the path here.
        throw ModuleError(modulePath + ": " + e.what());
    }
    // Set after parsing, because the assignment above replaces the whole Pipl.
    pipl.fileOffset = resource.fileOffset;
    return pipl;
}

}  // namespace quobrel::emulator
