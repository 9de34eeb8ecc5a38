#pragma once

#include <string_view>
#include <unordered_map>

#include "text/model/text_ai_primitives.h"

namespace orvelle {

// N(x) + 0.5 N(2.03x + 7.7) + 0.25 N(4.07x + 13.1): the rougher noise of fire and smoke.
double layeredNoise(double x);

// Every in and out preset by name (exact, case-sensitive), nothing else. Built once, on first
// use, never changes and may be read from any thread.
const std::unordered_map<std::string_view, PresetDefinition>& presetImplementations();

// The entry of `presetImplementations` for a resolved in or out name, or null for any other name.
const PresetDefinition* presetImplementation(std::string_view name);

}  // namespace orvelle
