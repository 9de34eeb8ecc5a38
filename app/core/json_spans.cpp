/*
 * Finds where JSON values begin and end in raw text without building a tree, so a caller can step
 * through a large document and take out spans. The walk keeps one position: its object and array
 * methods consume the punctuation and call back at a value, and the callback must move the same
 * walk past that value. Strings are stepped over whole, so brackets inside them do not count.
 * Nesting is checked, but numbers and literals are merely delimited, not validated. Failure comes
 * back as none or false.
 */
#include "core/json_spans.h"

#include <array>
#include <cstring>

#include "core/json_text.h"

namespace orvelle {

namespace {

bool isJsonSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The bytes a step over a bracketed value stops at: quotes and brackets.
constexpr std::array<bool, 256> kStructural = [] {
    std::array<bool, 256> table{};
    // Unsigned, so that a byte of 128 or more is a valid index; the lookups below cast for the
    // same reason.
    for (const unsigned char c : {'"', '{', '}', '[', ']'}) {
        table[c] = true;
    }
    return table;
}();

// The end of the string whose opening quote is at `start`.
std::optional<std::size_t> stringEnd(std::string_view text, std::size_t start) {
    std::size_t at = start + 1;
    const char* data = text.data();
    const std::size_t size = text.size();
    while (at < size) {
        const char c = data[at];
        if (c == '"') {
            return at + 1;
        }
        // A backslash takes the next byte with it, so an escaped quote does not end the string:
        // for "a\"b" the index goes 1, 2, 4, 5 and the result is 6. A backslash as the last byte
        // steps past the end and gives none.
        at += c == '\\' ? 2 : 1;
    }
    return std::nullopt;
}

bool isScalarByte(char c) {
    return !isJsonSpace(c) && c != ',' && c != ':' && c != '{' && c != '}' && c != '[' && c != ']' && c != '"';
}

}  // namespace

// `start` must be on the value's first byte; leading white space gives none. The result is the
// index just past the value.
std::optional<std::size_t> jsonValueEnd(std::string_view text, std::size_t start) {
    const std::size_t size = text.size();
    if (start >= size) {
        return std::nullopt;
    }
    const char* data = text.data();
    const char first = data[start];
    if (first == '"') {
        return stringEnd(text, start);
    }
    if (first != '{' && first != '[') {
        std::size_t at = start;
        while (at < size && isScalarByte(data[at])) {
            ++at;
        }
        // An empty run means a delimiter such as a comma or colon stood where a value was due.
        return at > start ? std::optional<std::size_t>(at) : std::nullopt;
    }
    // Brackets still open, innermost last. For {"a":[1]} it goes "{", "{[", "{", empty, and the
    // result is 9. It is not empty inside the loop, because emptying it returns, so back() is
    // valid.
    std::string open(1, first);
    std::size_t at = start + 1;
    while (true) {
        while (at < size && !kStructural[static_cast<unsigned char>(data[at])]) {
            ++at;
        }
        if (at >= size) {
            return std::nullopt;
        }
        const char c = data[at];
        if (c == '"') {
            const auto end = stringEnd(text, at);
            if (!end) {
                return std::nullopt;
            }
            at = *end;
            continue;
        }
        if (c == '{' || c == '[') {
            open.push_back(c);
        } else {
            // A closing bracket must match the innermost open one, so "[1}" gives none.
            if (open.back() != (c == '}' ? '{' : '[')) {
                return std::nullopt;
            }
            open.pop_back();
            if (open.empty()) {
                return at + 1;
            }
        }
        ++at;
    }
}

namespace {

// jsonValueEnd, copying every byte outside white space to `out`.
std::optional<std::size_t> compactValueEnd(std::string_view text, std::size_t start, std::string& out) {
    const char* data = text.data();
    const std::size_t size = text.size();
    // Strings and scalars are delegated. What remains starts with a bracket, so `open` is filled
    // on the first pass, before a closing bracket can look at back().
    if (start >= size || (data[start] != '{' && data[start] != '[')) {
        const auto end = jsonValueEnd(text, start);
        if (end) {
            appendCompactJson(out, text.substr(start, *end - start));
        }
        return end;
    }
    std::string open;
    std::size_t at = start;
    while (at < size) {
        const char c = data[at];
        if (c == '"') {
            const auto end = stringEnd(text, at);
            if (!end) {
                return std::nullopt;
            }
            // Copied whole, since white space inside a string is content.
            out.append(data + at, *end - at);
            at = *end;
            continue;
        }
        if (isJsonSpace(c)) {
            ++at;
            continue;
        }
        if (!kStructural[static_cast<unsigned char>(c)]) {
            // A run of number, literal, comma and colon bytes, copied at once.
            std::size_t runEnd = at + 1;
            while (runEnd < size && !kStructural[static_cast<unsigned char>(data[runEnd])] && !isJsonSpace(data[runEnd])) {
                ++runEnd;
            }
            out.append(data + at, runEnd - at);
            at = runEnd;
            continue;
        }
        out.push_back(c);
        if (c == '{' || c == '[') {
            open.push_back(c);
        } else if (c == '}' || c == ']') {
            if (open.back() != (c == '}' ? '{' : '[')) {
                return std::nullopt;
            }
            open.pop_back();
            if (open.empty()) {
                return at + 1;
            }
        }
        ++at;
    }
    return std::nullopt;
}

}  // namespace

// Appends to `compact` without clearing it, and on failure a partial copy may remain there. The
// returned view is the original text, white space included.
std::optional<std::string_view> JsonTextWalk::value(std::string& compact) {
    next();
    const auto end = compactValueEnd(text_, at_, compact);
    if (!end) {
        return std::nullopt;
    }
    const std::string_view found = text_.substr(at_, *end - at_);
    at_ = *end;
    return found;
}

// Skips white space and peeks at the next byte without consuming it. A zero byte in the text looks
// like the end here, which is why atEnd() compares positions instead.
char JsonTextWalk::next() {
    while (at_ < text_.size() && isJsonSpace(text_[at_])) {
        ++at_;
    }
    return at_ < text_.size() ? text_[at_] : '\0';
}

bool JsonTextWalk::atEnd() {
    next();
    return at_ >= text_.size();
}

std::optional<std::string_view> JsonTextWalk::value() {
    next();
    const auto end = jsonValueEnd(text_, at_);
    if (!end) {
        return std::nullopt;
    }
    const std::string_view found = text_.substr(at_, *end - at_);
    at_ = *end;
    return found;
}

// On false the position stays where reading stopped, not back at the opening brace.
bool JsonTextWalk::object(const std::function<bool(const std::string& key)>& member) {
    if (next() != '{') {
        return false;
    }
    ++at_;
    if (next() == '}') {
        ++at_;
        return true;
    }
    while (true) {
        // Also reached after a comma, so a trailing one as in {"a":1,} is refused.
        if (next() != '"') {
            return false;
        }
        const auto keyEnd = stringEnd(text_, at_);
        if (!keyEnd) {
            return false;
        }
        const std::string_view keyText = text_.substr(at_, *keyEnd - at_);
        std::string key;
        if (keyText.find('\\') == std::string_view::npos) {
            key.assign(keyText.substr(1, keyText.size() - 2));
        } else {
            try {
                key = parseJsonText(keyText).get<std::string>();
            } catch (...) {
                return false;
            }
        }
        at_ = *keyEnd;
        if (next() != ':') {
            return false;
        }
        ++at_;
        next();
        const std::size_t valueStart = at_;
        // A callback that returns true without moving the walk has not consumed the value, and
        // that too ends the reading with false.
        if (!member(key) || at_ == valueStart) {
            return false;
        }
        const char after = next();
        ++at_;
        if (after == '}') {
            return true;
        }
        if (after != ',') {
            return false;
        }
    }
}

// The callback runs with the walk on an element's first byte. After a trailing comma it runs on
// the closing bracket, where value() finds nothing.
bool JsonTextWalk::array(const std::function<bool()>& element) {
    if (next() != '[') {
        return false;
    }
    ++at_;
    if (next() == ']') {
        ++at_;
        return true;
    }
    while (true) {
        next();
        const std::size_t valueStart = at_;
        if (!element() || at_ == valueStart) {
            return false;
        }
        const char after = next();
        ++at_;
        if (after == ']') {
            return true;
        }
        if (after != ',') {
            return false;
        }
    }
}

void appendCompactJson(std::string& out, std::string_view value) {
    std::size_t at = 0;
    while (at < value.size()) {
        const char c = value[at];
        if (c == '"') {
            // A string without an end is copied through to the end of the text, so the loop still
            // finishes.
            const std::size_t end = stringEnd(value, at).value_or(value.size());
            out.append(value.substr(at, end - at));
            at = end;
            continue;
        }
        if (!isJsonSpace(c)) {
            out.push_back(c);
        }
        ++at;
    }
}

}  // namespace orvelle
