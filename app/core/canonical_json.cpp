/*
 * Turns JSON into compact text, either from a Json tree or straight from a caller's values through
 * JsonTextWriter. Both routes send strings through appendString and finite doubles through
 * appendCanonicalDouble, which keeps their output alike. Canonical order comes from sortedMembers,
 * which compares keys as UTF-16 units. The writer keeps a stack of open containers and a flag for
 * a pending key, and beforeValue uses them to place the commas.
 */
#include "core/canonical_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "core/canonical_number.h"
#include "core/utf8_append.h"

namespace orvelle {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}
bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Decodes one code point at `at` and advances past it. Besides well-formed UTF-8 it accepts the
// three-byte encoding of a lone surrogate (as text converted from unpaired UTF-16 carries), so
// that such a unit can be written as an escape. Anything else malformed gives U+FFFD for one byte.
char32_t decodeNext(std::string_view text, std::size_t& at) {
    // Needs `at` to be inside the text; every path below advances it by at least one byte, so the
    // callers' loops end.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
        ++at;
        return byte;
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    // The least code point that needs this many bytes. A smaller result is an overlong form: C0 AF
    // would decode to 0x2F, below 0x80, and is refused.
    char32_t smallest = 0;
    if ((byte & 0xE0) == 0xC0) {
        length = 2, codePoint = byte & 0x1F, smallest = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
        length = 3, codePoint = byte & 0x0F, smallest = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
        length = 4, codePoint = byte & 0x07, smallest = 0x10000;
    } else {
        ++at;
        return kReplacement;
    }
    // A sequence cut off by the end of the text gives up only its first byte; the rest is decoded
    // anew.
    if (at + length > text.size()) {
        ++at;
        return kReplacement;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<unsigned char>(text[at + index]);
        if (!isContinuation(next)) {
            // Skipping one byte instead of `length` keeps the characters that follow: E2 41 42
            // gives U+FFFD, then "A" and "B".
            ++at;
            return kReplacement;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF) {
        ++at;
        return kReplacement;
    }
    at += length;
    return codePoint;
}

// The text as UTF-16 code units, for the key order.
std::u16string utf16Units(std::string_view text) {
    std::u16string units;
    // Enough room for any input: a unit takes at least one byte, and a pair of units takes four.
    units.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t codePoint = decodeNext(text, at);
        if (codePoint >= 0x10000) {
            // U+1F600 has offset 0xF600: its upper bits 0x3D give D83D, its lower ten bits 0x200
            // give DE00.
            const char32_t offset = codePoint - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(codePoint));
        }
    }
    return units;
}

void appendUnitEscape(std::string& out, char32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.push_back(kHex[(unit >> shift) & 0xF]);
    }
}

// Bytes from 0x80 up are not plain, so they go through decodeNext, where malformed ones are
// replaced.
bool isPlainAscii(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x20 && value < 0x80 && byte != '"' && byte != '\\';
}

void appendString(std::string& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t at = 0; at < text.size();) {
        // Runs of characters that need no care are copied whole.
        std::size_t plainEnd = at;
        while (plainEnd < text.size() && isPlainAscii(text[plainEnd])) {
            ++plainEnd;
        }
        if (plainEnd > at) {
            out.append(text.data() + at, plainEnd - at);
            at = plainEnd;
            continue;
        }
        char32_t codePoint = decodeNext(text, at);
        // ED A0 BD ED B8 80 holds D83D and DE00 and is written as U+1F600 in ordinary UTF-8.
        // `after` looks ahead without moving `at`, so a following character that is not a low
        // surrogate is handled in the next round.
        if (isHighSurrogate(codePoint)) {
            // Two separately encoded halves of one pair are one character.
            std::size_t after = at;
            if (after < text.size()) {
                const char32_t low = decodeNext(text, after);
                if (isLowSurrogate(low)) {
                    appendUtf8(out, 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00));
                    at = after;
                    continue;
                }
            }
            appendUnitEscape(out, codePoint);
            continue;
        }
        switch (codePoint) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                // High surrogates were dealt with above, so only low ones can still be unpaired
                // here.
                if (codePoint < 0x20 || isLowSurrogate(codePoint)) {
                    appendUnitEscape(out, codePoint);
                } else {
                    appendUtf8(out, codePoint);
                }
        }
    }
    out.push_back('"');
}

// The members of an object with their values, in canonical key order.
std::vector<std::pair<const std::string*, const Json*>> sortedMembers(const Json& object) {
    // Each key is converted once, before the sort, rather than in every comparison.
    std::vector<std::pair<std::u16string, std::pair<const std::string*, const Json*>>> keyed;
    keyed.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Stores addresses, not copies: the result points into `object` and holds only while that
        // lives unchanged.
        keyed.push_back({utf16Units(it.key()), {&it.key(), &it.value()}});
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<const std::string*, const Json*>> members;
    members.reserve(keyed.size());
    for (const auto& entry : keyed) {
        members.push_back(entry.second);
    }
    return members;
}

enum class KeyOrder { canonical, asWritten };

