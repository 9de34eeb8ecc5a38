#pragma once

#include <QMarginsF>

#include <optional>
#include <string_view>

#include "overlays/model/map_overlay_settings.h"
#include "overlays/model/overlay_catalog.h"

// What the overlay settings card and the overlay library decide from an overlay's id alone: the
// card's head icon, which body a card gets, whether its frame offers the data range choice, and
// the library tile's preview inset and cell shape.

namespace orvelle {

// The Material icon name of the card head of an overlay ("auto_awesome_motion" for ids without
// an icon of their own).
std::string_view overlayIconFor(std::string_view overlayId);

// The body a settings card shows under its frame; the first matching rule wins: the G-force note
// and the stopwatch editor by id, then one body per category (carTrack has none).
enum class OverlaySettingsBodyKind {
    none,
    gForceNote,
    stopwatchEditor,
    mapCard,
    aviationCard,
    dirtbikeCard,
    fourByFourCard,
    snowCard,
    textEditor,
};
OverlaySettingsBodyKind settingsBodyKindFor(const OverlayDefinition& definition);

// The fixed explanation shown as the body of the G-force module's card.
inline constexpr char kGForceSettingsNote[] =
    "GPS estimate of cornering, acceleration and braking. The dot shows felt pull: right turns pull left, left "
    "turns pull right; braking moves it up and acceleration down. Rings show 0.5 and 1 G. Amber means over 1 G. "
    "Smoothed over 1.2 seconds; excludes bumps and gravity. Requires GPS speed and course. Use Repair Telemetry "
    "for noisy GPS.";

// Whether an overlay draws on telemetry history chosen by its data range: the track-history
// overlays, the map only in overview mode.
bool showsDataRangeSelector(std::string_view overlayId, const MapOverlaySettings& mapSettings);
// Whether the card's frame shows the choice: never for the map, whose card has its own "Route span".
bool frameShowsDataRange(std::string_view overlayId, const MapOverlaySettings& mapSettings);

// The inset of an overlay's preview inside its library tile, px.
QMarginsF overlayPreviewPadding(std::string_view overlayId);
// The width:height ratio of a library cell under a category filter (none = "All").
double overlayLibraryCellAspect(std::optional<OverlayCategoryId> filter);

}  // namespace orvelle
