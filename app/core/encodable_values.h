#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "channels/encodable_value.h"
#include "core/json.h"

// Reading channel replies and writing channel arguments. Replies come from the other deliverable
// and may hold anything: every reader takes a missing value (null pointer) or a value of another
// kind as none.

namespace orvelle {

// An int32 or int64 as it is; a double truncated toward zero and saturated at the ends of the
// 64-bit range (a NaN gives none); anything else none.
std::optional<int64_t> encodableInt(const channels::EncodableValue* value);

// encodableInt saturated into the int range.
std::optional<int> encodableInt32(const channels::EncodableValue* value);

// Any number as a double; anything else none.
std::optional<double> encodableDouble(const channels::EncodableValue* value);

// True only for the boolean true.
bool encodableIsTrue(const channels::EncodableValue* value);

// The text of a string value; anything else none.
std::optional<std::string> encodableText(const channels::EncodableValue* value);

// A whole number as the standard codec sends it: int32 when it fits, else int64.
channels::EncodableValue encodableInteger(int64_t value);

// The channel form of a JSON value: objects become maps with the same keys, arrays lists, whole
// numbers int32 when they fit (int64 otherwise), as the standard codec sends integers.
channels::EncodableValue encodableFromJson(const Json& value);

}  // namespace orvelle
