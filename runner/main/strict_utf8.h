#pragma once

#include <string_view>

#include <QString>

namespace orvelle::runner {

// Texts that reach the program as raw bytes (command-line arguments, channel texts) are UTF-8.
// A malformed one is dropped whole rather than shown with replacement characters, so a caller
// gets either the exact text or an empty one.
bool isValidUtf8(std::string_view bytes);

// The text of `bytes`, or an empty text when they are not valid UTF-8.
QString textFromStrictUtf8(std::string_view bytes);

}  // namespace orvelle::runner
