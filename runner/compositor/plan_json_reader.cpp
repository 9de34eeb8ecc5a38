/*
 * Parses a plan text in one forward pass by recursive descent and answers member lookups on the
 * result. ReadTopObject sets the cursor, ReadValue picks a reader by the first byte, and arrays
 * and objects call ReadValue again one depth further down. These steps share position_, and a
 * value reader that answers false ends the whole parse. Finished containers are copied by Keep
 * into blocks the reader owns, while strings are views of the text or of unescaped_.
 */
#include "compositor/plan_json_reader.h"

#include <clocale>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <memory>
#include <type_traits>
#include <iterator>
#include <locale.h>

namespace orvelle::runner {

namespace {

// Numbers are read in the "C" locale whatever the process's locale is (the UI toolkit may set the
// user's, where the decimal point can be a comma).
locale_t planNumberLocale() {
    // A function-local static: made once on the first call, even when threads race to it, and kept
    // until the process ends.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The first byte outside this set ends a number, so in "12]" the bracket is left for ReadArray.
bool isPlanNumberByte(char byte) {
    return (byte >= '0' && byte <= '9') || byte == '+' || byte == '-' || byte == '.' || byte == 'e' || byte == 'E';
}

// A byte that is no hex digit gives -1, because 0 is a digit's own value; 'b' gives 1 + 10 = 11.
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

// Surrogates must be replaced or paired before the call. The highest pair gives 0x10FFFF, so four
// bytes are enough. U+20AC takes the three-byte branch and becomes E2 82 AC.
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

// The reader keeps its values in blocks of this size (or one value run's size when larger).
constexpr std::size_t kPlanReaderBlockBytes = 256 * 1024;

// Whether two members share a name. A 64-bit filter of each name's length and end bytes leaves
// the exact comparison to the few names that collide in it.
bool planHasRepeatedNames(const std::vector<JsonMember>& members) {
    uint64_t seen = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string_view name = members[i].name;
        const unsigned hash =
            name.empty() ? 0u
                         : (static_cast<unsigned>(name.size()) * 31u + static_cast<unsigned char>(name.front()) * 7u +
                            static_cast<unsigned char>(name.back()));
        // Equal names give equal bits, so a clear bit proves the name new, while a set bit may be
        // chance. For "id" the hash is 2 * 31 + 105 * 7 + 100 = 897, and 897 & 63 picks bit 1.
        const uint64_t bit = uint64_t{1} << (hash & 63u);
        if (seen & bit) {
            for (std::size_t j = 0; j < i; ++j) {
                if (members[j].name == name) {
                    return true;
                }
            }
        }
        seen |= bit;
    }
    return false;
}

}  // namespace

namespace {

// Most member names differ from the one sought in length or first byte: those never reach memcmp.
bool planNameIs(std::string_view candidate, std::string_view name) {
    // The empty test comes before candidate[0], since an empty view has no first byte; the equal
    // sizes cover both views.
    return candidate.size() == name.size() && (name.empty() || (candidate[0] == name[0] && candidate == name));
}

}  // namespace

// Searches from just after the last hit, then wraps to the front. With members a, b, c and a just
// found, asking for b takes one comparison; asking for a again passes b and c first. A miss leaves
// findFrom_ as it was. Although const, this writes findFrom_, so threads sharing a value need a
// lock around it.
const JsonValue* JsonValue::Find(std::string_view name) const {
    if (kind != Kind::object) {
        return nullptr;
    }
    const std::size_t count = members.size();
    // Repeated names force a start at 0: starting later could answer the second of two equal
    // names. After a hit on the last member findFrom_ equals count, which also starts at 0.
    const std::size_t start = !repeatedNames_ && findFrom_ < count ? findFrom_ : 0;
    for (std::size_t i = start; i < count; ++i) {
        if (planNameIs(members[i].name, name)) {
            findFrom_ = i + 1;
            return &members[i].value;
        }
    }
    for (std::size_t i = 0; i < start; ++i) {
        if (planNameIs(members[i].name, name)) {
            findFrom_ = i + 1;
            return &members[i].value;
        }
    }
    return nullptr;
}

// Hands out space from the current block and opens a new one when the run does not fit, giving up
// the old block's rest. Blocks never move or grow, so ranges returned earlier stay valid; growth
// of blocks_ moves only the pointers.
template <typename T>
JsonRange<T> PlanJsonReader::Keep(const std::vector<T>& items) {
    // Blocks are released as plain bytes and no destructor runs for what they hold, so T must not
    // need one.
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (items.empty()) {
        return {};
    }
    const std::size_t bytes = items.size() * sizeof(T);
    auto space = reinterpret_cast<std::uintptr_t>(blockNext_);
    // The bytes up to the next aligned address: with an alignment of 8, an address ending 4 past a
    // multiple needs 4. The outer remainder turns 8 into 0 when the address is already aligned.
    std::size_t padding = (alignof(T) - space % alignof(T)) % alignof(T);
    if (!blockNext_ || blockLeft_ < bytes + padding) {
        // The extra alignof(T) leaves room for padding, so a run larger than the usual block still
        // fits after alignment.
        const std::size_t size = std::max<std::size_t>(kPlanReaderBlockBytes, bytes + alignof(T));
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
        blockNext_ = blocks_.back().get();
        blockLeft_ = size;
        space = reinterpret_cast<std::uintptr_t>(blockNext_);
        padding = (alignof(T) - space % alignof(T)) % alignof(T);
    }
    T* first = reinterpret_cast<T*>(blockNext_ + padding);
    std::uninitialized_copy(items.begin(), items.end(), first);
    blockNext_ += padding + bytes;
    blockLeft_ -= padding + bytes;
    return {first, items.size()};
}

std::optional<JsonValue> PlanJsonReader::ReadTopObject() {
    position_ = 0;
    SkipWhitespace();
    JsonValue top;
    if (!ReadValue(top, 1)) {
        return std::nullopt;
    }
    SkipWhitespace();
    // Whatever is left after the top value refuses the text, as does a top value of another kind.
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
    // Nested values count too, each before it is read; member names do not.
    if (AtEnd() || ++values_ > kMaxValues) {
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
        // Any other byte is tried as a number, and ReadNumber refuses an empty token. That is also
        // what rejects "[1,]": after the comma the bracket arrives here.
        default:
            value.kind = JsonValue::Kind::number;
            return ReadNumber(value.number);
    }
}

bool PlanJsonReader::ReadLiteral(std::string_view literal) {
    // substr stops at the end of the text, so a cut "tru" compares unequal instead of reading past
    // it.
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
    // Most plan numbers are whole microsecond counts: up to 15 digits are exact in a double and
    // come out as strtod would make them.
    const char* digits = text_.data() + start;
    const bool negative = digits[0] == '-';
    // A lone "-" has no digits, skips the short path and gets its 0 from strtod.
    const std::size_t digitCount = length - (negative ? 1 : 0);
    if (digitCount >= 1 && digitCount <= 15) {
        int64_t whole = 0;
        std::size_t i = negative ? 1 : 0;
        for (; i < length && digits[i] >= '0' && digits[i] <= '9'; ++i) {
            whole = whole * 10 + (digits[i] - '0');
        }
        // A point, an exponent or a plus sign stops the loop early, and the whole token then goes
        // to strtod.
        if (i == length) {
            // Negating after the cast keeps the sign of "-0", which an integer zero would lose.
            number = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
            return true;
        }
    }
    // strtod reads from the token's start and may stop early ("1.2.3" is 1.2); the reader goes on
    // after the whole token either way. The token is copied so strtod never reads past the text.
    char small[64];
    std::string large;
    const char* token = small;
    // Strictly less, so that the terminator fits: 63 bytes is the longest token kept on the stack.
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

// Moves position_ only when all four digits are good, so a failed call leaves the cursor where it
// was. The subtraction needs position_ to be no greater than the text's size, or it would wrap.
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
        case '"':
            out += '"';
            return true;
        case '/':
            out += '/';
            return true;
        case '\\':
            out += '\\';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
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
                // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                appendUtf8(out, 0x10000 + ((codeUnit - 0xD800) << 10) + (low - 0xDC00));
                return true;
            }
        }
        position_ = afterHigh;
        appendUtf8(out, kReplacementCharacter);
        return true;
    }
    // A low surrogate that gets here had no high one before it.
    appendUtf8(out, codeUnit >= 0xDC00 && codeUnit <= 0xDFFF ? kReplacementCharacter : codeUnit);
    return true;
}

