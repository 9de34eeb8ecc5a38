/*
 * Feeds each kind of field as bytes into one running FNV-1a state, so the order of the calls is
 * part of the result.
 */
#include "core/value_hash.h"

#include <cstring>

namespace orvelle {

void ValueHash::addBytes(const void* bytes, std::size_t count) {
    hash_ = fnv1a64Continue(hash_, std::string_view(static_cast<const char*>(bytes), count));
}

void ValueHash::addInteger(int64_t number) {
    unsigned char bytes[8];
    // Shifting out the low byte first makes the bytes independent of the machine's byte order.
    for (int index = 0; index < 8; ++index) {
        bytes[index] = static_cast<unsigned char>(static_cast<uint64_t>(number) >> (8 * index));
    }
    addBytes(bytes, sizeof bytes);
}

void ValueHash::addDouble(double number) {
    // Equal doubles must hash alike: -0.0 == 0.0.
    if (number == 0.0) {
        number = 0.0;
    }
    uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    addInteger(static_cast<int64_t>(bits));
}

void ValueHash::addText(std::string_view text) {
    // The length goes first to keep neighbouring texts apart: "ab", "c" and "a", "bc" would
    // otherwise feed the same bytes.
    addInteger(static_cast<int64_t>(text.size()));
    addBytes(text.data(), text.size());
}

}  // namespace orvelle
