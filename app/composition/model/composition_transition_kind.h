#pragma once

#include <array>
#include <string_view>

namespace orvelle {

// How the compositor blends two clips at a cut. Names are sent to the compositor and read from
// the command line, so they are append-only.
enum class CompositionTransitionKind { crossDissolve, dipToBlack, dipToWhite, additiveDissolve, wipe, push };

inline constexpr std::array<std::string_view, 6> compositionTransitionKindNames{
    "crossDissolve", "dipToBlack", "dipToWhite", "additiveDissolve", "wipe", "push"};

// The kind whose name equals `name` exactly (case matters); `crossDissolve` for any other text.
CompositionTransitionKind compositionTransitionKindFromName(std::string_view name);

std::string_view compositionTransitionKindName(CompositionTransitionKind kind);

}  // namespace orvelle
