#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

// The preset names an in phase and an out phase may play. A definition keeps any name it was
// given; compiling it resolves the name against these sets.
extern const std::array<std::string_view, 45> inPresetNames;
extern const std::array<std::string_view, 39> outPresetNames;

// The name itself when it is one of the in (out) presets, else "fadeIn" ("fadeOut"). Matched
// exactly, so an out preset on an in phase is replaced like any unknown name.
std::string resolveInPreset(const std::optional<std::string>& name);
std::string resolveOutPreset(const std::optional<std::string>& name);

}  // namespace orvelle
