#pragma once

#include <cstddef>
#include <functional>

namespace orvelle {

// In-memory hashes of value records (never stored: see stable_hash.h for hashes kept across runs).
inline std::size_t hashCombine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// std::hash<double> gives -0.0 and 0.0 (which compare equal) the same hash.
template <typename... Values>
std::size_t hashValues(const Values&... values) {
    std::size_t seed = 0;
    ((seed = hashCombine(seed, std::hash<Values>{}(values))), ...);
    return seed;
}

}  // namespace orvelle
