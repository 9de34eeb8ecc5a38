#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelle::runner {

// One value of a parsed plan text. Only the field of its kind is meaningful.
struct JsonValue {
    enum class Kind : unsigned char { null, boolean, number, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<JsonValue> array;
    // In the order written, repeated names included; Find answers the first, so a later member
    // of the same name never counts.
    std::vector<std::pair<std::string, JsonValue>> members;

    // The first member named `name`; nullptr for a missing name or a value that is not an object.
    const JsonValue* Find(std::string_view name) const;
};

// The plan's own small JSON reader. Forgiving where the compositor has always been (numbers are
// whatever `strtod` makes of the longest run of number characters, so "1.2.3" is 1.2 and "-" is
// 0; leading zeros and plus signs pass; bytes inside strings are copied as they are), strict about
// structure (no trailing commas, no unknown escapes, nothing after the top value). Texts nested
// deeper than kMaxDepth are refused, so no text can exhaust the stack. A surrogate escape pairs
// only with a following low-surrogate escape; a lone one becomes U+FFFD.
class PlanJsonReader {
public:
    static constexpr int kMaxDepth = 64;

    explicit PlanJsonReader(std::string_view text) : text_(text) {}

    // The text's one top-level value when the text is well formed and that value is an object.
    std::optional<JsonValue> ReadTopObject();

private:
    bool ReadValue(JsonValue& value, int depth);
    bool ReadString(std::string& out);
    bool ReadEscape(std::string& out);
    bool ReadHex4(unsigned& codeUnit);
    bool ReadNumber(double& number);
    bool ReadLiteral(std::string_view literal);
    bool ReadArray(JsonValue& value, int depth);
    bool ReadObject(JsonValue& value, int depth);
    void SkipWhitespace();
    bool AtEnd() const { return position_ >= text_.size(); }

    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace orvelle::runner
