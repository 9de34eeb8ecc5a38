#pragma once

#include <optional>
#include <string_view>

#include "core/json.h"

namespace orvelle {

// Parses JSON text read from outside (files, other programs). A number beyond the range of a
// double ("1e400") fails like any other malformed text, with Json::parse_error, rather than
// with the reader's out_of_range that no caller expects.
Json parseJsonText(std::string_view text);

// The object that `text` holds, or none when it is malformed or holds anything but an object:
// for readers of outside files whose every failure is "no usable file".
std::optional<Json> parseJsonObjectText(std::string_view text);

// The parse_error that stands for `error` of a JSON reader: the same error when it is one,
// else (a number out of range) a parse_error with its message.
[[noreturn]] void throwAsParseError(const Json::exception& error);

}  // namespace orvelle
