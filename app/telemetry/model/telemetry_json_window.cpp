/*
 * Reads a file through one refillable byte buffer and pulls JSON tokens out of it, checking the
 * grammar as it goes. The window half keeps a file offset and a position in the buffer, and
 * refills from the file once every buffered byte is consumed. The cursor half takes bytes from the
 * window by peeking, getting or consuming whole runs, and keeps one flag per open object or array
 * to know whether a comma is due. A caller opens a container, asks for each key or element, and
 * reads or skips that value before asking again. A refill overwrites the buffer, so pointers into
 * it last only until the next one.
 */
#include "telemetry/model/telemetry_json_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/file_system_error.h"
#include "core/utf8_append.h"
#include "util/model/work_cancellation.h"

namespace orvelle {

// ---------------------------------------------------------------------------------------------
// The window

TelemetryFileWindow::TelemetryFileWindow(const std::string& path, size_t windowBytes,
                                         const WorkCancellation* cancellation)
    : path_(path), cancellation_(cancellation), buffer_(std::max<size_t>(windowBytes, 1)) {
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) {
        throw FileSystemError::fromErrno("Cannot open telemetry file", path, errno);
    }
    // The destructor does not run when a constructor throws, so a failure from here on has to
    // close the descriptor itself. The error number is saved first because close may change it.
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) {
        const int error = errno;
        ::close(descriptor_);
        throw FileSystemError::fromErrno("Cannot read telemetry file", path, error);
    }
    // The size is fixed here, so bytes appended to the file later are not read. For anything but a
    // regular file it stays 0 and fill() does not look at it.
    seekable_ = S_ISREG(status.st_mode);
    size_ = seekable_ ? static_cast<uint64_t>(status.st_size) : 0;
}

TelemetryFileWindow::~TelemetryFileWindow() {
    ::close(descriptor_);
}

// Touches no file: it drops the buffered bytes, and the next peek() or available() fills from
// `offset`. Dropping them even when `offset` is already buffered matters to readRun, which seeks
// to the current offset to get as much as possible of a run into one window. A cursor's record of
// open objects and arrays is not changed by it.
void TelemetryFileWindow::seek(uint64_t offset) {
    windowStart_ = offset;
    position_ = 0;
    filled_ = 0;
}

