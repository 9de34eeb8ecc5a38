/*
 * Maps an overlay's id or category to how its card and library tile look, through constant tables
 * and a switch. Ids are matched exactly and case-sensitively, and an id in no table gets a general
 * fallback instead of an error. The data range rules also read the map settings, since the map's
 * answer depends on its view mode.
 */
#include "editors/model/overlay_card_rules.h"

#include <array>
#include <utility>

namespace orvelle {

// The returned view points at a string literal, so it stays valid after the call whatever happens
// to the argument.
std::string_view overlayIconFor(std::string_view overlayId) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> icons{{
        {"airspeed", "speed"},
        {"dirtbikeSpeed", "speed"},
        {"attitude", "flight"},
        {"altitude", "terrain"},
        {"dirtbikeAltitudeGraph", "terrain"},
        {"snowDescentRail", "terrain"},
        {"heading", "explore"},
        {"dirtbikeCompass", "explore"},
        {"turnCoordinator", "rotate_right"},
        {"verticalSpeed", "vertical_align_center"},
        {"snowDescentRate", "vertical_align_center"},
        {"fighterHud", "center_focus_strong"},
        {"dirtbikeTrip", "route"},
        {"dirtbikeEndurance", "dashboard_customize"},
        {"trackOutline", "map"},
        {"snowSlopeAngle", "show_chart"},
        {"fourByFourPitch", "swap_vert_circle"},
        {"fourByFourRoll", "swap_horizontal_circle"},
        {"textOverlay", "title"},
        {"stopwatch", "timer_outlined"},
    }};
    for (const auto& [id, icon] : icons) {
        if (id == overlayId) {
            return icon;
        }
    }
    return "auto_awesome_motion";
}

OverlaySettingsBodyKind settingsBodyKindFor(const OverlayDefinition& definition) {
    using enum OverlaySettingsBodyKind;
    // The two id rules must run before the switch, which looks at the category alone and would
    // pick that category's body instead.
    if (definition.id == "carGForce") {
        return gForceNote;
    }
    if (definition.id == "stopwatch") {
        return stopwatchEditor;
    }
    // Without a default label, a compiler that checks enum switches can report a new category that
    // has no case here. The return after the switch covers values outside the listed ones.
    switch (definition.categoryId) {
        case OverlayCategoryId::maps:
            return mapCard;
        case OverlayCategoryId::aviation:
            return aviationCard;
        case OverlayCategoryId::dirtbike:
            return dirtbikeCard;
        case OverlayCategoryId::carTrack:
            return none;
        case OverlayCategoryId::fourByFour:
            return fourByFourCard;
        case OverlayCategoryId::snowboarding:
            return snowCard;
        case OverlayCategoryId::text:
            return textEditor;
    }
    return none;
}

bool showsDataRangeSelector(std::string_view overlayId, const MapOverlaySettings& mapSettings) {
    if (!overlayUsesTrackHistory(overlayId)) {
        return false;
    }
    // The mode is consulted for the map alone; other track-history overlays show the selector in
    // either case.
    return overlayId != "map" || mapSettings.mode() == MapViewMode::overview;
}

bool frameShowsDataRange(std::string_view overlayId, const MapOverlaySettings& mapSettings) {
    // For ids other than "map" this equals showsDataRangeSelector, so the two differ only for a
    // map in overview mode.
    return overlayId != "map" && showsDataRangeSelector(overlayId, mapSettings);
}

QMarginsF overlayPreviewPadding(std::string_view overlayId) {
    // No id stands in two of these lists, so the order of the checks below does not matter. Keep
    // it that way when adding one, or the first list wins.
    static constexpr std::array<std::string_view, 12> dials{
        "airspeed",        "attitude",       "altitude",      "heading",   "turnCoordinator", "verticalSpeed",
        "fourByFourPitch", "fourByFourRoll", "dirtbikeSpeed", "carGForce", "snowSlopeAngle",  "stopwatch"};
    static constexpr std::array<std::string_view, 2> rails{"snowDescentRail", "snowDescentRate"};
    static constexpr std::array<std::string_view, 7> wide{
        "carSpeed",          "lapTimer",        "acceleration",         "dirtbikeTrip",
        "dirtbikeEndurance", "dirtbikeCompass", "dirtbikeAltitudeGraph"};
    // Generic because the arrays differ in length and so in type.
    const auto holds = [overlayId](const auto& ids) {
        for (std::string_view id : ids) {
            if (id == overlayId) {
                return true;
            }
        }
        return false;
    };
    if (holds(dials)) {
        return QMarginsF(4, 4, 4, 4);
    }
    if (holds(rails)) {
        // QMarginsF takes left, top, right, bottom: rails get 5 at the sides and 4 above and
        // below, while the wide group below gets 4 at the sides and 8 above and below.
        return QMarginsF(5, 4, 5, 4);
    }
    if (holds(wide)) {
        return QMarginsF(4, 8, 4, 8);
    }
    return QMarginsF(6, 6, 6, 6);
}

double overlayLibraryCellAspect(std::optional<OverlayCategoryId> filter) {
    // The missing filter is tested first, since reading an empty optional is undefined. A ratio of
    // 0.93 makes a cell 93 px wide 100 px high.
    if (!filter || *filter == OverlayCategoryId::aviation) {
        return 0.93;
    }
    return *filter == OverlayCategoryId::snowboarding ? 0.98 : 1.0;
}

}  // namespace orvelle
