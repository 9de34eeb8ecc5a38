#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

// A walk through a JSON text that finds where its values lie without building a tree: a reader
// of a document of many megabytes walks its outer objects and lists this way, in one pass, and
// parses only the pieces it needs. The walk checks the frame it walks (brackets, commas, colons,
// keys); the values it steps over are checked for matching brackets and closed strings, not for
// their own syntax, so whatever a reader takes from a value it still parses as JSON.
class JsonTextWalk {
public:
    explicit JsonTextWalk(std::string_view text, std::size_t at = 0) : text_(text), at_(at) {}

    std::size_t position() const { return at_; }
    // Back (or on) to a position of the same text, such as the start of a value a reader gave up.
    void moveTo(std::size_t at) { at_ = at; }
    // The next byte after white space, the walk moved onto it; '\0' at the end of the text.
    char next();
    // Whether only white space is left.
    bool atEnd();
    // Steps over the value at the position and gives its text; none when it is damaged (brackets
    // that do not match, a string or the text cut short), the walk then left where it stopped.
    std::optional<std::string_view> value();
    // value() that also appends the value's text to `compact` with the white space between its
    // tokens left out (as appendCompactJson), in the same pass.
    std::optional<std::string_view> value(std::string& compact);
    // Walks the object at the position: `member` is called with each decoded key and the walk at
    // its value, which it must step over (value() or a walk of its own); it returns false to
    // stop. False when the object's frame is damaged or a member stopped the walk.
    bool object(const std::function<bool(const std::string& key)>& member);
    // The same for the elements of the array at the position.
    bool array(const std::function<bool()>& element);

private:
    std::string_view text_;
    std::size_t at_;
};

// The end (one past the last byte) of the JSON value that starts at `start`, which must be its
// first byte; none when the text ends first or a bracket does not match.
std::optional<std::size_t> jsonValueEnd(std::string_view text, std::size_t start);

// `value` with the white space between its tokens left out: two texts of the same JSON value
// that differ only in layout (a pretty writer's indentation at different depths) give the same
// text.
void appendCompactJson(std::string& out, std::string_view value);

}  // namespace orvelle
