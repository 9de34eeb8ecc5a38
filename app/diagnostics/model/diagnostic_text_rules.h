#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace orvelle::diagnostic_text {

// Small anchored matchers for the texts reports may carry. Each rule is one character class with
// a length range, which a regex engine would only make slower on the capture path.

// Function objects rather than functions, so that a rule handed to isRun is inlined there instead
// of being called through a pointer for every character.
inline constexpr auto isDecimalDigit = [](char c) { return c >= '0' && c <= '9'; };
inline constexpr auto isHexDigit = [](char c) {
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
};
inline constexpr auto isLowerHexDigit = [](char c) { return isDecimalDigit(c) || (c >= 'a' && c <= 'f'); };
inline constexpr auto isAsciiAlphanumeric = [](char c) {
    return isDecimalDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
};

// `text` is `minCount` to `maxCount` characters, each allowed by `allowed`.
template <typename Predicate>
bool isRun(std::string_view text, std::size_t minCount, std::size_t maxCount, Predicate allowed) {
    return text.size() >= minCount && text.size() <= maxCount && std::all_of(text.begin(), text.end(), allowed);
}

// ^[0-9]{min,max}$
inline bool isDigits(std::string_view text, std::size_t minCount, std::size_t maxCount) {
    return isRun(text, minCount, maxCount, isDecimalDigit);
}

// ^-?[0-9]{1,10}$
inline bool isSignedDecimal(std::string_view text) {
    if (text.starts_with('-')) {
        text.remove_prefix(1);
    }
    return isDigits(text, 1, 10);
}

}  // namespace orvelle::diagnostic_text
