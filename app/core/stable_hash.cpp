/*
 * Computes FNV-1a by xoring in each byte before multiplying by the prime, with unsigned overflow
 * as the modulo.
 */
#include "core/stable_hash.h"

namespace orvelle {

uint32_t fnv1a32(std::string_view text) {
    uint32_t hash = 0x811c9dc5u;
    // Unsigned bytes matter: a signed char from 0x80 up would sign-extend and flip the hash's high
    // bits.
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x01000193u;
    }
    return hash;
}

uint64_t fnv1a64(std::string_view text) { return fnv1a64Continue(kFnv1a64Offset, text); }

uint64_t fnv1a64Continue(uint64_t hash, std::string_view bytes) {
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace orvelle
