#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelle::runner {

// A run of values the reader keeps.
template <typename T>
struct JsonRange {
    const T* first = nullptr;
    std::size_t count = 0;

    const T* begin() const { return first; }
    const T* end() const { return first + count; }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const T& operator[](std::size_t i) const { return first[i]; }
};

struct JsonMember;

// One value of a parsed plan text. Only the field of its kind is meaningful. Values, their
// elements and members live in the reader, and texts view the plan text or the reader's copy of a
// text with escapes: a value lives no longer than the reader and the text.
struct JsonValue {
    enum class Kind : unsigned char { null, boolean, number, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0.0;
    std::string_view string;
    JsonRange<JsonValue> array;
    // In the order written, repeated names included; Find answers the first, so a later member
    // of the same name never counts.
    JsonRange<JsonMember> members;

    // The first member named `name`; nullptr for a missing name or a value that is not an object.
    const JsonValue* Find(std::string_view name) const;

private:
    friend class PlanJsonReader;

    // Where the next Find starts looking: readers ask for members mostly in the order they were
    // written, so each lookup then costs one comparison. Only without repeated names, where the
    // first match in written order is the only one.
    mutable std::size_t findFrom_ = 0;
    bool repeatedNames_ = false;
};

struct JsonMember {
    std::string_view name;
    JsonValue value;
};

// The plan's own small JSON reader. Forgiving where the compositor has always been (numbers are
// whatever `strtod` makes of the longest run of number characters, so "1.2.3" is 1.2 and "-" is
// 0; leading zeros and plus signs pass; bytes inside strings are copied as they are), strict about
// structure (no trailing commas, no unknown escapes, nothing after the top value). Texts nested
// deeper than kMaxDepth are refused, so no text can exhaust the stack, and texts of more than
// kMaxValues values, so no text within the size cap can exhaust memory. A surrogate escape pairs
// only with a following low-surrogate escape; a lone one becomes U+FFFD.
class PlanJsonReader {
public:
    static constexpr int kMaxDepth = 64;
    // An application's plan of a long timeline holds well under a million.
    static constexpr std::size_t kMaxValues = 4'000'000;

    explicit PlanJsonReader(std::string_view text)
        : text_(text), arrayScratch_(kMaxDepth + 2), memberScratch_(kMaxDepth + 2) {}

    PlanJsonReader(const PlanJsonReader&) = delete;
    PlanJsonReader& operator=(const PlanJsonReader&) = delete;

    // The text's one top-level value when the text is well formed and that value is an object.
    // Its texts view the text and this reader.
    std::optional<JsonValue> ReadTopObject();

private:
    bool ReadValue(JsonValue& value, int depth);
    bool ReadString(std::string_view& out);
    bool ReadEscape(std::string& out);
    bool ReadHex4(unsigned& codeUnit);
    bool ReadNumber(double& number);
    bool ReadLiteral(std::string_view literal);
    bool ReadArray(JsonValue& value, int depth);
    bool ReadObject(JsonValue& value, int depth);
    void SkipWhitespace();
    // A copy of `items` in the reader's blocks, which live and die with it: no value is freed one
    // by one.
    template <typename T>
    JsonRange<T> Keep(const std::vector<T>& items);
    bool AtEnd() const { return position_ >= text_.size(); }

    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t values_ = 0;
    // Per depth: the elements of the array or object being read, moved into an exactly sized
    // vector once it is complete, so no value is moved again while its container grows.
    std::vector<std::vector<JsonValue>> arrayScratch_;
    std::vector<std::vector<JsonMember>> memberScratch_;
    // The texts that had escapes, unescaped; a deque, so earlier ones never move.
    std::deque<std::string> unescaped_;
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* blockNext_ = nullptr;
    std::size_t blockLeft_ = 0;
};

}  // namespace orvelle::runner
