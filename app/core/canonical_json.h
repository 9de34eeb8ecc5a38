#pragma once

#include <string>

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

}  // namespace orvelle