// Called once every buffered byte is consumed; gives false at the end. Moving the start on by the
// old fill while the position returns to 0 keeps offset() the same: start 0 with 4096 of 4096
// consumed becomes start 4096, position 0. At the end nothing is filled, so asking again moves
// nothing.
bool TelemetryFileWindow::fill() {
    // Checked once per refill rather than per byte, so a long read can be cancelled between
    // windows at little cost.
    if (cancellation_ != nullptr) {
        cancellation_->throwIfCancelled();
    }
    windowStart_ += filled_;
    position_ = 0;
    filled_ = 0;
    if (seekable_) {
        if (windowStart_ >= size_) {
            return false;
        }
        // The minimum is taken in 64 bits before narrowing, so what is left of a large file is not
        // truncated where size_t is smaller.
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), size_ - windowStart_));
        // pread may give fewer bytes than asked, so it is repeated until the window is full; a
        // window is then short only at the end of the file. It takes its offset explicitly, which
        // is why seek() needs no call to the system.
        while (filled_ < wanted) {
            const ssize_t count = ::pread(descriptor_, buffer_.data() + filled_, wanted - filled_,
                                          static_cast<off_t>(windowStart_ + filled_));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                throw FileSystemError::fromErrno("Cannot read telemetry file", path_, errno);
            }
            if (count == 0) {
                // Another process cut the file short while it was read.
                throw FileSystemError("Cannot read telemetry file: it shrank while it was read", path_);
            }
            filled_ += static_cast<size_t>(count);
        }
        return true;
    }
    // A pipe gives what it has at the moment, and one successful read is enough: waiting for a
    // full buffer could stall on a slow writer.
    while (true) {
        const ssize_t count = ::read(descriptor_, buffer_.data(), buffer_.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw FileSystemError::fromErrno("Cannot read telemetry file", path_, errno);
        }
        // The buffer holds at least one byte, so a count of 0 means the end and not an empty
        // request.
        filled_ = static_cast<size_t>(count);
        return count > 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The cursor

namespace {

// Also bounds the recursion of skipValue, which goes one call deeper for each open object or
// array.
constexpr size_t kMaxJsonDepth = 1024;

// The same four bytes as the quick test in skipBlanks; the two must agree, or a blank known only
// here would be taken there for the start of a token.
bool isJsonBlank(char byte) {
    return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t';
}

// Takes an int so that the -1 that stands for the end can be passed and is no digit.
bool isDigit(int byte) {
    return byte >= '0' && byte <= '9';
}

}  // namespace

void TelemetryJsonCursor::malformed(const char* what) {
    throw MalformedTelemetryJson(what);
}

// Reached from skipBlanks when the next byte is a blank or nothing is buffered. It loops because
// blanks may run on into the next window. The end of the text is no fault here: the caller's next
// peek() gives -1 and is judged there.
void TelemetryJsonCursor::skipBlanksSlowly() {
    while (true) {
        const size_t available = window_.available();
        if (available == 0) {
            return;
        }
        const char* data = window_.data();
        size_t index = 0;
        while (index < available && isJsonBlank(data[index])) {
            ++index;
        }
        window_.consume(index);
        if (index < available) {
            return;
        }
    }
}

// Judges by the first byte alone and leaves it unread, so `nope` counts as null until readNull
// refuses it. The end of the text gives Kind::invalid.
TelemetryJsonCursor::Kind TelemetryJsonCursor::peekKind() {
    skipBlanks();
    const int byte = window_.peek();
    switch (byte) {
        case '{':
            return Kind::object;
        case '[':
            return Kind::array;
        case '"':
            return Kind::string;
        case 't':
        case 'f':
            return Kind::boolean;
        case 'n':
            return Kind::null;
        default:
            return byte == '-' || isDigit(byte) ? Kind::number : Kind::invalid;
    }
}

void TelemetryJsonCursor::expect(char byte) {
    // get() gives 0 to 255, or -1 at the end, so the cast is needed for a match, and the end of
    // the text matches no expected byte.
    if (window_.get() != static_cast<unsigned char>(byte)) {
        malformed("unexpected character");
    }
}

// The test comes before the push, so 1024 levels may be open and opening one more is refused.
// nextKey and nextElement pop the level when they consume its closing bracket.
void TelemetryJsonCursor::enter() {
    if (first_.size() >= kMaxJsonDepth) {
        malformed("nesting too deep");
    }
    first_.push_back(true);
}

void TelemetryJsonCursor::beginObject() {
    skipBlanks();
    expect('{');
    enter();
}

void TelemetryJsonCursor::beginArray() {
    skipBlanks();
    expect('[');
    enter();
}

// Needs an object opened by beginObject, and the value of the key before already read or skipped.
// On true the ':' is consumed and the cursor stands before the value.
bool TelemetryJsonCursor::nextKey(std::string& key) {
    skipBlanks();
    int byte = window_.peek();
    if (byte == '}') {
        window_.advance();
        first_.pop_back();
        return false;
    }
    // A first key has no comma before it and later ones must have one. The brace was tested before
    // the comma, so in `{"a":1,}` the byte after the comma is '}', which is not a quote and is
    // refused.
    if (first_.back()) {
        first_.back() = false;
    } else {
        if (byte != ',') {
            malformed("expected ',' or '}'");
        }
        window_.advance();
        skipBlanks();
        byte = window_.peek();
    }
    if (byte != '"') {
        malformed("expected a key");
    }
    readString(&key);
    skipBlanks();
    expect(':');
    return true;
}

// Reads no part of the element: after true the caller must read or skip it. In `[1,]` the comma
// gives true, and the fault shows when the caller's read meets ']' instead of a value.
bool TelemetryJsonCursor::nextElement() {
    skipBlanks();
    const int byte = window_.peek();
    if (byte == ']') {
        window_.advance();
        first_.pop_back();
        return false;
    }
    if (first_.back()) {
        first_.back() = false;
        return true;
    }
    if (byte != ',') {
        malformed("expected ',' or ']'");
    }
    window_.advance();
    return true;
}

namespace {

// Wider than the grammar, as it would take `1-2` or `+.e`: it only decides which bytes to gather,
// and scanJsonNumber judges them.
bool isNumberByte(int byte) {
    return isDigit(byte) || byte == '-' || byte == '+' || byte == '.' || byte == 'e' || byte == 'E';
}

// Checks the JSON number at [p, end): where it ends, or null when it reaches `end` and `complete`
// is false (the text may go on in the next window). `mayOverflow` tells whether its leading
// digit's decimal exponent reaches 308, so that only then a double might not hold it.
const char* scanJsonNumber(const char* p, const char* end, bool complete, bool& mayOverflow) {
    // Gives -1 past the end, so the tests below need no bounds check of their own.
    const auto at = [&](const char* q) { return q < end ? static_cast<unsigned char>(*q) : -1; };
    // Reaching the end of an incomplete text is no fault, since the next window may hold more of
    // the number. It is asked before each rule that could otherwise refuse a number merely cut
    // short, such as `1.` or `2e`.
    const auto ranOut = [&](const char* q) { return q >= end && !complete; };
    long leadExponent = 0;
    bool nonZero = false;
    if (at(p) == '-') {
        ++p;
    }
    if (ranOut(p)) {
        return nullptr;
    }
    // A leading zero stands alone: for `01` the scan stops after the 0, and the 1 left over is
    // refused by whoever looks at what follows.
    if (at(p) == '0') {
        ++p;
    } else if (isDigit(at(p))) {
        const char* first = p;
        while (isDigit(at(p))) {
            ++p;
        }
        nonZero = true;
        // The power of ten of the first digit: 123 has three digits, which gives 2.
        leadExponent = static_cast<long>(p - first) - 1;
    } else {
        TelemetryJsonCursor::malformed("invalid number");
    }
    if (ranOut(p)) {
        return nullptr;
    }
    if (at(p) == '.') {
        ++p;
        if (ranOut(p)) {
            return nullptr;
        }
        if (!isDigit(at(p))) {
            TelemetryJsonCursor::malformed("invalid number");
        }
        const char* first = p;
        while (isDigit(at(p))) {
            if (!nonZero && *p != '0') {
                nonZero = true;
                // Counted from the first digit that is not zero: in 0.05 the 5 has index 1 after
                // the point, which gives -2.
                leadExponent = -static_cast<long>(p - first) - 1;
            }
            ++p;
        }
        if (ranOut(p)) {
            return nullptr;
        }
    }
    if (at(p) == 'e' || at(p) == 'E') {
        ++p;
        if (ranOut(p)) {
            return nullptr;
        }
        bool negative = false;
        if (at(p) == '+' || at(p) == '-') {
            negative = *p == '-';
            ++p;
            if (ranOut(p)) {
                return nullptr;
            }
        }
        if (!isDigit(at(p))) {
            TelemetryJsonCursor::malformed("invalid number");
        }
        long exponent = 0;
        while (isDigit(at(p))) {
            // The cap keeps the sum from overflowing a long however many digits the exponent has.
            exponent = std::min<long>(exponent * 10 + (*p - '0'), 1000000);
            ++p;
        }
        if (ranOut(p)) {
            return nullptr;
        }
        leadExponent += negative ? -exponent : exponent;
    }
    // The largest double is about 1.8e308, so a lead exponent below 308 fits without converting.
    // 0.05e310 gives -2 + 310 = 308 and must be converted to find out; 0e999 is zero whatever its
    // exponent.
    mayOverflow = nonZero && leadExponent >= 308;
    return p;
}

// A number's text to a double; false when no double holds it (an underflow reads as the nearest
// double, as the reference decoder reads it).
bool jsonNumberValue(std::string_view text, double& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc()) {
        return true;
    }
    // from_chars reports too large and too small alike as out of range, and strtod tells them
    // apart: 1e400 becomes infinity and is refused, 1e-400 becomes 0 and is accepted. The copy
    // gives strtod the terminating null that the view lacks.
    value = std::strtod(std::string(text).c_str(), nullptr);
    return std::isfinite(value);
}

}  // namespace

