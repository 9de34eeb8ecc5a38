/*
 * Checks the short texts shown about GPS tracks: durations, clip coverage, leftover time, names,
 * source kinds and UTC times. Each test hands plain numbers or small assets to one formatter and
 * compares the whole string, so wording and rounding are both fixed. The two helpers build a track
 * and a match whose source span sets the length that the merging and leftover tests measure.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gps/model/gps_detail_texts.h"
#include "support/timeline_builders.h"

namespace orvelle {
namespace {

GpsAsset::Ptr asset(const std::string& id, std::optional<std::string> displayName, const std::string& path,
                    std::optional<std::string> sidecarKey = std::nullopt) {
    auto made = std::make_shared<GpsAsset>();
    made->assetId = id;
    made->displayName = std::move(displayName);
    made->filePath = path;
    made->telemetrySidecarKey = std::move(sidecarKey);
    return made;
}

GpsTelemetryMatch gpsSpan(const GpsAsset::Ptr& track, double inMs, double outMs) {
    GpsTelemetryMatch match;
    match.gpsAsset = track;
    match.videoClip = testing::videoClip("c", 0, 60000);
    match.gpsSourceInMs = inMs;
    match.gpsSourceOutMs = outMs;
    match.overlapEndEpochMs = static_cast<int64_t>(outMs - inMs);
    return match;
}

TEST(GpsDetailTexts, DurationsReadAsMinutesOrHours) {
    // Times round to the nearest second before they are split: 59600 ms becomes 60 s and so 1:00,
    // not 0:60, and 500 ms is the first value to show 0:01. Negative and NaN input reads as zero.
    const std::vector<std::pair<double, std::string>> cases = {
        {59600, "1:00"}, {0, "0:00"},     {3600000, "1:00:00"},
        {-5000, "0:00"}, {75000, "1:15"}, {3725000, "1:02:05"},
        {499, "0:00"},   {500, "0:01"},   {std::numeric_limits<double>::quiet_NaN(), "0:00"},
    };
    for (const auto& [ms, text] : cases) {
        EXPECT_EQ(formatGpsDuration(ms), text) << ms;
    }
}

TEST(GpsDetailTexts, CoverageOfTheMatchedClip) {
    struct Case {
        double clipMs;
        int64_t overlapMs;
        const char* text;
    };
    // An overlap of 98% already reads as full while 95% is still spelled out. A clip of length 0
    // has no ratio to compute and gets the neutral text.
    for (const Case& testCase : std::vector<Case>{{10000, 9800, "full clip coverage"},
                                                  {10000, 9500, "95% clip coverage"},
                                                  {10000, 7500, "75% clip coverage"},
                                                  {0, 5000, "partial coverage"}}) {
        GpsTelemetryMatch match;
        match.videoClip = testing::videoClip("c", 0, testCase.clipMs, 0, 1000);
        match.overlapStartEpochMs = 1000;
        match.overlapEndEpochMs = 1000 + testCase.overlapMs;
        EXPECT_EQ(gpsMatchCoverageText(match), testCase.text) << testCase.clipMs << " " << testCase.overlapMs;
    }
}

TEST(GpsDetailTexts, OverlappingSpansCountOnceAndTheRestStaysInTheLane) {
    auto track = asset("g1", "Ride", "/tracks/ride.gpx");
    // Works on a copy so that track itself keeps no start or end for the last check.
    auto timed = std::make_shared<GpsAsset>(*track);
    timed->startEpochMs = 1714557600000;
    timed->endEpochMs = 1714557600000 + 200000;
    const std::vector<GpsTelemetryMatch> matches = {gpsSpan(timed, 0, 60000), gpsSpan(timed, 30000, 90000),
                                                    gpsSpan(timed, 120000, 150000)};
    // Spans 0-60 s and 30-90 s join into 90 s, and the separate 30 s makes 120 s.
    EXPECT_EQ(mergedSpanLength(matches), 120000.0);
    EXPECT_EQ(mergedSpanLength({}), 0.0);
    // The track lasts 200 s and 120 s of it are used, which leaves 80 s, or 1:20.
    EXPECT_EQ(gpsMatchSummary(matches).leftoverText, "1:20 stays in GPS lane");
    EXPECT_EQ(gpsMatchSummary({gpsSpan(timed, 0, 200000)}).leftoverText, "None");
    // A track without a time span has nothing left over.
    EXPECT_EQ(gpsMatchSummary({gpsSpan(track, 0, 1000)}).leftoverText, "None");
}

TEST(GpsDetailTexts, NamesKindsAndTimes) {
    EXPECT_EQ(gpsName(nullptr), "GPS data");
    EXPECT_EQ(gpsName(asset("a", "Morning ride", "/x/y.gpx").get()), "Morning ride");
    // Backslashes separate folders too, whatever system the test runs on.
    EXPECT_EQ(gpsName(asset("a", std::nullopt, "C:\\rides\\ride.gpx").get()), "ride.gpx");
    // A path that ends in a slash has no file name, so the general name stands in.
    EXPECT_EQ(gpsName(asset("a", std::nullopt, "/tracks/").get()), "GPS data");
    EXPECT_EQ(fileNameOrGpsData(""), "GPS data");

    EXPECT_EQ(gpsSourceKindLabel(nullptr), "GPX file");
    EXPECT_EQ(gpsSourceKindLabel(asset("a", std::nullopt, "/v.mp4", "embedded-video-gps:v1").get()),
              "Embedded video GPS");
    EXPECT_EQ(gpsSourceKindLabel(asset("a", std::nullopt, "/r.gpx", "0123abcd").get()), "GPX file");

    EXPECT_EQ(isoUtcFromEpochMs(1714557600000), "2024-05-01T10:00:00Z");
    // The fraction appears only when the milliseconds are not zero.
    EXPECT_EQ(isoUtcFromEpochMs(1714557600250), "2024-05-01T10:00:00.250Z");
}

}  // namespace
}  // namespace orvelle
