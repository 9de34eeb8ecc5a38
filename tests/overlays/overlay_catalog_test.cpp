/*
 * Pins down the fixed list of overlays that can be added and the rules attached to their ids. The
 * catalogue's size, order, category counts and titles are compared with literal values, so adding
 * or moving an entry means updating the numbers here. Lookups by id must match exactly. The last
 * test covers which overlays use track history, and when a requested data range is replaced by the
 * full recording.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/json_read.h"
#include "overlays/model/overlay_catalog.h"

using namespace orvelle;

TEST(OverlayCatalog, HoldsTwentyFiveUniqueEntriesInSevenCategories) {
    const auto catalog = overlayCatalog();
    // Stops the test on a wrong size, since front() and back() need a list that is not empty.
    ASSERT_EQ(catalog.size(), 25u);
    EXPECT_EQ(catalog.front().id, "map");
    EXPECT_EQ(catalog.back().id, "textOverlay");

    std::set<std::string_view> ids;
    std::map<OverlayCategoryId, int> counts;
    for (const auto& definition : catalog) {
        // insert() reports false in its second value when the id is already there, so a duplicate
        // is named in the failure.
        EXPECT_TRUE(ids.insert(definition.id).second) << definition.id;
        EXPECT_FALSE(definition.title.empty());
        EXPECT_FALSE(definition.description.empty());
        ++counts[definition.categoryId];
    }
    // The counts add up to the 25 entries. Comparing whole maps also catches an entry filed under
    // a category that is not listed.
    const std::map<OverlayCategoryId, int> expected{
        {OverlayCategoryId::maps, 1},     {OverlayCategoryId::aviation, 7},   {OverlayCategoryId::dirtbike, 6},
        {OverlayCategoryId::carTrack, 5}, {OverlayCategoryId::fourByFour, 2}, {OverlayCategoryId::snowboarding, 3},
        {OverlayCategoryId::text, 1}};
    EXPECT_EQ(counts, expected);

    const auto categories = overlayCategories();
    ASSERT_EQ(categories.size(), 7u);
    EXPECT_EQ(categories.front().id, OverlayCategoryId::maps);
    EXPECT_EQ(categories.back().id, OverlayCategoryId::text);
    EXPECT_EQ(categories[3].title, "Car / Track");
    EXPECT_EQ(enumName(categories[3].id, kOverlayCategoryIdNames), "carTrack");
}

TEST(OverlayCatalog, LookupIsExact) {
    const OverlayDefinition* text = overlayDefinitionById("textOverlay");
    ASSERT_NE(text, nullptr);
    // Compares addresses: the lookup returns the catalogue's own element, not a copy. Index 24 is
    // the last entry.
    EXPECT_EQ(text, &overlayCatalog()[24]);
    EXPECT_EQ(text->categoryId, OverlayCategoryId::text);
    EXPECT_EQ(text->title, "Text");

    const OverlayDefinition* stopwatch = overlayDefinitionById("stopwatch");
    ASSERT_NE(stopwatch, nullptr);
    EXPECT_EQ(stopwatch->title, "Stopwatch");
    EXPECT_EQ(stopwatch->description, "Start and stop a chronograph at video moments. No GPS required.");

    // Case and surrounding spaces matter. "fourByFourPitchRoll" is no catalogue entry either,
    // although the painter dispatch accepts it.
    for (const char* unknown : {"TextOverlay", "fourByFourPitchRoll", "", " map", "map "}) {
        EXPECT_EQ(overlayDefinitionById(unknown), nullptr) << '"' << unknown << '"';
    }
}

TEST(OverlayCatalog, TrackHistoryAndEffectiveDataRange) {
    const std::set<std::string_view> historyIds{"map",
                                                "dirtbikeTrip",
                                                "dirtbikeEndurance",
                                                "trackOutline",
                                                "dirtbikeAltitudeGraph",
                                                "snowDescentRail",
                                                "snowDescentRate",
                                                "snowSlopeAngle"};
    for (const auto& definition : overlayCatalog()) {
        EXPECT_EQ(overlayUsesTrackHistory(definition.id), historyIds.contains(definition.id)) << definition.id;
    }
    EXPECT_FALSE(overlayUsesTrackHistory("Map"));

    const MapOverlaySettings overview;
    // The rows below refer to the settings by reference, so this handle has to stay alive until
    // the loop is done.
    const auto follow = overview.copyWith({.mode = MapViewMode::follow});
    using enum OverlayDataRange;
    struct Case {
        const char* id;
        const MapOverlaySettings& map;
        OverlayDataRange expected;
    };
    // Each row asks for overlaySpan. Overlays without track history get the full recording
    // instead, and so does the map in follow mode; the track outline keeps the span whatever the
    // map does.
    const Case cases[] = {
        {"airspeed", overview, fullRecording},   {"airspeed", *follow, fullRecording},
        {"trackOutline", overview, overlaySpan}, {"trackOutline", *follow, overlaySpan},
        {"map", overview, overlaySpan},          {"map", *follow, fullRecording},
        {"unknownId", overview, fullRecording},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(effectiveOverlayDataRange(c.id, overlaySpan, c.map), c.expected) << c.id;
    }
    EXPECT_EQ(effectiveOverlayDataRange("trackOutline", fullRecording, overview), fullRecording);
    // An unknown name falls back to the value passed in.
    EXPECT_EQ(enumFromName(Json("whole"), kOverlayDataRangeNames, overlaySpan), overlaySpan);
}
