/*
 * Gives callers one failure type for outside JSON: out_of_range becomes a parse_error, and the
 * object reader turns either into an empty result.
 */
#include "core/json_text.h"

#include <string>

namespace orvelle {

void throwAsParseError(const Json::exception& error) {
    // The test is on the error's dynamic type, so a parse_error keeps its own id and position.
    if (const auto* parseError = dynamic_cast<const Json::parse_error*>(&error)) {
        throw *parseError;
    }
    throw Json::parse_error::create(101, 0, std::string("syntax error: ") + error.what(), nullptr);
}

Json parseJsonText(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::out_of_range& error) {
        throwAsParseError(error);
    }
}

std::optional<Json> parseJsonObjectText(std::string_view text) {
    try {
        Json document = parseJsonText(text);
        if (document.is_object()) {
            return document;
        }
    } catch (const Json::exception&) {
    }
    return std::nullopt;
}

}  // namespace orvelle
