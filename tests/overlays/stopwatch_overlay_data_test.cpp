/*
 * Checks the stopwatch overlay's data from stored JSON to displayed text. Markers are read,
 * copied, shifted or edited as immutable values; a reading then walks them up to a moment to get
 * the elapsed time and running state, and the formatter turns elapsed time into text. The JSON
 * reader cleans up what it is given, while copyWith keeps values as they come, so the tests use
 * copyWith to build both exact expectations and unusual input.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/json_write.h"
#include "overlays/model/stopwatch_marker_edit.h"
#include "overlays/model/stopwatch_reading.h"

using namespace orvelle;

namespace {

using enum StopwatchAction;

// Builds data that differs from the defaults only in its markers. They are kept in the order
// given, so the tests list them by ascending time.
StopwatchOverlayData::Ptr withMarkers(std::vector<StopwatchMarker> markers) {
    return StopwatchOverlayData().copyWith({.markers = std::move(markers)});
}

}  // namespace

TEST(StopwatchOverlayData, WritesKeysInOrderWithRestoreFieldsOnlyOnRestore) {
    // The start marker carries an elapsed time and a running flag on purpose, to show that they
    // are dropped on writing.
    const auto data = StopwatchOverlayData().copyWith({
        .accentColor = 0x80FF0000u,
        .backgroundOpacity = 0.5,
        .design = StopwatchDesign::detailed,
        .markers =
            std::vector<StopwatchMarker>{{.timeMs = 0, .action = start, .elapsedMs = 9, .running = true},
                                         {.timeMs = 1500.5, .action = restore, .elapsedMs = 60000, .running = true}},
        .precision = StopwatchPrecision::hundredths,
    });
    // Keys are compared as text, so their order matters too. The colour is written as a plain
    // unsigned number, 0x80FF0000 being 2164195328, and times keep a decimal point even when
    // whole.
    const char* expected =
        R"({"design":"detailed","precision":"hundredths","accentColor":2164195328,"backgroundOpacity":0.5,)"
        R"("markers":[{"timeMs":0.0,"action":"start"},)"
        R"({"timeMs":1500.5,"action":"restore","elapsedMs":60000.0,"running":true}]})";
    EXPECT_EQ(dumpJson(data->toJson()), expected);
    EXPECT_EQ(
        dumpJson(StopwatchOverlayData().toJson()),
        R"({"design":"compact","precision":"tenths","accentColor":4294948708,"backgroundOpacity":1.0,"markers":[]})");

    // The start marker's unused restore fields are not written, so they read back as 0 and false.
    const auto readBack = StopwatchOverlayData::fromJson(data->toJson());
    EXPECT_EQ(readBack->markers()[0], (StopwatchMarker{.timeMs = 0, .action = start}));
    EXPECT_EQ(readBack->markers()[1], data->markers()[1]);
    // The second writing must equal the first: what was dropped once does not come back or change
    // the result.
    EXPECT_EQ(readBack->toJson(), data->toJson());
}

TEST(StopwatchOverlayData, ReaderDropsBadMarkersAndFallsBack) {
    // The expectation lists only the changes from the defaults, so a row also proves that the
    // fields it does not name kept their default value.
    struct Case {
        const char* json;
        StopwatchOverlayData::Changes expected;
    };
    // Markers are sorted by time, and of two at the same time the one listed later wins: reset
    // replaces start at 500. An entry with a missing or non-numeric time, an unknown action or a
    // wrong letter case is dropped alone, and its neighbours stay. A restore with a bad elapsed
    // time or flag is kept with 0 or false instead. Opacity out of range is clamped, while a value
    // of the wrong type falls back to the default.
    const Case cases[] = {
        {"{}", {}},
        {R"({"markers": [{"timeMs": 500, "action": "start"}, {"timeMs": 100, "action": "stop"},
                         {"timeMs": 500, "action": "reset"}]})",
         {.markers = std::vector<StopwatchMarker>{{.timeMs = 100, .action = stop}, {.timeMs = 500, .action = reset}}}},
        {R"({"markers": [{"timeMs": "5", "action": "start"}, {"timeMs": 5, "action": "pause"}, 7, null,
                         {"timeMs": 9, "action": "Start"}, {"action": "stop"}, {"timeMs": 3, "action": "stop"}]})",
         {.markers = std::vector<StopwatchMarker>{{.timeMs = 3, .action = stop}}}},
        {R"({"markers": [{"timeMs": 1, "action": "restore", "elapsedMs": -5, "running": 1},
                         {"timeMs": 2, "action": "restore", "elapsedMs": "9", "running": true}]})",
         {.markers = std::vector<StopwatchMarker>{{.timeMs = 1, .action = restore},
                                                  {.timeMs = 2, .action = restore, .running = true}}}},
        {R"({"markers": {"timeMs": 1, "action": "start"}})", {}},
        {R"({"accentColor": 4294948708.0})", {}},
        {R"({"accentColor": 4278190080})", {.accentColor = 0xFF000000u}},
        {R"({"accentColor": "orange"})", {}},
        {R"({"backgroundOpacity": 1.7})", {.backgroundOpacity = 1.0}},
        {R"({"backgroundOpacity": -0.2})", {.backgroundOpacity = 0.0}},
        {R"({"backgroundOpacity": "half"})", {}},
        {R"({"design": "strip", "precision": "seconds"})",
         {.design = StopwatchDesign::strip, .precision = StopwatchPrecision::seconds}},
        {R"({"design": "Strip", "precision": 2})", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(*StopwatchOverlayData::fromJson(Json::parse(c.json)), *StopwatchOverlayData().copyWith(c.expected))
            << c.json;
    }
}

TEST(StopwatchOverlayData, CopyAndShiftKeepMarkersAsGiven) {
    // copyWith neither sorts, de-duplicates nor clamps.
    const auto unsorted = StopwatchOverlayData().copyWith(
        {.backgroundOpacity = 3,
         .markers = std::vector<StopwatchMarker>{{.timeMs = 900}, {.timeMs = 200}, {.timeMs = 200}}});
    EXPECT_EQ(unsorted->backgroundOpacity(), 3.0);
    ASSERT_EQ(unsorted->markers().size(), 3u);
    EXPECT_EQ(unsorted->markers()[0].timeMs, 900);

    const auto original = StopwatchOverlayData().copyWith(
        {.design = StopwatchDesign::strip,
         .markers = std::vector<StopwatchMarker>{{.timeMs = 200, .action = start},
                                                 {.timeMs = 900, .action = restore, .elapsedMs = 5, .running = true}}});
    // Only the marker times move: 200 - 500 gives -300, which is kept although it is negative, and
    // the restore's elapsed 5 is a reading, not a position, so it stays.
    const auto shifted = original->shiftMarkers(-500);
    EXPECT_NE(shifted.get(), original.get());
    EXPECT_EQ(shifted->design(), StopwatchDesign::strip);
    EXPECT_EQ(shifted->markers(),
              (std::vector<StopwatchMarker>{{.timeMs = -300, .action = start},
                                            {.timeMs = 400, .action = restore, .elapsedMs = 5, .running = true}}));
    // Shifting returns a new object; the original may be shared and must keep its times.
    EXPECT_EQ(original->markers()[0].timeMs, 200);
}

TEST(StopwatchOverlayData, ReadingWalksMarkersUpToTheTime) {
    // A marker counts from its own time on: at 1000 the watch already runs, at 2500 it shows 2500
    // - 1000 = 1500, and at 3000 it has stopped at 2000.
    const auto startStop = withMarkers({{.timeMs = 1000, .action = start}, {.timeMs = 3000, .action = stop}});
    // A running restore replaces the count and goes on from it: at 5000 the reading is 60000 +
    // (5000 - 4000) = 61000.
    const auto restoring = withMarkers(
        {{.timeMs = 0, .action = start}, {.timeMs = 4000, .action = restore, .elapsedMs = 60000, .running = true}});
    const auto resetting = withMarkers({{.timeMs = 0, .action = start}, {.timeMs = 2000, .action = reset}});
    const auto stopFirst = withMarkers({{.timeMs = 0, .action = stop}, {.timeMs = 1000, .action = start}});
    // A start while the watch is running changes nothing, so at 2500 the count still dates from 0
    // and not from 1000.
    const auto doubleStart = withMarkers({{.timeMs = 0, .action = start}, {.timeMs = 1000, .action = start}});
    // A restore that is not running freezes its value: 100 is still shown at 9000, whatever the
    // earlier start had counted.
    const auto stoppedRestore =
        withMarkers({{.timeMs = 0, .action = start}, {.timeMs = 500, .action = restore, .elapsedMs = 100}});
    struct Case {
        // Holding a reference works for the row with a temporary too, because binding it in the
        // braces of the array keeps it alive as long as the array.
        const StopwatchOverlayData& data;
        double timeMs;
        StopwatchReading expected;
    };
    const Case cases[] = {
        {*startStop, 999, {0, false}},
        {*startStop, 1000, {0, true}},
        {*startStop, 2500, {1500, true}},
        {*startStop, 3000, {2000, false}},
        {*startStop, 5000, {2000, false}},
        {*restoring, 5000, {61000, true}},
        {*resetting, 2000, {0, false}},
        {*resetting, 1999, {1999, true}},
        {*stopFirst, 800, {0, false}},
        {*stopFirst, 1500, {500, true}},
        {*doubleStart, 2500, {2500, true}},
        {*stoppedRestore, 9000, {100, false}},
        {StopwatchOverlayData(), 5000, {0, false}},
        {*startStop, std::numeric_limits<double>::quiet_NaN(), {0, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stopwatchReadingAt(c.data, c.timeMs), c.expected) << c.timeMs;
    }
    // A restore made in code may carry a negative value; the reading never shows one.
    const auto negative = withMarkers({{.timeMs = 0, .action = restore, .elapsedMs = -500, .running = true}});
    // The sum would be -500 + 200 = -300; it is shown as 0, yet the watch still counts as running.
    EXPECT_EQ(stopwatchReadingAt(*negative, 200), (StopwatchReading{0, true}));
}

TEST(StopwatchOverlayData, TimeFormat) {
    using enum StopwatchPrecision;
    struct Case {
        double elapsedMs;
        StopwatchPrecision precision;
        const char* expected;
    };
    // Digits are cut off, not rounded: 83456 ms is 1 min 23.456 s and shows .45, and 59999.9 stays
    // at 59.99 instead of tipping into the next minute. The hour part appears from 3600000 on and
    // is not limited to two digits. Negative and NaN times show as zero.
    const Case cases[] = {
        {0, tenths, "00:00.0"},
        {83456, hundredths, "01:23.45"},
        {3723400, seconds, "1:02:03"},
        {3723400, tenths, "1:02:03.4"},
        {59999.9, hundredths, "00:59.99"},
        {3599999, seconds, "59:59"},
        {3600000, hundredths, "1:00:00.00"},
        {100 * 3600000.0 + 5, hundredths, "100:00:00.00"},
        {-250, tenths, "00:00.0"},
        {std::numeric_limits<double>::quiet_NaN(), seconds, "00:00"},
        {605, hundredths, "00:00.60"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatStopwatchTime(c.elapsedMs, c.precision), c.expected) << c.elapsedMs;
    }
}

TEST(StopwatchOverlayData, WithMarkerAtReplacesNearbyMarkersAndDropsLaterRestores) {
    // The two restores lie on either side of the edits around 1000, so one edit can show that the
    // earlier restore is kept and the later one dropped.
    const StopwatchMarker restoreAt2000{.timeMs = 2000, .action = restore, .elapsedMs = 5000, .running = true};
    const StopwatchMarker restoreAt500{.timeMs = 500, .action = restore, .elapsedMs = 100, .running = false};
    const auto base = withMarkers({{.timeMs = 0, .action = start}, restoreAt500, {.timeMs = 1000, .action = stop},
                                   restoreAt2000, {.timeMs = 3000, .action = start}});
    struct Case {
        const char* name;
        StopwatchAction action;
        double timeMs;
        std::vector<StopwatchMarker> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // A copy taken before any edit, used both as the expected result of refused edits and to prove
    // at the end that the base stayed as it was.
    const std::vector<StopwatchMarker> unchanged = base->markers();
    // At 999.98 the stop is 0.02 ms away, so both markers remain, but the restore at 2000 still
    // goes. A NaN or infinite time and a restore action are refused whole: no marker is added and
    // no later restore is dropped.
    const Case cases[] = {
        // The stop at 1000 lies within 0.01 ms: replaced. The restore after the new time goes; the
        // one before it stays; the later start stays.
        {"replace within 0.01 ms",
         start,
         1000.01,
         {{.timeMs = 0, .action = start}, restoreAt500, {.timeMs = 1000.01, .action = start},
          {.timeMs = 3000, .action = start}}},
        {"just beyond 0.01 ms",
         reset,
         999.98,
         {{.timeMs = 0, .action = start}, restoreAt500, {.timeMs = 999.98, .action = reset},
          {.timeMs = 1000, .action = stop}, {.timeMs = 3000, .action = start}}},
        {"after every restore", stop, 4000, [&] {
             // At 4000 no restore lies later and no marker is near, so the edit only adds its own
             // marker at the end.
             auto markers = unchanged;
             markers.push_back({.timeMs = 4000, .action = stop});
             return markers;
         }()},
        {"NaN", start, nan, unchanged},
        {"infinite", start, infinity, unchanged},
        {"restore action", restore, 1500, unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = withMarkerAt(*base, c.action, c.timeMs);
        EXPECT_EQ(result->markers(), c.expected);
        // An edit touches the markers alone; the look has to come through unchanged.
        EXPECT_EQ(result->accentColor(), base->accentColor());
        EXPECT_EQ(result->design(), base->design());
    }
    // The base itself is never changed.
    EXPECT_EQ(base->markers(), unchanged);
}
