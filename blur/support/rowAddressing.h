#pragma once
// Row addressing for the imaging primitives. Strides are in BYTES and may be any
// multiple of the element size; a stride is not a width: never step rows by width.

#include <cstddef>
#include <type_traits>

namespace quobrel::imaging {

// Address of element 0 of row `y` of a plane whose row 0 starts at `base`.
template <class T>
inline T* rowAt(T* base, int strideBytes, int y) {
    using Byte = std::conditional_t<std::is_const_v<T>, const std::byte, std::byte>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) +
                                static_cast<std::ptrdiff_t>(strideBytes) * y);
}

}  // namespace quobrel::imaging
