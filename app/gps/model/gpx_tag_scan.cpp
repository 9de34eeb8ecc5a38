/*
 * Finds tags, element texts and attribute values in GPX text with plain index scans. The tag
 * finders jump from one angle bracket to the next and let qualifiedNameEnd decide whether the
 * wanted name stands there; gpxChildText pairs an opening tag with the first closing tag after it,
 * then trims and decodes what lies between. Nothing is kept between calls. The attributes view of
 * a GpxOpenTag points into the searched text, which must outlive it, while element texts and
 * attribute values come back as strings of their own.
 */
#include "gps/model/gpx_tag_scan.h"

namespace orvelle {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Compares plain ASCII ranges, so the locale has no influence and a byte of a multi-byte UTF-8
// character ends a name.
bool isWordCharacter(char character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'z') ||
           (character >= 'A' && character <= 'Z') || character == '_';
}

// White space as the patterns' \s: space, tab, line feed, vertical tab, form feed, return.
bool isBlank(char character) {
    return character == ' ' || (character >= '\t' && character <= '\r');
}

char gpxTagScanLowerAscii(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

// `name` (lower case) at `position`, in any letter case.
bool hasNameAt(std::string_view text, std::size_t position, std::string_view name) {
    // The position is checked first because the subtraction is unsigned and would wrap to a huge
    // number past the end of the text.
    if (position > text.size() || text.size() - position < name.size()) {
        return false;
    }
    for (std::size_t index = 0; index < name.size(); ++index) {
        if (gpxTagScanLowerAscii(text[position + index]) != name[index]) {
            return false;
        }
    }
    return true;
}

// How a name must end to count. The word boundary keeps "trk" from being found in "<trkpt", and
// the closing form allows nothing, not even a space, between the name and '>'.
enum class NameEnd {
    wordBoundary,  // an opening tag: the next character is not a word character (or the text ends)
    closingAngle,  // a closing tag: the next character is '>'
};

bool endsProperly(std::string_view text, std::size_t position, NameEnd end) {
    if (end == NameEnd::wordBoundary) {
        return position >= text.size() || !isWordCharacter(text[position]);
    }
    return position < text.size() && text[position] == '>';
}

// The position after `[prefix:]name` starting at `position`, or npos. The prefixed reading is
// tried first, as a greedy optional group would.
std::size_t qualifiedNameEnd(std::string_view text, std::size_t position, std::string_view name, NameEnd end) {
    // Takes the run of word characters as a possible prefix. In "gpx:time" the run stops at index
    // 3, so "time" is compared from index 4; without a colon there the name has to start at the
    // position itself.
    std::size_t run = position;
    while (run < text.size() && isWordCharacter(text[run])) {
        ++run;
    }
    if (run > position && run < text.size() && text[run] == ':' && hasNameAt(text, run + 1, name) &&
        endsProperly(text, run + 1 + name.size(), end)) {
        return run + 1 + name.size();
    }
    if (hasNameAt(text, position, name) && endsProperly(text, position + name.size(), end)) {
        return position + name.size();
    }
    return npos;
}

// Returns a view into the given text. For text of blanks only, the first loop reaches the end and
// the second does not run, which gives an empty view.
std::string_view gpxTagScanTrimmed(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first])) {
        ++first;
    }
    std::size_t last = text.size();
    while (last > first && isBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

// Builds the result in one pass and never searches its own output, so a replacement cannot form a
// new match within the same call. The searched string must not be empty, or the search would not
// advance.
void replaceAll(std::string& text, std::string_view from, char to) {
    std::size_t found = text.find(from);
    if (found == std::string::npos) {
        return;
    }
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    while (found != std::string::npos) {
        result.append(text, copied, found - copied);
        result += to;
        copied = found + from.size();
        found = text.find(from, copied);
    }
    result.append(text, copied, std::string::npos);
    text = std::move(result);
}

}  // namespace

std::optional<GpxOpenTag> findGpxOpenTag(std::string_view text, std::size_t from, std::string_view name) {
    // Closing tags drop out by themselves, since the '/' after '<' is neither a word character nor
    // the start of a name.
    for (std::size_t angle = text.find('<', from); angle != npos; angle = text.find('<', angle + 1)) {
        const std::size_t nameEnd = qualifiedNameEnd(text, angle + 1, name, NameEnd::wordBoundary);
        if (nameEnd == npos) {
            continue;
        }
        const std::size_t close = text.find('>', nameEnd);
        if (close == npos) {
            return std::nullopt;  // no later tag can be closed either
        }
        // For `<trkpt lat="1"/>` the attributes are ` lat="1"/`: the slash of a self-closing tag
        // stays at their end, where a caller can see it.
        return GpxOpenTag{text.substr(nameEnd, close - nameEnd), close + 1};
    }
    return std::nullopt;
}

std::optional<GpxCloseTag> findGpxCloseTag(std::string_view text, std::size_t from, std::string_view name) {
    for (std::size_t angle = text.find("</", from); angle != npos; angle = text.find("</", angle + 1)) {
        const std::size_t nameEnd = qualifiedNameEnd(text, angle + 2, name, NameEnd::closingAngle);
        if (nameEnd != npos) {
            return GpxCloseTag{angle, nameEnd + 1};
        }
    }
    return std::nullopt;
}

std::optional<std::string> gpxChildText(std::string_view text, std::string_view name) {
    const auto open = findGpxOpenTag(text, 0, name);
    if (!open) {
        return std::nullopt;
    }
    // Without a closing tag after the first opening one, none follows a later opening one either.
    const auto close = findGpxCloseTag(text, open->end, name);
    if (!close) {
        return std::nullopt;
    }
    // An element with nothing but blanks between its tags gives an empty string, which differs
    // from the none of a missing element.
    return decodeGpxEntities(gpxTagScanTrimmed(text.substr(open->end, close->begin - open->end)));
}

std::optional<std::string> gpxAttributeValue(std::string_view attributes, std::string_view name) {
    // Tries the name at each offset. The bound is a sum because a subtraction would wrap when the
    // attribute text is shorter than the name. A hit that is not followed by '=' and a quote, with
    // blanks allowed around the '=', is dropped and the scan goes on one character later.
    for (std::size_t found = 0; found + name.size() <= attributes.size(); ++found) {
        if (!hasNameAt(attributes, found, name)) {
            continue;
        }
        std::size_t position = found + name.size();
        while (position < attributes.size() && isBlank(attributes[position])) {
            ++position;
        }
        if (position >= attributes.size() || attributes[position] != '=') {
            continue;
        }
        ++position;
        while (position < attributes.size() && isBlank(attributes[position])) {
            ++position;
        }
        if (position >= attributes.size() || (attributes[position] != '"' && attributes[position] != '\'')) {
            continue;
        }
        const std::size_t valueBegin = position + 1;
        const std::size_t valueEnd = attributes.find_first_of("\"'", valueBegin);
        if (valueEnd == npos) {
            return std::nullopt;  // any later value would have to end at a quote too
        }
        return decodeGpxEntities(attributes.substr(valueBegin, valueEnd - valueBegin));
    }
    return std::nullopt;
}

std::string decodeGpxEntities(std::string_view text) {
    std::string result(text);
    // Each of the five entities starts with an ampersand, so text without one needs no replacement
    // pass.
    if (result.find('&') == std::string::npos) {
        return result;
    }
    replaceAll(result, "&quot;", '"');
    replaceAll(result, "&apos;", '\'');
    replaceAll(result, "&lt;", '<');
    replaceAll(result, "&gt;", '>');
    replaceAll(result, "&amp;", '&');
    return result;
}

}  // namespace orvelle
