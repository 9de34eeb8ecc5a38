#pragma once

#include <array>
#include <string_view>

#include "timeline/model/timeline_enums.h"

// The six cut transitions offered to the user, in the order the timeline menus and the
// transitions panel list them.

namespace orvelle {

struct TransitionCatalogEntry {
    TimelineTransitionKind kind;
    std::string_view label;
    // The name of the entry's icon in the standard icon set.
    std::string_view iconName;
};

inline constexpr std::array<TransitionCatalogEntry, 6> kTransitionCatalog{{
    {TimelineTransitionKind::crossDissolve, "Cross dissolve", "gradient"},
    {TimelineTransitionKind::dipToBlack, "Dip to black", "tonality"},
    {TimelineTransitionKind::dipToWhite, "Dip to white", "brightness_5"},
    {TimelineTransitionKind::additiveDissolve, "Additive dissolve", "flare"},
    {TimelineTransitionKind::wipe, "Wipe", "switch_right"},
    {TimelineTransitionKind::push, "Push", "double_arrow"},
}};

inline constexpr const std::array<TransitionCatalogEntry, 6>& transitionCatalog() {
    return kTransitionCatalog;
}

// The entry of the kind; the cross dissolve for the fades, which the catalogue does not offer.
inline constexpr const TransitionCatalogEntry& transitionCatalogEntryFor(TimelineTransitionKind kind) {
    for (const auto& entry : kTransitionCatalog) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    return kTransitionCatalog.front();
}

}  // namespace orvelle
