/*
 * Reduces a path to its file stem and tests it against two eight-character name shapes, both of
 * which yield the last four characters as the key.
 */
#include "project/model/recording_key.h"

#include "core/path_names.h"

namespace orvelle {

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// True for empty text as well, so callers check the length first.
bool allDigits(std::string_view text) {
    for (const char c : text) {
        if (!isAsciiDigit(c)) {
            return false;
        }
    }
    return true;
}

// Only `text` is folded, so `upper` must already be in capitals.
bool equalsIgnoringCase(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != upper[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> recordingKeyOfPath(std::string_view path) {
    const std::string stem = fileStemFromPath(path);
    const std::string_view name(stem);
    if (name.size() == 8 && equalsIgnoringCase(name.substr(0, 4), "GOPR") && allDigits(name.substr(4))) {
        return std::string(name.substr(4));
    }
    // For "GX010123" the six characters after "GX" are digits; skipping "01" as well leaves
    // "0123".
    if (name.size() == 8 && isAsciiLetter(name[0]) && isAsciiLetter(name[1]) && allDigits(name.substr(2))) {
        return std::string(name.substr(4));
    }
    return std::nullopt;
}

}  // namespace orvelle
