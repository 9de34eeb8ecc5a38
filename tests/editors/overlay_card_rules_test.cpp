/*
 * Checks, without building a widget, the rules that decide what the settings card of an overlay
 * kind holds and when the gauges pane warns about telemetry. The first test walks the catalogue
 * itself and looks up each id in a table, so a new catalogue entry fails until it gets a row. The
 * second does the same for card icons, with an id outside that table for the fallback. The last
 * feeds plain fact records to two functions that answer separately: whether the notice shows and
 * whether it offers a repair. The tests share no state and can run in any order.
 */
#include "editors/model/overlay_card_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "editors/model/gauges_telemetry_notice.h"

using namespace orvelle;

namespace {

// A row stores the answers that differ freely between kinds. The frame and follow-mode answers are
// worked out from dataRangeInOverview in the loop, because they differ from it for the map alone.
struct CardExpectation {
    OverlaySettingsBodyKind body;
    bool dataRangeInOverview;  // showsDataRangeSelector with the map in overview
};

}  // namespace

// Every catalogue entry: which body its card gets, whether it offers the data range, and whether
// the frame shows it (never for the map, whose card has "Route span"; the map in follow mode none).
TEST(OverlayCardRules, BodyAndDataRangeOverTheWholeCatalogue) {
    using enum OverlaySettingsBodyKind;
    const std::map<std::string, CardExpectation> expected{
        {"map", {mapCard, true}},
        {"airspeed", {aviationCard, false}},
        {"attitude", {aviationCard, false}},
        {"altitude", {aviationCard, false}},
        {"heading", {aviationCard, false}},
        {"turnCoordinator", {aviationCard, false}},
        {"verticalSpeed", {aviationCard, false}},
        {"fighterHud", {aviationCard, false}},
        {"dirtbikeSpeed", {dirtbikeCard, false}},
        {"dirtbikeTrip", {dirtbikeCard, true}},
        {"dirtbikeEndurance", {dirtbikeCard, true}},
        {"trackOutline", {dirtbikeCard, true}},
        {"dirtbikeAltitudeGraph", {dirtbikeCard, true}},
        {"dirtbikeCompass", {dirtbikeCard, false}},
        {"carSpeed", {none, false}},
        {"carGForce", {gForceNote, false}},
        {"stopwatch", {stopwatchEditor, false}},
        {"lapTimer", {none, false}},
        {"acceleration", {none, false}},
        {"fourByFourPitch", {fourByFourCard, false}},
        {"fourByFourRoll", {fourByFourCard, false}},
        {"snowDescentRail", {snowCard, true}},
        {"snowDescentRate", {snowCard, true}},
        {"snowSlopeAngle", {snowCard, true}},
        {"textOverlay", {textEditor, false}},
    };
    // The default settings stand for the overview mode, and the copy changes nothing but the mode,
    // so a different answer for the two can come from the mode alone.
    const MapOverlaySettings overview;
    const MapOverlaySettings::Ptr follow = overview.copyWith({.mode = MapViewMode::follow});
    // Equal sizes catch a row whose catalogue entry was removed, which the loop would never visit.
    // The opposite case, an entry without a row, makes expected.at throw inside the loop.
    ASSERT_EQ(overlayCatalog().size(), expected.size());
    for (const OverlayDefinition& definition : overlayCatalog()) {
        const std::string id(definition.id);
        SCOPED_TRACE(id);
        const CardExpectation& want = expected.at(id);
        EXPECT_EQ(settingsBodyKindFor(definition), want.body);
        EXPECT_EQ(showsDataRangeSelector(id, overview), want.dataRangeInOverview);
        // For "map" the table says true, but the id test turns the expectation to false. For
        // "dirtbikeTrip" it stays true, and for "airspeed" it is false either way.
        EXPECT_EQ(frameShowsDataRange(id, overview), want.dataRangeInOverview && id != "map");
        EXPECT_EQ(showsDataRangeSelector(id, *follow), want.dataRangeInOverview && id != "map");
    }
}

// Kinds without an icon of their own share "auto_awesome_motion". The "unknown" row shows that an
// id outside the catalogue gets that icon too, instead of failing.
TEST(OverlayCardRules, HeadIcons) {
    const std::pair<const char*, const char*> cases[] = {
        {"airspeed", "speed"},
        {"dirtbikeSpeed", "speed"},
        {"snowDescentRail", "terrain"},
        {"dirtbikeCompass", "explore"},
        {"snowDescentRate", "vertical_align_center"},
        {"fourByFourRoll", "swap_horizontal_circle"},
        {"stopwatch", "timer_outlined"},
        {"map", "auto_awesome_motion"},
        {"carGForce", "auto_awesome_motion"},
        {"unknown", "auto_awesome_motion"},
    };
    for (const auto& [id, icon] : cases) {
        EXPECT_EQ(overlayIconFor(id), icon) << id;
    }
}

TEST(GaugesTelemetryNotice, ShownOnlyWhenTheLoadedClipsTelemetryCannotDriveTheGauges) {
    using enum TelemetryLoadStatus;
    using Health = TelemetryDatasetHealthStatus;
    struct Case {
        const char* name;
        GaugesTelemetryFacts facts;
        bool shown;
        bool offersRepair;
    };
    // Both answers are listed because neither follows from the other: unusable data without a
    // video hides the notice yet still answers yes to the repair, and a failed load shows the
    // notice without one. Once repaired data exists no repair is offered, even while the original
    // is in use.
    const Case cases[] = {
        {"no video, failed load", {.videoLoaded = false, .status = failed}, false, false},
        {"no video, unusable data", {.videoLoaded = false, .status = ready, .health = Health::unusable}, false, true},
        {"idle", {.videoLoaded = true, .status = idle}, false, false},
        {"extracting", {.videoLoaded = true, .status = extracting}, false, false},
        {"failed", {.videoLoaded = true, .status = failed}, true, false},
        {"ready without a dataset", {.videoLoaded = true, .status = ready}, true, true},
        {"ready and unusable", {.videoLoaded = true, .status = ready, .health = Health::unusable}, true, true},
        {"ready with warnings", {.videoLoaded = true, .status = ready, .health = Health::warning}, false, true},
        {"ready and healthy", {.videoLoaded = true, .status = ready, .health = Health::healthy}, false, true},
        {"repaired data in use",
         {.videoLoaded = true,
          .status = ready,
          .dataMode = TelemetryDataMode::repaired,
          .hasRepaired = true,
          .health = Health::unusable},
         false,
         false},
        {"repaired data exists, original in use",
         {.videoLoaded = true, .status = ready, .hasRepaired = true, .health = Health::unusable},
         true,
         false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(shouldShowGaugesTelemetryNotice(test.facts), test.shown) << test.name;
        EXPECT_EQ(gaugesNoticeOffersRepair(test.facts), test.offersRepair) << test.name;
    }
    EXPECT_TRUE(gaugesTelemetryNoticeText(failed).startsWith("This clip has no telemetry data"));
    EXPECT_TRUE(gaugesTelemetryNoticeText(ready).startsWith("This clip has no usable telemetry"));
}