// Leaves the checked text in number_, for readNumber and numberText. The view points into the
// window's buffer or into gathered_, so it lasts only until a refill or the next number.
void TelemetryJsonCursor::scanNumber() {
    skipBlanks();
    bool mayOverflow = false;
    // Straight from the window when the number ends inside it; else gathered byte by byte.
    const size_t available = window_.available();
    // Taken after available(), which may have refilled the buffer.
    const char* start = window_.data();
    const char* end = available > 0 ? scanJsonNumber(start, start + available, false, mayOverflow) : nullptr;
    if (end != nullptr) {
        number_ = std::string_view(start, static_cast<size_t>(end - start));
        window_.consume(static_cast<size_t>(end - start));
    } else {
        // Nothing has been consumed yet, so the number is read again from its first byte. With
        // `12` at the end of one window and `3,` at the start of the next, the scan ran out, and
        // this gathers `123`. A number that ends exactly with the document comes here too.
        gathered_.clear();
        while (isNumberByte(window_.peek())) {
            gathered_.push_back(static_cast<char>(window_.get()));
        }
        const char* first = gathered_.data();
        // The gathered text is all there is, so the scan must use it up: `1-2` stops at the minus
        // and is refused.
        if (scanJsonNumber(first, first + gathered_.size(), true, mayOverflow) != first + gathered_.size()) {
            malformed("invalid number");
        }
        number_ = gathered_;
    }
    double value = 0.0;
    // Skipped numbers pass here as well, so one beyond a double is refused even when nobody wants
    // its value; the flag spares the others a conversion.
    if (mayOverflow && !jsonNumberValue(number_, value)) {
        malformed("number out of range");
    }
}

