#pragma once

#include <cstdint>
#include <string_view>

namespace orvelle {

// FNV-1a over the bytes of `text` (UTF-8). Stable across runs and machines, unlike qHash,
// which is seeded per process; use these wherever a hash is stored or compared across runs.
uint32_t fnv1a32(std::string_view text);
uint64_t fnv1a64(std::string_view text);

// 64-bit FNV-1a fed in pieces: fnv1a64Continue(fnv1a64(a), b) == fnv1a64(a + b).
inline constexpr uint64_t kFnv1a64Offset = 0xcbf29ce484222325ull;
uint64_t fnv1a64Continue(uint64_t hash, std::string_view bytes);

}  // namespace orvelle