// Recurses with the same order, so nested objects follow the rule chosen at the top.
void appendValue(std::string& out, const Json& value, KeyOrder order) {
    switch (value.type()) {
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            const auto appendMember = [&](const std::string& key, const Json& member) {
                if (!first) {
                    out.push_back(',');
                }
                first = false;
                appendString(out, key);
                out.push_back(':');
                appendValue(out, member, order);
            };
            if (order == KeyOrder::canonical) {
                for (const auto& [key, member] : sortedMembers(value)) {
                    appendMember(*key, *member);
                }
            } else {
                for (auto it = value.begin(); it != value.end(); ++it) {
                    appendMember(it.key(), it.value());
                }
            }
            out.push_back('}');
            break;
        }
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) {
                    out.push_back(',');
                }
                first = false;
                appendValue(out, element, order);
            }
            out.push_back(']');
            break;
        }
        case Json::value_t::string:
            appendString(out, value.get_ref<const std::string&>());
            break;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            out += std::to_string(value.get<int64_t>());
            break;
        case Json::value_t::number_unsigned:
            out += std::to_string(value.get<uint64_t>());
            break;
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            // JSON has no literal for NaN or the infinities.
            if (std::isfinite(number)) {
                appendCanonicalDouble(out, number);
            } else {
                out += "null";
            }
            break;
        }
        // Takes null, and also binary and discarded values, which have no JSON text form.
        default:
            out += "null";
    }
}

}  // namespace

Json canonicalJson(const Json& value) {
    if (value.is_object()) {
        // Relies on Json keeping members in the order they are inserted; the sorted insertion is
        // what orders the result.
        Json sorted = Json::object();
        for (const auto& [key, member] : sortedMembers(value)) {
            sorted[*key] = canonicalJson(*member);
        }
        return sorted;
    }
    if (value.is_array()) {
        Json list = Json::array();
        for (const auto& element : value) {
            list.push_back(canonicalJson(element));
        }
        return list;
    }
    return value;
}

std::string canonicalJsonText(const Json& value) {
    std::string text;
    // Sorts while writing instead of calling canonicalJson, so no second tree is built.
    appendValue(text, value, KeyOrder::canonical);
    return text;
}

std::string compactJsonText(const Json& value) {
    std::string text;
    appendValue(text, value, KeyOrder::asWritten);
    return text;
}

// Runs before every key, value and opening bracket, and writes the comma when one is due.
void JsonTextWriter::beforeValue() {
    // Grow by doubling ahead of the appends, so a long text is copied a few times at most.
    if (text_.capacity() - text_.size() < 256) {
        text_.reserve(text_.capacity() * 2 + 256);
    }
    // The key already wrote the comma and marked the object as filled. In {"a":1,"b":2} the comma
    // comes with the key "b", and the 2 adds none.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // At the top level nothing is open, so no comma is written.
    if (!open_.empty()) {
        if (open_.back()) {
            text_.push_back(',');
        }
        open_.back() = true;
    }
}

JsonTextWriter& JsonTextWriter::beginObject() {
    beforeValue();
    text_.push_back('{');
    // Pushed after beforeValue, which must still see the parent's entry to place the comma there.
    open_.push_back(false);
    return *this;
}

// Needs a matching beginObject, since popping an empty stack is undefined behaviour. The parent
// was marked as filled at the begin, so nothing is updated here.
JsonTextWriter& JsonTextWriter::endObject() {
    text_.push_back('}');
    open_.pop_back();
    return *this;
}

JsonTextWriter& JsonTextWriter::beginArray() {
    beforeValue();
    text_.push_back('[');
    open_.push_back(false);
    return *this;
}

JsonTextWriter& JsonTextWriter::endArray() {
    text_.push_back(']');
    open_.pop_back();
    return *this;
}

JsonTextWriter& JsonTextWriter::key(std::string_view name) {
    beforeValue();
    appendString(text_, name);
    text_.push_back(':');
    // Makes the next value, or the next begin, follow the colon without a comma.
    afterKey_ = true;
    return *this;
}

JsonTextWriter& JsonTextWriter::value(std::string_view text) {
    beforeValue();
    appendString(text_, text);
    return *this;
}

JsonTextWriter& JsonTextWriter::value(int64_t number) {
    beforeValue();
    // The longest int64_t, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and its error code needs no check.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    text_.append(digits, written.ptr);
    return *this;
}

JsonTextWriter& JsonTextWriter::value(double number) {
    beforeValue();
    if (std::isfinite(number)) {
        appendCanonicalDouble(text_, number);
    } else {
        text_ += "null";
    }
    return *this;
}

JsonTextWriter& JsonTextWriter::value(bool flag) {
    beforeValue();
    text_ += flag ? "true" : "false";
    return *this;
}

JsonTextWriter& JsonTextWriter::value(const Json& json) {
    beforeValue();
    // Members keep their written order here, even if the caller wants canonical text; such a
    // caller must pass the value through canonicalJson first.
    appendValue(text_, json, KeyOrder::asWritten);
    return *this;
}

// The text is not checked, so it must be exactly one complete value; an empty one would leave a
// key or comma with nothing after it.
JsonTextWriter& JsonTextWriter::rawValue(std::string_view compactText) {
    beforeValue();
    text_ += compactText;
    return *this;
}

}  // namespace orvelle
