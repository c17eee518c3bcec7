#pragma once
// The plug-in property list (PiPL) the hosts read to find the effect, built at compile
// time from the effect's description.
//
// Binary form: 16-bit 1, 32-bit 0, 32-bit property count, then each property as vendor
// code, key, 32-bit id 0, 32-bit length and data padded with zeros to a multiple of 4
// bytes. Integers are little-endian; a four-character code is stored as the 32-bit value
// of the code, so its characters appear in reverse order. Strings are length-prefixed
// (a count byte, then the characters), except the entry point name, which ends in NUL;
// their length field counts the padding. The 16-bit info flags keep the length 2 and are
// padded like the rest.

#include <array>
#include <cstddef>

#include "effectDescription.h"
#include "hostIds.h"

namespace quobrel::host {

namespace piplDetail {

constexpr std::size_t textLength(const char* s) {
    std::size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

constexpr std::size_t paddedTo4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Writes through `Sink::byte`; the same code counts the bytes and fills them.
template <class Sink>
class PiplWriter {
public:
    explicit constexpr PiplWriter(Sink& sink) : sink_(sink) {}

    constexpr void u16(A_u_long v) {
        sink_.byte(v & 0xFF);
        sink_.byte((v >> 8) & 0xFF);
    }
    constexpr void u32(A_u_long v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    constexpr void code(const char (&c)[5]) { u32(static_cast<A_u_long>(fourCharCode(c))); }

    constexpr void codeProperty(const char (&key)[5], const char (&value)[5]) {
        header(key, 4);
        code(value);
    }
    constexpr void longProperty(const char (&key)[5], A_u_long value) {
        header(key, 4);
        u32(value);
    }
    constexpr void shortPairProperty(const char (&key)[5], A_u_long first, A_u_long second) {
        header(key, 4);
        u16(first);
        u16(second);
    }
    constexpr void shortProperty(const char (&key)[5], A_u_long value) {
        header(key, 2);
        u16(value);
        zeros(2);
    }
    constexpr void lengthPrefixedProperty(const char (&key)[5], const char* text) {
        const std::size_t n = textLength(text);
        const std::size_t padded = paddedTo4(1 + n);
        header(key, static_cast<A_u_long>(padded));
        sink_.byte(static_cast<unsigned char>(n));
        for (std::size_t i = 0; i < n; ++i) sink_.byte(static_cast<unsigned char>(text[i]));
        zeros(padded - 1 - n);
    }
    constexpr void nulTerminatedProperty(const char (&key)[5], const char* text) {
        const std::size_t n = textLength(text) + 1;
        const std::size_t padded = paddedTo4(n);
        header(key, static_cast<A_u_long>(padded));
        for (std::size_t i = 0; i < n; ++i) sink_.byte(static_cast<unsigned char>(text[i]));
        zeros(padded - n);
    }

private:
    constexpr void header(const char (&key)[5], A_u_long length) {
        code("8BIM");
        code(key);
        u32(0);
        u32(length);
    }
    constexpr void zeros(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) sink_.byte(0);
    }
    Sink& sink_;
};

template <class Sink>
constexpr void writePipl(Sink& sink, const EffectDescription& d) {
    PiplWriter<Sink> w(sink);
    w.u16(1);
    w.u32(0);
    w.u32(12);
    w.codeProperty("kind", "eFKT");
    w.lengthPrefixedProperty("name", d.name);
    w.lengthPrefixedProperty("catg", d.category);
    w.nulTerminatedProperty("8664", d.entryPoint);
    w.shortPairProperty("ePVR", d.piplMajor, d.piplMinor);
    w.shortPairProperty("eSVR", d.specMajor, d.specMinor);
    w.longProperty("eVER", effectVersion(d));
    w.shortProperty("eINF", 0);
    w.longProperty("eGLO", static_cast<A_u_long>(d.outFlags));
    w.longProperty("eGL2", static_cast<A_u_long>(d.outFlags2));
    w.lengthPrefixedProperty("eMNA", d.matchName);
    w.longProperty("aeFL", 0);
}

struct ByteCounter {
    std::size_t size = 0;
    constexpr void byte(unsigned char) { ++size; }
};

template <std::size_t N>
struct ByteArray {
    std::array<unsigned char, N> bytes{};
    std::size_t size = 0;
    constexpr void byte(unsigned char b) { bytes[size++] = b; }
};

constexpr std::size_t piplSize(const EffectDescription& d) {
    ByteCounter counter;
    writePipl(counter, d);
    return counter.size;
}

}  // namespace piplDetail

inline constexpr std::size_t piplSize = piplDetail::piplSize(quobrelEffect);

constexpr std::array<unsigned char, piplSize> buildPipl() {
    piplDetail::ByteArray<piplSize> out;
    piplDetail::writePipl(out, quobrelEffect);
    return out.bytes;
}

}  // namespace quobrel::host
