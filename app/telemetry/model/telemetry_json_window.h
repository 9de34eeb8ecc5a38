#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

class WorkCancellation;

// Thrown by the windowed JSON reader for text that is not JSON; the caller names the fault with
// the reference decoder.
class MalformedTelemetryJson : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file read through one fixed window of bytes, refilled as the reader moves on: memory is the
// window, whatever the file's size. A regular file is read up to the size it had when opened, and
// one that shrinks meanwhile is a read error (FileSystemError), never a crash; it can be read
// again from a remembered offset. Anything else (a pipe) is read once, to its end.
class TelemetryFileWindow {
public:
    TelemetryFileWindow(const std::string& path, size_t windowBytes, const WorkCancellation* cancellation);
    ~TelemetryFileWindow();
    TelemetryFileWindow(const TelemetryFileWindow&) = delete;
    TelemetryFileWindow& operator=(const TelemetryFileWindow&) = delete;

    bool seekable() const { return seekable_; }
    // The offset in the file of the next byte.
    uint64_t offset() const { return windowStart_ + static_cast<uint64_t>(position_); }
    // Reading goes on from `offset` (a seekable file only).
    void seek(uint64_t offset);

    // The next byte, or -1 at the end.
    int peek() {
        if (position_ == filled_ && !fill()) {
            return -1;
        }
        return static_cast<unsigned char>(buffer_[position_]);
    }
    void advance() { ++position_; }
    int get() {
        const int byte = peek();
        if (byte >= 0) {
            ++position_;
        }
        return byte;
    }

    // The bytes buffered from the next one on (at least one unless at the end), to be consumed
    // with consume().
    const char* data() const { return buffer_.data() + position_; }
    size_t available() {
        if (position_ == filled_) {
            fill();
        }
        return filled_ - position_;
    }
    void consume(size_t count) { position_ += count; }
    // Whether a byte is buffered, and that byte (only when one is).
    bool buffered() const { return position_ < filled_; }
    char current() const { return buffer_[position_]; }

private:
    bool fill();

    std::string path_;
    int descriptor_ = -1;
    bool seekable_ = false;
    uint64_t size_ = 0;
    const WorkCancellation* cancellation_;
    std::vector<char> buffer_;
    uint64_t windowStart_ = 0;
    size_t position_ = 0;
    size_t filled_ = 0;
};

// A pull reader of JSON text over a TelemetryFileWindow that checks the grammar as strictly as
// the reference decoder (UTF-8 and escapes in strings, number syntax, a number beyond a double's
// range, nesting deeper than 1024) and throws MalformedTelemetryJson at the first fault.
class TelemetryJsonCursor {
public:
    enum class Kind { object, array, string, number, boolean, null, invalid };

    explicit TelemetryJsonCursor(TelemetryFileWindow& window) : window_(window) {}

    // The kind of the next value, from its first byte.
    Kind peekKind();

    // An object: beginObject, then nextKey until it gives false (the closing brace consumed).
    void beginObject();
    bool nextKey(std::string& key);
    // An array: beginArray, then nextElement until it gives false.
    void beginArray();
    bool nextElement();

    double readNumber();
    // The text of the number readNumber last read, valid until the cursor moves on.
    std::string_view numberText() const { return number_; }
    // A string's content unescaped into `out` (when given).
    void readString(std::string* out);
    bool readBoolean();
    void readNull();

    // Checks the next value whole and forgets it.
    void skipValue();
    // Passes over the next value by its brackets and strings only: for text already checked.
    void skipCheckedValue();

    // After the document: nothing but blanks.
    void expectEnd();

    void skipBlanks() {
        // Most tokens follow the one before without a blank.
        if (window_.buffered()) {
            const char byte = window_.current();
            if (byte != ' ' && byte != '\n' && byte != '\r' && byte != '\t') {
                return;
            }
        }
        skipBlanksSlowly();
    }
    [[noreturn]] static void malformed(const char* what);

private:
    void skipBlanksSlowly();
    void enter();
    void expect(char byte);
    void readLiteral(const char* rest);
    void scanNumber();
    uint32_t readHex4();

    TelemetryFileWindow& window_;
    std::vector<bool> first_;  // per open object or array: no member read yet
    std::string_view number_;
    std::string gathered_;
    std::string skippedKey_;
};

}  // namespace orvelle
