#pragma once

#include <string>

namespace orvelle {

// Appends the UTF-8 bytes of one code point (at most U+10FFFF, no surrogate) to `out`.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace orvelle
