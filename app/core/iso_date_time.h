#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvelle {

// Milliseconds since 1970-01-01 UTC of an ISO 8601 date-time text, fractions dropped toward the
// past. Accepts a date ("2024-05-01" or "20240501") optionally followed by 'T' or a space and a
// time ("13", "13:45", "13:45:10", "134510", with a fraction after '.' or ','), then optionally a
// zone designator ("Z", "+02", "+02:00", "-0530"). With a zone the text is that instant; without
// one it is the machine's local time. Anything else, or a field out of range, gives none.
std::optional<int64_t> isoDateTimeToEpochMs(std::string_view text);

}  // namespace orvelle
