#include "compositor/plan_json_reader.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace orvelle::runner {

namespace {

// Numbers are read in the "C" locale whatever the process's locale is (the UI toolkit may set the
// user's, where the decimal point can be a comma).
locale_t planNumberLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isPlanNumberByte(char byte) {
    return (byte >= '0' && byte <= '9') || byte == '+' || byte == '-' || byte == '.' || byte == 'e' || byte == 'E';
}

int planHexDigit(char byte) {
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    if (byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    return -1;
}

void appendUtf8(std::string& out, unsigned codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

constexpr unsigned kReplacementCharacter = 0xFFFD;

}  // namespace

const JsonValue* JsonValue::Find(std::string_view name) const {
    if (kind != Kind::object) {
        return nullptr;
    }
    for (const auto& member : members) {
        if (member.first == name) {
            return &member.second;
        }
    }
    return nullptr;
}

std::optional<JsonValue> PlanJsonReader::ReadTopObject() {
    position_ = 0;
    SkipWhitespace();
    JsonValue top;
    if (!ReadValue(top, 1)) {
        return std::nullopt;
    }
    SkipWhitespace();
    if (!AtEnd() || top.kind != JsonValue::Kind::object) {
        return std::nullopt;
    }
    return top;
}

void PlanJsonReader::SkipWhitespace() {
    while (!AtEnd()) {
        const char byte = text_[position_];
        if (byte != ' ' && byte != '\t' && byte != '\n' && byte != '\r') {
            return;
        }
        ++position_;
    }
}

bool PlanJsonReader::ReadValue(JsonValue& value, int depth) {
    if (AtEnd()) {
        return false;
    }
    switch (text_[position_]) {
    case '"':
        value.kind = JsonValue::Kind::string;
        return ReadString(value.string);
    case '[':
        return ReadArray(value, depth);
    case '{':
        return ReadObject(value, depth);
    case 't':
        value.kind = JsonValue::Kind::boolean;
        value.boolean = true;
        return ReadLiteral("true");
    case 'f':
        value.kind = JsonValue::Kind::boolean;
        value.boolean = false;
        return ReadLiteral("false");
    case 'n':
        value.kind = JsonValue::Kind::null;
        return ReadLiteral("null");
    default:
        value.kind = JsonValue::Kind::number;
        return ReadNumber(value.number);
    }
}

bool PlanJsonReader::ReadLiteral(std::string_view literal) {
    if (text_.substr(position_, literal.size()) != literal) {
        return false;
    }
    position_ += literal.size();
    return true;
}

bool PlanJsonReader::ReadNumber(double& number) {
    const std::size_t start = position_;
    while (!AtEnd() && isPlanNumberByte(text_[position_])) {
        ++position_;
    }
    const std::size_t length = position_ - start;
    if (length == 0) {
        return false;
    }
    // strtod reads from the token's start and may stop early ("1.2.3" is 1.2); the reader goes on
    // after the whole token either way. The token is copied so strtod never reads past the text.
    char small[64];
    std::string large;
    const char* token = small;
    if (length < sizeof small) {
        std::memcpy(small, text_.data() + start, length);
        small[length] = '\0';
    } else {
        large.assign(text_.data() + start, length);
        token = large.c_str();
    }
    number = ::strtod_l(token, nullptr, planNumberLocale());
    return true;
}

bool PlanJsonReader::ReadHex4(unsigned& codeUnit) {
    if (text_.size() - position_ < 4) {
        return false;
    }
    codeUnit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = planHexDigit(text_[position_ + static_cast<std::size_t>(i)]);
        if (digit < 0) {
            return false;
        }
        codeUnit = codeUnit * 16 + static_cast<unsigned>(digit);
    }
    position_ += 4;
    return true;
}

bool PlanJsonReader::ReadEscape(std::string& out) {
    // position_ is on the byte after the backslash.
    if (AtEnd()) {
        return false;
    }
    const char byte = text_[position_++];
    switch (byte) {
    case '"': out += '"'; return true;
    case '/': out += '/'; return true;
    case '\\': out += '\\'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return false;
    }
    unsigned codeUnit = 0;
    if (!ReadHex4(codeUnit)) {
        return false;
    }
    if (codeUnit >= 0xD800 && codeUnit <= 0xDBFF) {
        // Only a following low-surrogate escape completes the pair; anything else is left for the
        // string loop, and the lone high surrogate stands for a replacement character.
        const std::size_t afterHigh = position_;
        unsigned low = 0;
        if (text_.substr(position_, 2) == "\\u") {
            position_ += 2;
            if (ReadHex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((codeUnit - 0xD800) << 10) + (low - 0xDC00));
                return true;
            }
        }
        position_ = afterHigh;
        appendUtf8(out, kReplacementCharacter);
        return true;
    }
    appendUtf8(out, codeUnit >= 0xDC00 && codeUnit <= 0xDFFF ? kReplacementCharacter : codeUnit);
    return true;
}

bool PlanJsonReader::ReadString(std::string& out) {
    ++position_;  // the opening quote
    for (;;) {
        const std::size_t start = position_;
        while (!AtEnd() && text_[position_] != '"' && text_[position_] != '\\') {
            ++position_;
        }
        out.append(text_.data() + start, position_ - start);
        if (AtEnd()) {
            return false;
        }
        if (text_[position_++] == '"') {
            return true;
        }
        if (!ReadEscape(out)) {
            return false;
        }
    }
}

bool PlanJsonReader::ReadArray(JsonValue& value, int depth) {
    if (depth > kMaxDepth) {
        return false;
    }
    value.kind = JsonValue::Kind::array;
    ++position_;
    SkipWhitespace();
    if (!AtEnd() && text_[position_] == ']') {
        ++position_;
        return true;
    }
    for (;;) {
        SkipWhitespace();
        JsonValue& element = value.array.emplace_back();
        if (!ReadValue(element, depth + 1)) {
            return false;
        }
        SkipWhitespace();
        if (AtEnd()) {
            return false;
        }
        const char byte = text_[position_++];
        if (byte == ']') {
            return true;
        }
        if (byte != ',') {
            return false;
        }
    }
}

bool PlanJsonReader::ReadObject(JsonValue& value, int depth) {
    if (depth > kMaxDepth) {
        return false;
    }
    value.kind = JsonValue::Kind::object;
    ++position_;
    SkipWhitespace();
    if (!AtEnd() && text_[position_] == '}') {
        ++position_;
        return true;
    }
    for (;;) {
        SkipWhitespace();
        if (AtEnd() || text_[position_] != '"') {
            return false;
        }
        auto& member = value.members.emplace_back();
        if (!ReadString(member.first)) {
            return false;
        }
        SkipWhitespace();
        if (AtEnd() || text_[position_] != ':') {
            return false;
        }
        ++position_;
        SkipWhitespace();
        if (!ReadValue(member.second, depth + 1)) {
            return false;
        }
        SkipWhitespace();
        if (AtEnd()) {
            return false;
        }
        const char byte = text_[position_++];
        if (byte == '}') {
            return true;
        }
        if (byte != ',') {
            return false;
        }
    }
}

}  // namespace orvelle::runner