bool PlanJsonReader::ReadString(std::string_view& out) {
    ++position_;  // the opening quote
    const std::size_t first = position_;
    // Null until the first escape; from then on the string is built in this copy and can no longer
    // be a view of the text.
    std::string* copy = nullptr;
    for (;;) {
        const std::size_t start = position_;
        while (!AtEnd() && text_[position_] != '"' && text_[position_] != '\\') {
            ++position_;
        }
        if (AtEnd()) {
            return false;
        }
        if (text_[position_] == '"' && !copy) {
            out = text_.substr(first, position_ - first);  // no escapes: the text itself
            ++position_;
            return true;
        }
        if (!copy) {
            copy = &unescaped_.emplace_back();
        }
        // Adds the plain run before the quote or backslash. At the first escape start still equals
        // first, so the copy also gets the string's beginning.
        copy->append(text_.data() + start, position_ - start);
        // Steps over the byte in either case; after a backslash this puts position_ where
        // ReadEscape expects it.
        if (text_[position_++] == '"') {
            out = *copy;
            return true;
        }
        if (!ReadEscape(*copy)) {
            return false;
        }
    }
}

bool PlanJsonReader::ReadArray(JsonValue& value, int depth) {
    // The top value has depth 1, so containers may nest 64 deep. The deepest one can still hold
    // plain values, which are read at depth 65 without using scratch.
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
    // Arrays at the same depth reuse this vector and its capacity one after another; an array is
    // finished before its next sibling starts.
    std::vector<JsonValue>& elements = arrayScratch_[static_cast<std::size_t>(depth)];
    elements.clear();
    for (;;) {
        SkipWhitespace();
        // Deeper values use deeper scratch, so this reference stays valid while they are read.
        JsonValue& element = elements.emplace_back();
        if (!ReadValue(element, depth + 1)) {
            return false;
        }
        SkipWhitespace();
        if (AtEnd()) {
            return false;
        }
        const char byte = text_[position_++];
        if (byte == ']') {
            // The kept copy must be made before the scratch is cleared. Nested ranges are copied
            // as pointers and still hold, because their items are already in blocks.
            value.array = Keep(elements);
            elements.clear();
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
    std::vector<JsonMember>& members = memberScratch_[static_cast<std::size_t>(depth)];
    members.clear();
    for (;;) {
        SkipWhitespace();
        // A name is required after each comma, so a trailing comma before the closing brace is
        // refused here.
        if (AtEnd() || text_[position_] != '"') {
            return false;
        }
        auto& member = members.emplace_back();
        if (!ReadString(member.name)) {
            return false;
        }
        SkipWhitespace();
        if (AtEnd() || text_[position_] != ':') {
            return false;
        }
        ++position_;
        SkipWhitespace();
        if (!ReadValue(member.value, depth + 1)) {
            return false;
        }
        SkipWhitespace();
        if (AtEnd()) {
            return false;
        }
        const char byte = text_[position_++];
        if (byte == '}') {
            // Find relies on this flag to decide whether it may start in the middle.
            value.repeatedNames_ = planHasRepeatedNames(members);
            value.members = Keep(members);
            members.clear();
            return true;
        }
        if (byte != ',') {
            return false;
        }
    }
}

}  // namespace orvelle::runner
