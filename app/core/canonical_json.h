#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"

namespace orvelle {

// The same value with the keys of every object, at every depth, sorted ascending by their UTF-16
// code units (so "\u{1F600}" sorts before "\u{FF01}", unlike a byte-wise sort of UTF-8). Lists keep
// their order; other values are copied unchanged.
Json canonicalJson(const Json& value);

// The compact canonical text of `canonicalJson(value)`, the input of stored seeds and hashes:
// - no whitespace; integers in decimal; doubles as canonicalDoubleText (non-finite ones as null);
// - in strings, '"' and '\' are escaped with a backslash, backspace, tab, line feed, form feed
//   and carriage return as \b \t \n \f \r, other code units below 0x20 and unpaired surrogates as
//   \u with four lower-case hex digits, everything else as UTF-8 unchanged; bytes that are not
//   UTF-8 become U+FFFD;
// - true, false and null as literals.
std::string canonicalJsonText(const Json& value);

// The same compact text with every object's keys in the order they were written: for texts
// whose readers expect a documented key order and exact number forms (an integer never reads as
// "1.0", a double never as "1" or "1e-07"). Strings, numbers and literals as canonicalJsonText,
// so a non-finite double is written as null, never as a number.
std::string compactJsonText(const Json& value);

// Writes the text compactJsonText would give, straight from the caller's values, for long texts
// that are written often (no JSON tree is built). Calls must nest properly: a key before every
// member value, every begin matched by its end.
//
//   JsonTextWriter writer;
//   writer.beginObject().key("startUs").value(int64_t{0}).key("layers").beginArray().endArray().endObject();
class JsonTextWriter {
public:
    // `expectedBytes` reserves room for a text of about that size up front.
    explicit JsonTextWriter(std::size_t expectedBytes = 0) { text_.reserve(expectedBytes); }

    JsonTextWriter& beginObject();
    JsonTextWriter& endObject();
    JsonTextWriter& beginArray();
    JsonTextWriter& endArray();
    JsonTextWriter& key(std::string_view name);

    JsonTextWriter& value(std::string_view text);
    JsonTextWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonTextWriter& value(const std::string& text) { return value(std::string_view(text)); }
    JsonTextWriter& value(int64_t number);
    // Any other integer type, written as an integer literal.
    template <typename Integer>
    requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool> &&
             !std::is_same_v<Integer, int64_t>) JsonTextWriter& value(Integer number) {
        return value(static_cast<int64_t>(number));
    }
    // canonicalDoubleText; null for a non-finite number.
    JsonTextWriter& value(double number);
    JsonTextWriter& value(bool flag);
    JsonTextWriter& value(const Json& json);
    // A value already in compactJsonText form, copied as it is.
    JsonTextWriter& rawValue(std::string_view compactText);

    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }

private:
    void beforeValue();

    std::string text_;
    // Per open object or array: whether it holds a member already.
    std::vector<bool> open_;
    bool afterKey_ = false;
};

}  // namespace orvelle
