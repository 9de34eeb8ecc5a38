#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

// The tag scans the GPX reader is made of, written by hand so that each costs one pass over the
// text it searches (a backtracking pattern engine recurses per character and can exhaust the
// stack on a long element). Names match without regard to ASCII letter case, may carry a
// "prefix:" of word characters ([A-Za-z0-9_]), and must end at a word boundary.

// An opening tag `<[prefix:]name ...>`: the text between the name and the first '>' after it,
// and the position just after that '>'.
struct GpxOpenTag {
    std::string_view attributes;
    std::size_t end = 0;
};

// A closing tag `</[prefix:]name>`: where it starts and the position just after it.
struct GpxCloseTag {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The first opening tag of `name` at or after `from`; none when there is none.
std::optional<GpxOpenTag> findGpxOpenTag(std::string_view text, std::size_t from, std::string_view name);

// The first closing tag of `name` at or after `from`; none when there is none.
std::optional<GpxCloseTag> findGpxCloseTag(std::string_view text, std::size_t from, std::string_view name);

// The text of the first element `name` in `text` (its content up to the first closing tag of the
// same name, any prefix), trimmed and entity-decoded; none when there is none.
std::optional<std::string> gpxChildText(std::string_view text, std::string_view name);

// The value of the first `name = "value"` (either quote on either side) in an element's
// attribute text, entity-decoded; none when there is none. The name is found anywhere, also at
// the end of a longer attribute name, as the reader has always done.
std::optional<std::string> gpxAttributeValue(std::string_view attributes, std::string_view name);

// Replaces, in this order, &quot; &apos; &lt; &gt; and last &amp;, so every value is decoded
// exactly once ("&amp;lt;" gives "&lt;").
std::string decodeGpxEntities(std::string_view text);

}  // namespace orvelle
