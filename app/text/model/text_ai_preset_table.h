#pragma once

#include <string_view>

#include "text/model/text_ai_primitives.h"

namespace orvelle {

// N(x) + 0.5 N(2.03x + 7.7) + 0.25 N(4.07x + 13.1): the rougher noise of fire and smoke.
double layeredNoise(double x);

// The preset of a resolved in or out name (exact, case-sensitive), or null for any other name.
// The table is built once, on first use, never changes and may be read from any thread.
const PresetDefinition* presetImplementation(std::string_view name);

// The number of entries of the table (every in and out preset name, nothing else).
int presetImplementationCount();

}  // namespace orvelle
