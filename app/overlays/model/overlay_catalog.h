#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "overlays/model/map_overlay_settings.h"

// The fixed, compiled-in list of every overlay kind the editor offers. An overlay's id is what an
// overlay clip stores, what the studio keys its per-overlay state by, what analytics events carry
// and what the painter dispatch switches on.

namespace orvelle {

// Names are used wherever a category is named outside the program (analytics "overlay_category").
enum class OverlayCategoryId { maps, aviation, dirtbike, carTrack, fourByFour, snowboarding, text };
inline constexpr std::array<std::string_view, 7> kOverlayCategoryIdNames{
    "maps", "aviation", "dirtbike", "carTrack", "fourByFour", "snowboarding", "text"};

struct OverlayCategory {
    OverlayCategoryId id;
    std::string_view title;
    std::string_view description;
    // Name of the glyph in the application's icon font.
    std::string_view icon;
};

struct OverlayDefinition {
    // Unique within the catalogue, compared case-sensitively.
    std::string_view id;
    OverlayCategoryId categoryId;
    std::string_view title;
    std::string_view description;
};

// How much telemetry history an overlay clip draws on: only the stretch under the clip's own
// span, or the whole recording. Stored per clip by name; an unknown name reads as overlaySpan.
enum class OverlayDataRange { overlaySpan, fullRecording };
inline constexpr std::array<std::string_view, 2> kOverlayDataRangeNames{"overlaySpan", "fullRecording"};

// The seven categories, in chip order: maps first, text last.
std::span<const OverlayCategory> overlayCategories();

// The 25 overlay kinds, in the order of the overlay library.
std::span<const OverlayDefinition> overlayCatalog();

// The catalogue entries of one category, in catalogue order.
std::vector<OverlayDefinition> overlaysInCategory(OverlayCategoryId category);

// The catalogue entry whose id equals `id` exactly (no trimming, no case folding), or null.
const OverlayDefinition* overlayDefinitionById(std::string_view id);

// Whether the overlay's picture depends on telemetry before the current moment (route, distance,
// elevation history, run statistics) rather than on the instant alone.
bool overlayUsesTrackHistory(std::string_view id);

// The range the preview and the export resolve telemetry with for a clip of overlay `id`:
// instantaneous overlays always use the whole recording; the map in follow mode does too.
OverlayDataRange effectiveOverlayDataRange(std::string_view id, OverlayDataRange chosen,
                                           const MapOverlaySettings& mapSettings);

}  // namespace orvelle