double TelemetryJsonCursor::readNumber() {
    scanNumber();
    double value = 0.0;
    if (!jsonNumberValue(number_, value)) {
        malformed("number out of range");
    }
    return value;
}

// Shifts in four bits per digit, so `00e9` gives 0xE9. Exactly four digits are taken, and the end
// of the text (-1) falls into the refusing branch.
uint32_t TelemetryJsonCursor::readHex4() {
    uint32_t code = 0;
    for (int index = 0; index < 4; ++index) {
        const int byte = window_.get();
        code <<= 4;
        if (byte >= '0' && byte <= '9') {
            code |= static_cast<uint32_t>(byte - '0');
        } else if (byte >= 'a' && byte <= 'f') {
            code |= static_cast<uint32_t>(byte - 'a' + 10);
        } else if (byte >= 'A' && byte <= 'F') {
            code |= static_cast<uint32_t>(byte - 'A' + 10);
        } else {
            malformed("invalid \\u escape");
        }
    }
    return code;
}

// With a null `out` it makes the same checks but stores nothing, which is how skipValue passes
// strings. Otherwise `out` is cleared first and grows piece by piece, so after a fault it may hold
// part of the string.
void TelemetryJsonCursor::readString(std::string* out) {
    skipBlanks();
    expect('"');
    if (out != nullptr) {
        out->clear();
    }
    while (true) {
        // Plain ASCII runs straight from the window.
        const size_t available = window_.available();
        if (available == 0) {
            malformed("unterminated string");
        }
        const char* data = window_.data();
        size_t run = 0;
        while (run < available) {
            const auto byte = static_cast<unsigned char>(data[run]);
            if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) {
                break;
            }
            ++run;
        }
        if (out != nullptr) {
            out->append(data, run);
        }
        window_.consume(run);
        // The run reached the end of the window without meeting a special byte, so the string goes
        // on in the next one.
        if (run == available) {
            continue;
        }
        const int byte = window_.get();
        if (byte == '"') {
            return;
        }
        if (byte < 0x20) {
            malformed("control character in a string");
        }
        if (byte == '\\') {
            const int escape = window_.get();
            char plain = 0;
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    plain = static_cast<char>(escape);
                    break;
                case 'b':
                    plain = '\b';
                    break;
                case 'f':
                    plain = '\f';
                    break;
                case 'n':
                    plain = '\n';
                    break;
                case 'r':
                    plain = '\r';
                    break;
                case 't':
                    plain = '\t';
                    break;
                case 'u': {
                    uint32_t code = readHex4();
                    // A low half is refused here because a valid one is consumed together with its
                    // high half below.
                    if (code >= 0xDC00 && code <= 0xDFFF) {
                        malformed("lone low surrogate");
                    }
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        // Evaluated left to right, so the two calls take the backslash and then
                        // the 'u'.
                        if (window_.get() != '\\' || window_.get() != 'u') {
                            malformed("high surrogate without its low half");
                        }
                        const uint32_t low = readHex4();
                        if (low < 0xDC00 || low > 0xDFFF) {
                            malformed("high surrogate without its low half");
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    if (out != nullptr) {
                        appendUtf8(*out, static_cast<char32_t>(code));
                    }
                    continue;
                }
                default:
                    malformed("invalid escape");
            }
            if (out != nullptr) {
                out->push_back(plain);
            }
            continue;
        }
        // A UTF-8 sequence: its lead byte fixes its length and the range of its second byte.
        int continuation = 0;
        // The narrowed ranges below shut out forms that UTF-8 forbids: after E0 and F0 longer
        // encodings than needed, after ED the surrogates, after F4 anything beyond U+10FFFF. So ED
        // A0 80, which would be U+D800, fails at its second byte.
        int low = 0x80;
        int high = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF) {
            continuation = 1;
        } else if (byte == 0xE0) {
            continuation = 2;
            low = 0xA0;
        } else if ((byte >= 0xE1 && byte <= 0xEC) || byte == 0xEE || byte == 0xEF) {
            continuation = 2;
        } else if (byte == 0xED) {
            continuation = 2;
            high = 0x9F;
        } else if (byte == 0xF0) {
            continuation = 3;
            low = 0x90;
        } else if (byte >= 0xF1 && byte <= 0xF3) {
            continuation = 3;
        } else if (byte == 0xF4) {
            continuation = 3;
            high = 0x8F;
        } else {
            malformed("invalid UTF-8");
        }
        if (out != nullptr) {
            out->push_back(static_cast<char>(byte));
        }
        for (int index = 0; index < continuation; ++index) {
            const int next = window_.get();
            // The end of the text is -1, below `low`, so a sequence cut short is refused as well.
            if (next < low || next > high) {
                malformed("invalid UTF-8");
            }
            // Only the second byte has a special range; the later ones take the full 80 to BF.
            low = 0x80;
            high = 0xBF;
            if (out != nullptr) {
                out->push_back(static_cast<char>(next));
            }
        }
    }
}

