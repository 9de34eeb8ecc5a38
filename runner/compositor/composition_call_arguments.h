#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "channels/encodable_value.h"

// How the composition channel reads its arguments. A call whose arguments are not a map has every
// key absent.

namespace orvelle::runner {

// A 32-bit or 64-bit integer as it is, a real truncated toward zero and saturated to the 64-bit
// range; a NaN, any other kind or a missing key is absent.
std::optional<int64_t> WholeNumberArgument(const channels::EncodableValue& arguments, const char* key);

// WholeNumberArgument saturated to the 32-bit range.
std::optional<int32_t> WholeNumber32Argument(const channels::EncodableValue& arguments, const char* key);

// An integer converted to a real, or a real; otherwise `fallback`.
double RealArgument(const channels::EncodableValue& arguments, const char* key, double fallback);

// A string; otherwise empty.
std::string TextArgument(const channels::EncodableValue& arguments, const char* key);

}  // namespace orvelle::runner
