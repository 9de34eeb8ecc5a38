#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/json.h"

// Readers shared by the JSON forms of the overlay settings. Each gives none (or an empty list)
// for a value it cannot read, so the caller keeps its default.

namespace orvelle {

// The value itself when it is a JSON object, else null.
const Json* asJsonMap(const Json& value);

// A number as a 32-bit ARGB colour: fractions truncate toward zero and bits above the low 32 are
// ignored. Anything that is not a number gives none.
std::optional<uint32_t> colorFromJson(const Json& value);

// The numbers of an array, in array order, as doubles; other elements are skipped. Anything but
// an array gives an empty list.
std::vector<double> resetPointsFromJson(const Json& value);

// A list of doubles as a JSON array of numbers.
Json numbersToJson(const std::vector<double>& values);

}  // namespace orvelle