// Does not look past the last letter: in `nullx` the x is left for the next call, which finds
// neither a comma nor a closing bracket there.
void TelemetryJsonCursor::readLiteral(const char* text) {
    for (const char* at = text; *at != '\0'; ++at) {
        if (window_.get() != static_cast<unsigned char>(*at)) {
            malformed("invalid literal");
        }
    }
}

bool TelemetryJsonCursor::readBoolean() {
    skipBlanks();
    if (window_.peek() == 't') {
        readLiteral("true");
        return true;
    }
    // Whatever does not start with 't' is checked as `false`, so another kind of value fails at
    // its first byte.
    readLiteral("false");
    return false;
}

void TelemetryJsonCursor::readNull() {
    skipBlanks();
    readLiteral("null");
}

void TelemetryJsonCursor::skipValue() {
    switch (peekKind()) {
        case Kind::object:
            beginObject();
            // Every level of the recursion shares skippedKey_: no level looks at the key, and
            // reusing the string spares an allocation per key.
            while (nextKey(skippedKey_)) {
                skipValue();
            }
            break;
        case Kind::array:
            beginArray();
            while (nextElement()) {
                skipValue();
            }
            break;
        case Kind::string:
            readString(nullptr);
            break;
        case Kind::number:
            scanNumber();
            break;
        case Kind::boolean:
            readBoolean();
            break;
        case Kind::null:
            readNull();
            break;
        case Kind::invalid:
            malformed("expected a value");
    }
}

