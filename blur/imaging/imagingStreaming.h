#pragma once
// A row copy for planes that a later phase reads, not this one: streaming stores send the
// row to memory without first reading its lines into the cache, which a plane far larger
// than the caches would only evict again. SSE2, so on every x86-64 processor.

#include <cstddef>

namespace quobrel::imaging {

// Copies `floats` floats (a multiple of 4) from `source` to `out`, which must start on 16
// bytes, with streaming stores, and fences them: once it returns they are visible to a
// thread past the caller's next barrier, like ordinary stores.
void copyRowStreaming(float* out, const float* source, std::size_t floats);

}  // namespace quobrel::imaging
