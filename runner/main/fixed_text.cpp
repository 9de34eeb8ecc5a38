/*
 * Builds text piece by piece in a fixed buffer, with every append ending in the string_view
 * overload, which alone checks the space and copies. Numbers are worked out lowest digit first in
 * a local array and appended in reverse. A piece can be cut short part-way, so callers check
 * overflowed() before using the text.
 */
#include "main/fixed_text.h"

namespace orvelle::runner {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

}  // namespace

void FixedText::append(std::string_view text) {
    // Subtracting cannot wrap because size_ never exceeds capacity_.
    if (overflowed_ || text.size() > capacity_ - size_) {
        overflowed_ = true;
        return;
    }
    for (const char character : text) {
        buffer_[size_++] = character;
    }
}

void FixedText::append(char character) {
    append(std::string_view(&character, 1));
}

void FixedText::appendDecimal(uint64_t value) {
    // The largest 64-bit value has 20 decimal digits.
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        append(digits[--count]);
    }
}

void FixedText::appendHex(uint64_t value, int minimumDigits) {
    char digits[16];
    int count = 0;
    do {
        digits[count++] = hexDigits[value & 0xf];
        value >>= 4;
    } while (value != 0);
    for (int padding = count; padding < minimumDigits; ++padding) {
        append('0');
    }
    while (count > 0) {
        append(digits[--count]);
    }
}

void FixedText::appendJsonString(std::string_view text) {
    append('"');
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            append('\\');
            append(character);
        } else if (byte < 0x20) {
            append("\\u00");
            appendHex(byte, 2);
        } else {
            append(character);
        }
    }
    append('"');
}

}  // namespace orvelle::runner