// Checks no grammar and leaves first_ alone, counting brackets in a local depth instead. In
// `{"a":"}"}` the brace inside the string is passed over, and the last one brings the depth back
// to 0.
void TelemetryJsonCursor::skipCheckedValue() {
    skipBlanks();
    const int first = window_.peek();
    if (first != '{' && first != '[' && first != '"') {
        // A scalar ends at the next delimiter.
        while (true) {
            const int byte = window_.peek();
            // The delimiter stays unread, for nextKey or nextElement to take.
            if (byte < 0 || byte == ',' || byte == ']' || byte == '}' || isJsonBlank(static_cast<char>(byte))) {
                return;
            }
            window_.advance();
        }
    }
    // Only quotes, backslashes and brackets matter; the bytes between are passed by a table.
    static const auto structural = [] {
        std::array<bool, 256> table{};
        for (const unsigned char byte : {'"', '\\', '{', '}', '[', ']'}) {
            table[byte] = true;
        }
        return table;
    }();
    size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    while (true) {
        const size_t available = window_.available();
        if (available == 0) {
            malformed("the document changed while it was read");
        }
        const char* data = window_.data();
        // The byte after a backslash that ended the window before.
        size_t index = escaped ? 1 : 0;
        escaped = false;
        while (true) {
            while (index < available && !structural[static_cast<unsigned char>(data[index])]) {
                ++index;
            }
            if (index >= available) {
                break;
            }
            const char byte = data[index++];
            if (inString) {
                if (byte == '\\') {
                    // The escaped byte is passed whatever it is.
                    if (index < available) {
                        ++index;
                    } else {
                        escaped = true;
                    }
                } else if (byte == '"') {
                    inString = false;
                    // At depth 0 the string was the value itself, so its closing quote ends the
                    // pass; deeper, it is a key or a member.
                    if (depth == 0) {
                        window_.consume(index);
                        return;
                    }
                }
            } else if (byte == '"') {
                inString = true;
            } else if (byte == '{' || byte == '[') {
                ++depth;
            } else if (byte == '}' || byte == ']') {
                if (depth == 0) {
                    malformed("the document changed while it was read");
                }
                // Both kinds of bracket share one count, which is enough because the earlier check
                // matched them.
                if (--depth == 0) {
                    window_.consume(index);
                    return;
                }
            }
        }
        // The value goes on past this window; depth, inString and escaped carry its state into the
        // next.
        window_.consume(available);
    }
}

// Call it after the outermost value has been read; without it, text such as `{} {}` would pass as
// one document.
void TelemetryJsonCursor::expectEnd() {
    skipBlanks();
    if (window_.peek() >= 0) {
        malformed("trailing content after the document");
    }
}

}  // namespace orvelle
