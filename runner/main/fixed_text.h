#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvelle::runner {

// Text assembled in a buffer the caller owns, without allocating: usable inside a signal handler.
// Once something does not fit the text is marked overflowed and takes nothing more, so a caller
// never writes out a truncated document.
class FixedText {
public:
    FixedText(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    void append(std::string_view text);
    void append(char character);
    void appendDecimal(uint64_t value);
    // Lowercase hexadecimal, padded with zeros to at least `minimumDigits`.
    void appendHex(uint64_t value, int minimumDigits = 1);
    // `text` (UTF-8) as a quoted JSON string.
    void appendJsonString(std::string_view text);

    const char* data() const { return buffer_; }
    size_t size() const { return size_; }
    bool overflowed() const { return overflowed_; }

private:
    char* buffer_;
    size_t capacity_;
    size_t size_ = 0;
    bool overflowed_ = false;
};

}  // namespace orvelle::runner
