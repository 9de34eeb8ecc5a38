/*
 * Drives StudioState through its public calls and compares three results: the state read back, the
 * recorded events with their properties, and the number of change notifications. Apart from the
 * anchor bucket test, which calls a static function, each test creates its own StudioFixture, so
 * no state passes between tests. Within a test the calls build on each other, so adding or moving
 * one shifts the event indexes and totals checked further down. Clearing the events does not reset
 * the notification count, which keeps running to the end of the test. Many steps are deliberate
 * no-ops that show up only as an unchanged total.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "project/model/media_asset.h"
#include "state/model/overlay_placement.h"
#include "timeline/model/video_clip.h"
#include "support/studio_state_fixture.h"
#include "support/event_loop.h"

using namespace orvelle;
using orvelle::testing::RecordedEvent;
using orvelle::testing::StudioFixture;

namespace {

// Reduces the events to their names in the order they were recorded, so one vector comparison
// checks order, count and absence of extra events together.
std::vector<std::string> names(const std::vector<RecordedEvent>& events) {
    std::vector<std::string> result;
    for (const auto& event : events) {
        result.push_back(event.name);
    }
    return result;
}

// The event's properties without the three standard ones that every studio event carries.
Json ownProperties(const RecordedEvent& event) {
    // Works on a copy, so the recorded event keeps its standard properties for checks that need
    // them.
    Json properties = event.properties;
    for (const char* key : {"has_video_loaded", "enabled_overlay_count", "video_overlay_count"}) {
        properties.erase(key);
    }
    return properties;
}

}  // namespace

TEST(StudioState, StartsWithEveryCatalogueOverlayDisabledInTheTray) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    // The number follows the catalogue: adding or removing an overlay there means changing it
    // here, and possibly the 24 in the category filter test as well.
    ASSERT_EQ(studio.overlayUiStates().size(), 25u);
    EXPECT_EQ(studio.overlayUiStates().front().first, "map");
    for (const auto& [id, state] : studio.overlayUiStates()) {
        EXPECT_FALSE(state.enabled) << id;
        EXPECT_EQ(state.surface, OverlaySurface::tray) << id;
        EXPECT_EQ(state.offset, QPointF(0.05, 0.05)) << id;
    }
    // A sample of the catalogue rather than all 25 entries. It mixes overlays with a size of their
    // own, such as the wide lapTimer and the tall snowDescentRail, with some at 0.2 by 0.2. Sizes
    // are fractions of the picture, not pixels.
    const std::pair<const char*, QSizeF> sizes[] = {
        {"airspeed", {0.26, 0.26}},   {"verticalSpeed", {0.26, 0.26}},  {"trackOutline", {0.34, 0.32}},
        {"stopwatch", {0.24, 0.24}},  {"lapTimer", {0.28, 0.13}},       {"snowDescentRail", {0.18, 0.86}},
        {"fighterHud", {0.72, 0.56}}, {"fourByFourRoll", {0.24, 0.24}}, {"map", {0.2, 0.2}},
        {"textOverlay", {0.2, 0.2}},  {"carSpeed", {0.2, 0.2}},
    };
    for (const auto& [id, size] : sizes) {
        EXPECT_EQ(studio.overlayState(id).size, size) << id;
    }
    EXPECT_TRUE(studio.enabledOverlays().empty());
    EXPECT_TRUE(studio.videoSurfaceOverlays().empty());
    // Each operand is an optional tested for having a value, so the single check fails if either
    // panel is open or a video path is set.
    EXPECT_FALSE(studio.leftPanelId() || studio.rightPanelId() || studio.videoPath());
    EXPECT_EQ(studio.exportStatus(), "Ready to export");
    EXPECT_EQ(studio.previewCalibration(), NativeSphericalPreviewCalibration{});
    EXPECT_EQ(studio.previewCalibration().radiusScale, 0.529);

    // Passes a property under the same name as a standard one. The caller's value must win, yet
    // stay in the standard property's position, while a new key such as extra goes to the end.
    // Comparing the dumped text checks that order as well as the values.
    studio.trackEvent("probe", {{"video_overlay_count", "mine"}, {"extra", 1}});
    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].properties.dump(),
              R"({"has_video_loaded":false,"enabled_overlay_count":0,"video_overlay_count":"mine","extra":1})");
}

TEST(StudioState, RightPanelsOpenAndCloseWithTheirEvents) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();

    studio.toggleRightPanel("audio");  // opens silently
    EXPECT_EQ(studio.rightPanelId(), "audio");
    studio.toggleRightPanel("audio");
    EXPECT_EQ(studio.rightPanelId(), std::nullopt);
    EXPECT_EQ(names(fixture.events()), std::vector<std::string>{"audio_panel_closed"});
    // One notification for opening and one for closing: the silent open skips only the event, not
    // the notification.
    EXPECT_EQ(fixture.notifications(), 2);

    studio.closeRightPanel();  // nothing open
    EXPECT_EQ(fixture.notifications(), 2);

    fixture.clearEvents();
    studio.openAccountPanel();
    // Opening the panel that is already open must do nothing, so the total rises from 2 to 3 and
    // not to 4.
    studio.openAccountPanel();
    EXPECT_EQ(fixture.notifications(), 3);
    studio.openOverlayPanel();  // replaces the account panel
    EXPECT_EQ(studio.rightPanelId(), "overlay");
    studio.toggleRightPanel("export");
    // The export panel is open here, so the first toggle switches to overlay and only the second
    // one closes it.
    studio.toggleRightPanel("overlay");
    studio.toggleRightPanel("overlay");
    studio.openInsta360Panel();
    studio.closeRightPanel();  // no event for the 360 panel
    studio.openTransitionPanel();
    studio.openAudioPanel();
    studio.openRecordPanel();
    studio.openRecordPanel();
    studio.toggleRightPanel("export");
    studio.closeRightPanel();
    const auto events = fixture.events();
    // Replacing a panel sends no closed event for the one it displaces: account gives way to
    // overlay with just overlay_panel_opened in between. The audio and record panels open without
    // an event, which is why nothing stands between transition_panel_opened and the last
    // export_panel_opened.
    EXPECT_EQ(names(events),
              (std::vector<std::string>{"account_panel_opened", "overlay_panel_opened", "export_panel_opened",
                                        "overlay_panel_opened", "overlay_panel_closed", "insta360_panel_opened",
                                        "transition_panel_opened", "export_panel_opened", "export_panel_closed"}));
    EXPECT_EQ(ownProperties(events[1]), Json({{"panel_location", "right"}}));
    EXPECT_EQ(ownProperties(events[4]), Json::object());  // closing by toggle carries nothing
    // Twelve calls follow the count of 3, and the second openRecordPanel changes nothing, which
    // leaves 11. Silent opens and the close of the 360 panel are included, since they still change
    // the state.
    EXPECT_EQ(fixture.notifications(), 3 + 11);

    // Closes the same panel through closeRightPanel instead of the toggle. The event then carries
    // panel_location, so the two ways of closing must stay distinguishable in their properties.
    studio.openOverlayPanel();
    fixture.clearEvents();
    studio.closeRightPanel();
    ASSERT_EQ(fixture.events().size(), 1u);
    EXPECT_EQ(ownProperties(fixture.events()[0]), Json({{"panel_location", "right"}}));
}

TEST(StudioState, LeftPanelsToggleAndReplaceEachOther) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();

    // Also sets the category filter to aviation, which the first overlay_panel_opened event below
    // reports and which makes the later choice of aviation a no-op.
    studio.selectOverlay("airspeed");  // opens gauges with the overlay selected
    fixture.clearEvents();
    studio.toggleTransitionsPanel();
    EXPECT_EQ(studio.leftPanelId(), "transitions");
    EXPECT_EQ(studio.selectedOverlayId(), "airspeed");  // kept by the transitions panel
    studio.toggleGaugesPanel();
    EXPECT_EQ(studio.leftPanelId(), "gauges");
    // Opening gauges from the rail drops the selection but keeps the category filter.
    EXPECT_EQ(studio.selectedOverlayId(), std::nullopt);
    studio.toggleGaugesPanel();
    studio.selectOverlayCategory(OverlayCategoryId::aviation);  // set by the focus: nothing
    studio.selectOverlayCategory(OverlayCategoryId::dirtbike);
    studio.selectOverlayCategory(std::nullopt);
    studio.toggleGaugesPanel();
    studio.toggleTextPanel();
    studio.toggleTextPanel();
    // Opening and closing the AI audio panel sends no event either way, so the expected list goes
    // straight from closing text to opening transitions.
    studio.toggleAiAudioPanel();
    EXPECT_EQ(studio.leftPanelId(), "aiAudio");
    studio.toggleAiAudioPanel();
    studio.toggleTransitionsPanel();
    studio.closePanel();
    studio.closePanel();  // nothing open

    const auto events = fixture.events();
    // The overlay_category property has two sources. For gauges, an opened event reports the
    // current filter, with "all" when there is none, while a closed event reports the panel: the
    // second entry says aviation, but closing that same panel says gauges. Closing the transitions
    // panel also goes out as overlay_panel_closed, although its opening has a name of its own.
    const std::vector<std::pair<std::string, Json>> expected = {
        {"transitions_panel_opened", Json::object()},
        {"overlay_panel_opened", {{"overlay_category", "aviation"}, {"selection_source", "icon_rail"}}},
        {"overlay_panel_closed", {{"overlay_category", "gauges"}}},
        {"overlay_category_opened", {{"overlay_category", "dirtbike"}, {"selection_source", "gauges_filter"}}},
        {"overlay_category_opened", {{"overlay_category", "all"}, {"selection_source", "gauges_filter"}}},
        {"overlay_panel_opened", {{"overlay_category", "all"}, {"selection_source", "icon_rail"}}},
        {"overlay_panel_opened", {{"overlay_category", "text"}, {"selection_source", "icon_rail"}}},
        {"overlay_panel_closed", {{"overlay_category", "text"}}},
        {"transitions_panel_opened", Json::object()},
        {"overlay_panel_closed", {{"overlay_category", "transitions"}}},
    };
    // Stops the test on a different length, because the loop indexes both lists by the expected
    // size.
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(events[index].name, expected[index].first) << index;
        EXPECT_EQ(ownProperties(events[index]), expected[index].second) << index;
    }
    EXPECT_EQ(studio.leftPanelId(), std::nullopt);
}

TEST(StudioState, VisibleOverlaysFollowTheCategoryFilter) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    // With no filter the list is one shorter than the 25 overlay states.
    EXPECT_EQ(studio.visibleOverlayDefinitions().size(), 24u);
    studio.selectOverlayCategory(OverlayCategoryId::fourByFour);
    const auto visible = studio.visibleOverlayDefinitions();
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible[0].id, "fourByFourPitch");
    studio.selectOverlayCategory(OverlayCategoryId::text);
    EXPECT_EQ(studio.visibleOverlayDefinitions().size(), 1u);
}

TEST(StudioState, OverlaySurfaceEventsCarryTheOverlaysProperties) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();

    // Dropped at the top-left corner: the square gauge hangs out by a quarter of its size.
    studio.placeOverlayOnVideo("airspeed", QPointF(0.0, 0.0));
    const OverlayUiState placed = studio.overlayState("airspeed");
    EXPECT_TRUE(placed.enabled);
    EXPECT_EQ(placed.surface, OverlaySurface::video);
    // The lowest allowed offset is minus a quarter of the size, here -0.25 * 0.26 = -0.065. The
    // result differs from the drop point of 0, so that point is not simply stored as the offset.
    EXPECT_DOUBLE_EQ(placed.offset.x(), -0.065);
    EXPECT_DOUBLE_EQ(placed.offset.y(), -0.065);
    EXPECT_EQ(placed.size, QSizeF(0.26, 0.26));
    studio.placeOverlayOnVideo("dirtbikeCompass", QPointF(0.9, 0.9));
    studio.moveOverlayToTray("dirtbikeCompass");
    studio.disableOverlay("dirtbikeCompass");
    // Unknown ids must leave no trace in any of the three calls: no state, no notification and no
    // event. That keeps both totals below at 4, one for each call with a known id.
    studio.moveOverlayToTray("notAnOverlay");
    studio.disableOverlay("notAnOverlay");
    studio.placeOverlayOnVideo("notAnOverlay", QPointF(0.5, 0.5));
    EXPECT_EQ(fixture.notifications(), 4);

    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 4u);
    // The counts are already 1, so the event has to be built after the overlay was placed. The
    // dump also fixes the order: standard properties first, then the overlay's, then the source.
    EXPECT_EQ(events[0].properties.dump(),
              R"({"has_video_loaded":false,"enabled_overlay_count":1,"video_overlay_count":1,)"
              R"("overlay_id":"airspeed","overlay_name":"Airspeed","overlay_category":"aviation",)"
              R"("enabled":true,"surface":"video","position_zone":"top_left","selection_source":"drag_drop"})");
    EXPECT_EQ(ownProperties(events[1])["position_zone"], "bottom_right");
    // An overlay in the tray has no position_zone, and moving it there leaves it enabled. Only
    // disableOverlay, checked in the next event, turns enabled to false.
    EXPECT_EQ(ownProperties(events[2]), Json({{"overlay_id", "dirtbikeCompass"},
                                              {"overlay_name", "Compass"},
                                              {"overlay_category", "dirtbike"},
                                              {"enabled", true},
                                              {"surface", "tray"},
                                              {"selection_source", "drag_drop"}}));
    EXPECT_EQ(events[3].name, "overlay_removed_or_reset");
    EXPECT_EQ(ownProperties(events[3])["enabled"], false);
    EXPECT_EQ(ownProperties(events[3])["surface"], "tray");

    EXPECT_EQ(studio.enabledOverlays().size(), 1u);
    // The compass and the untouched overlays all have the tray as their surface, but the list
    // holds only enabled ones, so it is empty.
    EXPECT_TRUE(studio.trayOverlays().empty());
    EXPECT_TRUE(studio.isOverlayEnabled("airspeed"));
    EXPECT_FALSE(studio.isOverlayEnabled("dirtbikeCompass"));
    EXPECT_FALSE(studio.isOverlayEnabled("notAnOverlay"));
}

TEST(StudioState, GeometryOnThePictureIsConstrainedAndStoredQuietly) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    studio.resizeOverlayOnVideo("dirtbikeCompass", QPointF(0.1, 0.1), QSizeF(0.5, 0.5));  // in the tray: ignored
    EXPECT_EQ(studio.overlayState("dirtbikeCompass").size, QSizeF(0.3, 0.14));

    studio.placeOverlayOnVideo("dirtbikeCompass", QPointF(0.5, 0.5));
    const int notified = fixture.notifications();
    // Both sides are out of range: the compass width is raised from 0.1 to its minimum of 0.22 and
    // the height cut from 1.2 to 0.95. The size has to be settled first, because the offset limits
    // depend on it. The x limit is 1 - 0.75 * 0.22 = 0.835, whereas the requested width of 0.1
    // would have given 0.925.
    studio.resizeOverlayOnVideo("dirtbikeCompass", QPointF(2.0, -1.0), QSizeF(0.1, 1.2));
    const OverlayUiState state = studio.overlayState("dirtbikeCompass");
    EXPECT_EQ(state.size, QSizeF(0.22, 0.95));
    EXPECT_DOUBLE_EQ(state.offset.x(), 1.0 - 0.75 * 0.22);
    EXPECT_DOUBLE_EQ(state.offset.y(), -0.25 * 0.95);
    // Resizing on the picture stores the new geometry without a notification, unlike placing the
    // overlay.
    EXPECT_EQ(fixture.notifications(), notified);

    studio.placeOverlayOnVideo("attitude", QPointF(0.5, 0.5));
    // The attitude overlay ends up square, here with the larger requested side: 0.3 by 0.5 becomes
    // 0.5 by 0.5.
    studio.resizeOverlayOnVideo("attitude", QPointF(0.2, 0.2), QSizeF(0.3, 0.5));
    EXPECT_EQ(studio.overlayState("attitude").size, QSizeF(0.5, 0.5));
    // Larger than the picture: the range stays defined (the upper bound is kept within it).
    EXPECT_EQ(clampOverlayOffset(QPointF(3.0, -3.0), QSizeF(1.6, 1.6)), QPointF(-0.2, -0.4));
}

TEST(StudioState, ResizeAndMoveEventsAreSentAfterThisFrame) {
    // Declared before the fixture because the callback holds a reference to it: locals are
    // destroyed in reverse order, so the vector outlives the fixture. Collecting the tasks instead
    // of running them lets the test decide when the frame ends.
    std::vector<std::function<void()>> frameEnd;
    StudioFixture fixture([&frameEnd](QObject*, std::function<void()> task) { frameEnd.push_back(std::move(task)); });
    StudioState& studio = fixture.studio();
    studio.placeOverlayOnVideo("stopwatch", QPointF(0.5, 0.5));
    // Sets a width of 0.2 and a height of 0.75, which the event below must report as medium and
    // oversized even though the size changes before it is sent.
    studio.resizeOverlayOnVideo("stopwatch", QPointF(0.1, 0.1), QSizeF(0.2, 0.75));
    fixture.clearEvents();

    studio.logOverlayResized("stopwatch");
    studio.resizeOverlayOnVideo("stopwatch", QPointF(0.8, 0.8), QSizeF(0.3, 0.1));  // before the event goes
    studio.logOverlayMoved("stopwatch");
    studio.logOverlayResized("notAnOverlay");
    // Running the event loop must not send anything, since the tasks sit in the vector. This shows
    // that the events depend on the supplied scheduler alone.
    orvelle::testing::drainEvents();
    EXPECT_TRUE(fixture.events().empty()) << "sent before the frame ended";
    ASSERT_EQ(frameEnd.size(), 3u);
    for (const auto& task : frameEnd) {
        task();
    }

    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 3u);
    // Mixes two moments: the size buckets are taken when logOverlayResized is called, the position
    // when the task runs. Using the later size of 0.3 by 0.1, or the earlier offset of 0.1, would
    // give different buckets.
    const Json resized = ownProperties(events[0]);
    EXPECT_EQ(resized["width_bucket"], "medium");  // the size at the time of the call
    EXPECT_EQ(resized["height_bucket"], "oversized");
    EXPECT_EQ(resized["position_zone"], "bottom_right");  // the rest as the event is sent
    EXPECT_EQ(events[1].name, "overlay_moved");
    EXPECT_FALSE(ownProperties(events[2]).contains("width_bucket"));
    // Unlike placing or disabling, logging an unknown id still sends an event, reduced to the id
    // because there is no overlay to describe.
    EXPECT_EQ(ownProperties(events[2]), Json({{"overlay_id", "notAnOverlay"}}));
}

TEST(StudioState, TheRealFrameEndIsTheNextEventLoopTurn) {
    // No scheduler is passed, so the fixture's default one is used and the event arrives only once
    // the event loop has run.
    StudioFixture fixture;
    fixture.studio().logOverlayMoved("stopwatch");
    EXPECT_TRUE(fixture.events().empty());
    orvelle::testing::drainEvents();
    ASSERT_EQ(fixture.events().size(), 1u);
    EXPECT_EQ(fixture.events()[0].name, "overlay_moved");
}

TEST(StudioState, FocusingAnOverlayOpensItsPanelOnce) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    studio.selectOverlayCategory(OverlayCategoryId::maps);
    fixture.clearEvents();

    studio.selectOverlay("textOverlay");  // text keeps the filter
    EXPECT_EQ(studio.leftPanelId(), "text");
    EXPECT_EQ(studio.overlayCategoryFilter(), OverlayCategoryId::maps);
    studio.selectOverlay("textOverlay");
    studio.selectOverlay("snowSlopeAngle");
    EXPECT_EQ(studio.leftPanelId(), "gauges");
    EXPECT_EQ(studio.overlayCategoryFilter(), OverlayCategoryId::snowboarding);
    EXPECT_EQ(studio.selectedOverlayId(), "snowSlopeAngle");
    // Ids are matched by case, so this one is unknown and must leave the snowSlopeAngle selection
    // alone.
    studio.selectOverlay("TextOverlay");  // not in the catalogue

    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "overlay_selected");
    EXPECT_EQ(ownProperties(events[0])["selection_source"], "workspace_overlay");
    EXPECT_EQ(ownProperties(events[1])["overlay_category"], "snowboarding");
    // One each for the category choice, the text overlay and the slope overlay. The choice counts
    // although its event was cleared; the repeated selection and the unknown id add nothing.
    EXPECT_EQ(fixture.notifications(), 3);
}

TEST(StudioState, SettingChangesAreReportedForTheOverlay) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    studio.trackOverlaySettingChanged("fighterHud", "glow_strength", "0.65");
    studio.trackOverlaySettingChanged("dirtbikeTrip", "reset_point_removed");
    studio.trackSelectedOverlaySettingChanged("style", "retro");  // nothing selected
    studio.selectOverlay("fourByFourRoll");
    // Drops the earlier reports and the selection event, so that only the report for the selected
    // overlay is compared.
    fixture.clearEvents();
    studio.trackSelectedOverlaySettingChanged("style", "retro");

    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 1u);
    // Selecting an overlay does not enable it or move it out of the tray. The setting and its
    // value follow the overlay's own properties.
    EXPECT_EQ(ownProperties(events[0]), Json({{"overlay_id", "fourByFourRoll"},
                                              {"overlay_name", "Roll Gauge"},
                                              {"overlay_category", "fourByFour"},
                                              {"enabled", false},
                                              {"surface", "tray"},
                                              {"setting", "style"},
                                              {"value", "retro"}}));
}

TEST(StudioState, AnchorBucketsSplitThePictureInNinths) {
    // The middle band includes 0.33 and 0.66, while 0.329 falls before it and 0.67 after it. The
    // bucket name puts the row before the column, so x = 0.32 with y = 0.67 is bottom_left. Points
    // outside the picture count to the nearest edge: (-1, 2) is bottom_left too.
    const std::pair<QPointF, const char*> cases[] = {
        {{0.33, 0.66}, "middle_center"}, {{0.32, 0.67}, "bottom_left"}, {{0.0, 0.0}, "top_left"},
        {{0.67, 0.1}, "top_right"},      {{0.5, 0.329}, "top_center"},  {{-1.0, 2.0}, "bottom_left"},
        {{0.66, 0.33}, "middle_center"},
    };
    for (const auto& [point, bucket] : cases) {
        EXPECT_EQ(StudioState::overlayAnchorBucket(point), bucket) << point.x() << "," << point.y();
    }
}

TEST(StudioState, SelectingAndClosingTheVideo) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    MediaAsset asset;
    asset.sourceWidth = 3840;
    // A height of zero must be raised to 1. Rotations are brought into one turn: 450 - 360 = 90
    // and -90 + 360 = 270.
    asset.sourceHeight = 0;
    asset.containerRotation = 450;
    VideoClip clip;
    clip.userRotation = -90;
    studio.applyVideoInfo(asset, clip);
    EXPECT_EQ(studio.videoWidth(), 3840);
    EXPECT_EQ(studio.videoHeight(), 1);
    EXPECT_EQ(studio.detectedRotation(), 90);
    EXPECT_EQ(studio.userRotation(), 270);
    EXPECT_EQ(fixture.notifications(), 1);  // the size changed; the rotations do not notify

    studio.selectVideo("/footage/day one/GX010042.MP4");
    EXPECT_EQ(studio.videoPath(), QString("/footage/day one/GX010042.MP4"));
    EXPECT_EQ(studio.detectedRotation(), 0);
    EXPECT_EQ(studio.userRotation(), 0);
    EXPECT_EQ(studio.videoWidth(), 3840);  // the size stays until the workspace sets it
    // An empty path clears the video. It notifies, which makes the total 3, but sends no
    // video_selected event.
    studio.selectVideo("");
    EXPECT_EQ(studio.videoPath(), std::nullopt);
    EXPECT_EQ(fixture.notifications(), 3);
    auto events = fixture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "video_selected");
    EXPECT_EQ(events[0].properties["has_video_loaded"], true);
    // The extension is reported in lower case and without its dot, and neither the file name nor
    // the folder is included.
    EXPECT_EQ(ownProperties(events[0]), Json({{"file_extension", "mp4"}}));

    studio.selectVideo("/footage/clip.insv");
    studio.placeOverlayOnVideo("heading", QPointF(0.3, 0.3));
    studio.placeOverlayOnVideo("map", QPointF(0.7, 0.7));
    studio.disableOverlay("map");
    studio.setSourcePositionMs(1234.0);
    // Starts from one overlay on the picture, one disabled and a position of 1234 ms, so each part
    // of the reset has something to undo. Unlike clearing the path through selectVideo, closing
    // also puts the size back to 1920 by 1080.
    studio.closeVideo();
    EXPECT_EQ(studio.videoPath(), std::nullopt);
    EXPECT_EQ(studio.playbackPositionMs(), 0.0);
    EXPECT_EQ(studio.videoWidth(), 1920);
    EXPECT_EQ(studio.videoHeight(), 1080);
    const OverlayUiState heading = studio.overlayState("heading");
    // Closing moves the overlay off the picture without disabling it. The map was disabled
    // beforehand and is therefore missing from the tray list.
    EXPECT_TRUE(heading.enabled);
    EXPECT_EQ(heading.surface, OverlaySurface::tray);
    EXPECT_EQ(studio.trayOverlays().size(), 1u);
    events = fixture.events();
    EXPECT_EQ(events.back().name, "video_closed");
    EXPECT_EQ(events.back().properties["has_video_loaded"], false);
    // The event must go out after the path is cleared and the overlays have moved, or it would
    // still report a loaded video and one overlay on the picture.
    EXPECT_EQ(events.back().properties["video_overlay_count"], 0);
}

TEST(StudioState, RotationsAndDisplaySize) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    studio.setDetectedRotation(-270);
    EXPECT_EQ(studio.detectedRotation(), 90);
    // A quarter turn swaps the default 1920 by 1080. The stored width and height are not involved;
    // only the display size follows the rotation.
    EXPECT_EQ(studio.displayVideoWidth(), 1080);
    EXPECT_EQ(studio.displayVideoHeight(), 1920);
    studio.setDetectedRotation(450);  // the same rotation: nothing
    // Detected and user rotation add up: 90 + 270 = 360, which counts as 0, so the display size is
    // no longer swapped.
    studio.setUserRotation(270);      // a full turn with the detected rotation
    EXPECT_EQ(studio.displayVideoWidth(), 1920);
    EXPECT_FALSE(studio.isQuarterTurn());
    // Adds 90 to the user rotation of 270 and wraps to 0, which leaves just the detected 90 in the
    // total.
    studio.rotateClockwise();
    EXPECT_EQ(studio.userRotation(), 0);
    EXPECT_EQ(studio.videoRotation(), 90);
    studio.setUserRotation(360);  // already 0
    // Only the three calls that change a normalised rotation notify: -270, 270 and the clockwise
    // turn. 450 and 360 equal the values already stored.
    EXPECT_EQ(fixture.notifications(), 3);
    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(ownProperties(events[0]), Json({{"detected_rotation", 90}}));
}

TEST(StudioState, SourcePositionMovesByWholeMillisecondsWithoutNotifying) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    // A move of less than 1 ms from the stored position is ignored: 0.6 from 0 and later 1.9 from
    // 1.0, a step of 0.9. A step of exactly 1 is stored, and the fraction is not rounded.
    studio.setSourcePositionMs(0.6);
    EXPECT_EQ(studio.playbackPositionMs(), 0.0);
    studio.setSourcePositionMs(1.0);
    studio.setSourcePositionMs(1.9);
    EXPECT_EQ(studio.playbackPositionMs(), 1.0);
    // Comparisons with NaN are false, so the check has to skip small steps rather than accept
    // large ones. Written the other way round, NaN would never be stored, and once stored it could
    // never be replaced.
    studio.setSourcePositionMs(std::nan(""));
    EXPECT_TRUE(std::isnan(studio.playbackPositionMs()));
    studio.setSourcePositionMs(5.0);  // a NaN difference stores too
    EXPECT_EQ(studio.playbackPositionMs(), 5.0);
    EXPECT_EQ(fixture.notifications(), 0);
}

TEST(StudioState, ExportStatusFollowsTheRun) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    // Leaves an error behind, so that the check after startExport shows it being cleared.
    studio.failExport("disk full");
    studio.startExport("Preparing composite export...");
    EXPECT_TRUE(studio.exporting());
    EXPECT_EQ(studio.exportError(), std::nullopt);
    studio.setExportStatus("Rendering overlays and encoding...", 1.7);
    // Progress is limited to the range 0 to 1: 1.7 becomes 1 here and -0.5 becomes 0 below.
    EXPECT_EQ(studio.exportProgressValue(), 1.0);
    studio.setExportStatus("Mixing timeline audio...", -0.5);
    EXPECT_EQ(studio.exportProgressValue(), 0.0);
    studio.completeExport({"/out/a.mp4"}, "/out");
    EXPECT_FALSE(studio.exporting());
    EXPECT_EQ(studio.exportProgressValue(), 1.0);
    EXPECT_EQ(studio.exportStatus(), "Export complete");
    EXPECT_EQ(studio.exportedFiles(), QStringList({"/out/a.mp4"}));
    studio.cancelExport();
    EXPECT_EQ(studio.exportStatus(), "Export canceled");
    EXPECT_EQ(studio.exportFolder(), QString("/out"));  // kept
    EXPECT_EQ(fixture.notifications(), 6);

    studio.setExportResolution(1080);
    // Choosing the same resolution again is not filtered out: the three calls take the
    // notifications from 6 to 9. No value stands for the original resolution.
    studio.setExportResolution(1080);
    studio.setExportResolution(std::nullopt);
    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(ownProperties(events[1]), Json({{"resolution", "1080p"}}));
    EXPECT_EQ(ownProperties(events[2]), Json({{"resolution", "original"}}));
    EXPECT_EQ(fixture.notifications(), 9);
}

TEST(StudioState, PreviewCalibrationIsClampedAndStoredOnlyWhenItChanges) {
    StudioFixture fixture;
    StudioState& studio = fixture.studio();
    // All four values lie outside their limits: the first, third and fourth are cut to their
    // maximum and the second is raised from 60 to its minimum of 85.
    studio.clampNativeCalibration({0.7, 60.0, 0.5, 200.0});
    EXPECT_EQ(studio.previewCalibration(), (NativeSphericalPreviewCalibration{0.56, 85.0, 0.35, 180.0}));
    // The comparison with the stored calibration has to come after clamping. Compared raw, these
    // different numbers would look like a change and raise a second notification.
    studio.clampNativeCalibration({0.9, 10.0, 1.0, 500.0});  // the same once clamped
    EXPECT_EQ(fixture.notifications(), 1);
    studio.resetInsta360RealtimeCalibration();
    // The calibration already has its defaults after the first reset, so this one must not notify.
    studio.resetInsta360RealtimeCalibration();
    EXPECT_EQ(studio.previewCalibration(), NativeSphericalPreviewCalibration{});
    EXPECT_EQ(fixture.notifications(), 2);
    EXPECT_TRUE(fixture.events().empty());
}
