#pragma once

#include <cstring>
#include <string>
#include <type_traits>

namespace orvelle {

// Appends a value's own bytes to a cache key: cheaper than printing it, and two values differ in
// the key exactly when their bits do.
template <typename T>
void appendKeyBits(std::string& key, T value) {
    static_assert(std::is_trivially_copyable_v<T>, "a key holds plain values");
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    key.append(bytes, sizeof value);
}

}  // namespace orvelle
