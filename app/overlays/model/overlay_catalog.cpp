/*
 * Keeps the overlay library in constexpr tables and answers lookups by scanning them from front to
 * back, so table order is also result order. The category and definition tables are joined by
 * category id, while the track-history list refers to definitions by id string. Range selection
 * builds on that list: it first asks whether an overlay uses history at all, and only then honours
 * the range chosen for the clip. Nothing here changes at run time, so there is no call order to
 * respect and returned views stay valid for the whole program.
 */
#include "overlays/model/overlay_catalog.h"

#include <algorithm>
#include <iterator>

namespace orvelle {

namespace {

using enum OverlayCategoryId;

// The array length is written out by hand. One initializer too many fails to compile, but one too
// few compiles and leaves a last entry with empty strings and the id maps, because a
// value-initialized enum is 0.
constexpr std::array<OverlayCategory, 7> kCategories{{
    {maps, "Maps", "Real-world map overlay with your GPS route and position.", "map"},
    {aviation, "Aviation", "Cockpit-style six-pack and navigation instruments.", "flight"},
    {dirtbike, "Dirt Bike", "Off-road speed, route trace, and ride distance overlays.", "two_wheeler"},
    {carTrack, "Car / Track", "Speed, G-force, lap timing, and acceleration overlays.", "speed"},
    {fourByFour, "4x4", "Off-road pitch and roll instrumentation overlays.", "terrain"},
    {snowboarding, "Snowboarding", "Snow line overlays and style metrics.", "downhill_skiing"},
    {text, "Text", "Styled, animated titles, captions, and label overlays.", "title"},
}};

// Rows of a category stand together for reading only; overlaysInCategory scans the whole table, so
// just the relative order within a category shows in its result. The length follows the same rule
// as above: raising 25 without adding a row leaves an entry with an empty id that counts as a maps
// overlay. Renaming an id here also means changing it in kTrackHistoryIds and in the size table of
// defaultOverlaySize, since both match by string.
constexpr std::array<OverlayDefinition, 25> kCatalog{{
    {"map", maps, "Map", "Top-down street/satellite/topo map with your route and live position."},
    {"airspeed", aviation, "Airspeed", "Shows indicated airspeed with color bands."},
    {"attitude", aviation, "Attitude", "Artificial horizon with pitch and roll."},
    {"altitude", aviation, "Altimeter", "Barometric altitude display."},
    {"heading", aviation, "Heading", "Magnetic compass direction."},
    {"turnCoordinator", aviation, "Turn Coordinator", "Rate of turn and slip indicator."},
    {"verticalSpeed", aviation, "Vertical Speed", "Rate of climb or descent."},
    {"fighterHud", aviation, "Fighter Jet HUD",
     "Monochrome HUD with airspeed/altitude tapes, attitude ladder, and heading rose."},
    {"dirtbikeSpeed", dirtbike, "Dirtbike Speedometer",
     "Configurable dirtbike speed gauge with classic, digital, and rally styles."},
    {"dirtbikeTrip", dirtbike, "Trip Gauge", "Distance counter with reset markers and mechanical/digital trip styles."},
    {"dirtbikeEndurance", dirtbike, "Endurance Dash",
     "Endurance-style digital cluster with configurable SPD/AVG/MAX/DST1/ODO/Clock fields."},
    {"trackOutline", dirtbike, "Track Outline", "Top-down route trace with current position marker."},
    {"dirtbikeAltitudeGraph", dirtbike, "Elevation Profile",
     "Full-ride elevation graph with moving rider marker and live readouts."},
    {"dirtbikeCompass", dirtbike, "Compass", "Scrolling compass tape showing heading and cardinal direction."},
    {"carSpeed", carTrack, "Speed Module", "Large speed readout with unit toggle."},
    {"carGForce", carTrack, "G-Force Module",
     "Smooth GPS-based cornering and braking estimate with a clear G readout."},
    {"stopwatch", carTrack, "Stopwatch", "Start and stop a chronograph at video moments. No GPS required."},
    {"lapTimer", carTrack, "Lap Timer Module", "Live lap time and delta vs best."},
    {"acceleration", carTrack, "Acceleration Module", "0-60, 60-130, and quarter-mile timing."},
    {"fourByFourPitch", fourByFour, "Pitch Gauge", "Standalone pitch inclinometer for off-road footage."},
    {"fourByFourRoll", fourByFour, "Roll Gauge", "Standalone roll inclinometer for off-road footage."},
    {"snowDescentRail", snowboarding, "Descent Rail",
     "Full-run vertical drop rail with live speed/elevation marker and max-speed ghost."},
    {"snowDescentRate", snowboarding, "Descent Rate", "Descent-focused vertical speed bar for skiing/snowboarding."},
    {"snowSlopeAngle", snowboarding, "Slope Angle", "GPS-derived terrain slope angle arc for skiing/snowboarding."},
    {"textOverlay", text, "Text", "Styled text with one-tap presets and in/out/loop animations."},
}};

// The compiler does not check these strings against kCatalog. An id that is misspelled or left out
// here counts as instantaneous, and effectiveOverlayDataRange then ignores the range chosen for
// its clips.
constexpr std::array<std::string_view, 8> kTrackHistoryIds{"map",
                                                           "dirtbikeTrip",
                                                           "dirtbikeEndurance",
                                                           "trackOutline",
                                                           "dirtbikeAltitudeGraph",
                                                           "snowDescentRail",
                                                           "snowDescentRate",
                                                           "snowSlopeAngle"};

}  // namespace

// The span points at a table with static storage, so callers may keep it without copying.
std::span<const OverlayCategory> overlayCategories() {
    return kCategories;
}

std::span<const OverlayDefinition> overlayCatalog() {
    return kCatalog;
}

// The entries are copies, but their string views still point at the literals of the table, so they
// outlive the vector. For example, fourByFour gives fourByFourPitch followed by fourByFourRoll.
std::vector<OverlayDefinition> overlaysInCategory(OverlayCategoryId category) {
    std::vector<OverlayDefinition> entries;
    std::copy_if(kCatalog.begin(), kCatalog.end(), std::back_inserter(entries),
                 [category](const OverlayDefinition& definition) { return definition.categoryId == category; });
    return entries;
}

// The pointer leads into kCatalog itself, so it never dangles and the same id gives the same
// address each time. The caller must test it for null before use.
const OverlayDefinition* overlayDefinitionById(std::string_view id) {
    const auto found = std::find_if(kCatalog.begin(), kCatalog.end(),
                                    [id](const OverlayDefinition& definition) { return definition.id == id; });
    return found == kCatalog.end() ? nullptr : &*found;
}

bool overlayUsesTrackHistory(std::string_view id) {
    return std::find(kTrackHistoryIds.begin(), kTrackHistoryIds.end(), id) != kTrackHistoryIds.end();
}

// Worked cases with overlaySpan chosen: airspeed gives fullRecording, trackOutline gives
// overlaySpan, and map gives overlaySpan in overview mode but fullRecording in any other mode.
OverlayDataRange effectiveOverlayDataRange(std::string_view id, OverlayDataRange chosen,
                                           const MapOverlaySettings& mapSettings) {
    // An id that is not in the catalogue also leaves here, with fullRecording.
    if (!overlayUsesTrackHistory(id)) {
        return OverlayDataRange::fullRecording;
    }
    // The map settings matter only to the map itself, so the other history overlays return before
    // the mode is read.
    if (id != "map") {
        return chosen;
    }
    // In follow mode the map always draws from the whole recording.
    return mapSettings.mode() == MapViewMode::overview ? chosen : OverlayDataRange::fullRecording;
}

}  // namespace orvelle
