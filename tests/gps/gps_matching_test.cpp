/*
 * Checks how a video clip is matched to a GPS track by recording time, and which matches are then
 * worth offering. A clip's trimmed source range is placed on the epoch axis by adding the
 * recording start, cut against the track's span, and expressed again as offsets into the video and
 * the track. Later steps work on lists of such matches: they drop those already bound on the clip,
 * the video the track came from, and videos with GPS of their own. Bindings travel inside the
 * clip, so a match carries all that the filters need apart from the telemetry lookup.
 */
#include "gps/model/gps_telemetry_match.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "support/timeline_builders.h"

namespace orvelle {
namespace {

constexpr int64_t kRecordingStart = 1714557600000;

// Start and end are optional because a track lacking either one must give no match.
GpsAsset::Ptr gpsAsset(const std::string& assetId, std::optional<int64_t> startEpochMs,
                       std::optional<int64_t> endEpochMs) {
    auto asset = std::make_shared<GpsAsset>();
    asset->assetId = assetId;
    asset->startEpochMs = startEpochMs;
    asset->endEpochMs = endEpochMs;
    return asset;
}

// Copies the built clip to set a fractional source range and the bindings. The clip id is derived
// from the asset id, so clips of different videos stay distinct.
VideoClip::Ptr trimmedClip(double sourceInMs, double sourceOutMs, const std::string& assetId = "video",
                           std::vector<ExternalTelemetryBinding::Ptr> bindings = {}) {
    auto clip = std::make_shared<VideoClip>(*testing::videoClip("clip-" + assetId, 0, 0, 0, 0, assetId));
    clip->sourceInMs = sourceInMs;
    clip->sourceOutMs = sourceOutMs;
    clip->externalTelemetryBindings = makeSharedList(std::move(bindings));
    return clip;
}

// The GPS side of the range is left unset: the tests vary only the asset, the video range and the
// enabled flag.
ExternalTelemetryBinding::Ptr binding(const std::string& gpsAssetId, double videoInMs, double videoOutMs,
                                      bool enabled = true) {
    auto made = std::make_shared<ExternalTelemetryBinding>();
    made->bindingId = "binding";
    made->gpsAssetId = gpsAssetId;
    made->videoSourceInMs = videoInMs;
    made->videoSourceOutMs = videoOutMs;
    made->enabled = enabled;
    return made;
}

TEST(GpsTelemetryMatch, OverlapOfTheTrimmedClipWithTheTrack) {
    struct Case {
        const char* name;
        double sourceInMs;
        double sourceOutMs;
        int64_t recordingStart;
        std::optional<int64_t> trackStart;
        std::optional<int64_t> trackEnd;
        // overlap start, end, video in, out, gps in, out; none for no match
        std::optional<std::array<int64_t, 6>> expected;
    };
    constexpr int64_t R = kRecordingStart;
    // Used for the overflow cases. From a recording start of top - 10, a source time of 100 would
    // pass the 64-bit limit and gives no match, while 10 lands exactly on it and still counts.
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    // In the first case 1000.4 and 5000.6 round to 1000 and 5001. The track began 60000 ms before
    // the recording, so the same moments lie at 61000 and 65001 inside it. In the third case the
    // track begins 10000 ms into the clip, so the video offset is 10000 and the track offset 0.
    // Ranges that merely touch share no time, so a track ending at R + 1000, where the clip
    // begins, is no match.
    const Case cases[] = {
        {"source 1000.4 to 5000.6 is matched as 1000 to 5001", 1000.4, 5000.6, R, R - 60000, R + 60000,
         std::array<int64_t, 6>{R + 1000, R + 5001, 1000, 5001, 61000, 65001}},
        {"halves round away from zero", 999.5, 2000.5, R, R, R + 60000,
         std::array<int64_t, 6>{R + 1000, R + 2001, 1000, 2001, 1000, 2001}},
        {"a track inside the clip spans the track and runs from 0 in the track", 0, 60000, R, R + 10000, R + 25000,
         std::array<int64_t, 6>{R + 10000, R + 25000, 10000, 25000, 0, 15000}},
        {"a track ending where the clip's range begins (B = C)", 1000.4, 5000.6, R, R - 5000, R + 1000, std::nullopt},
        {"a track after the clip", 0, 1000, R, R + 2000, R + 3000, std::nullopt},
        {"a track without an end", 0, 1000, R, R, std::nullopt, std::nullopt},
        {"a track without a start", 0, 1000, R, std::nullopt, R + 1000, std::nullopt},
        {"a source time that is not a number", std::numeric_limits<double>::quiet_NaN(), 1000, R, R, R + 1000,
         std::nullopt},
        {"recording start plus source time beyond 64 bits", 0, 100, top - 10, top - 50, top, std::nullopt},
        {"a sum at the 64-bit edge still matches", 0, 10, top - 10, top - 50, top,
         std::array<int64_t, 6>{top - 10, top, 0, 10, 40, 50}},
    };
    const auto video = testing::mediaAsset("video", 1920, 1080);
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto clip = trimmedClip(testCase.sourceInMs, testCase.sourceOutMs);
        const auto track = gpsAsset("gps", testCase.trackStart, testCase.trackEnd);
        const auto match = gpsTelemetryMatchFor(video, clip, track, testCase.recordingStart);
        // Must stop the test here, because the expected values are read only when both sides agree
        // that there is a match.
        ASSERT_EQ(match.has_value(), testCase.expected.has_value());
        if (!match) {
            continue;
        }
        const auto& expected = *testCase.expected;
        EXPECT_EQ(match->overlapStartEpochMs, expected[0]);
        EXPECT_EQ(match->overlapEndEpochMs, expected[1]);
        EXPECT_EQ(match->videoSourceInMs, static_cast<double>(expected[2]));
        EXPECT_EQ(match->videoSourceOutMs, static_cast<double>(expected[3]));
        EXPECT_EQ(match->gpsSourceInMs, static_cast<double>(expected[4]));
        EXPECT_EQ(match->gpsSourceOutMs, static_cast<double>(expected[5]));
        // These compare pointers: the match has to refer to the very objects passed in, not to
        // equal copies.
        EXPECT_EQ(match->videoClip, clip);
        EXPECT_EQ(match->gpsAsset, track);
        EXPECT_EQ(match->mediaAsset, video);
    }
}

TEST(GpsTelemetryMatch, AMatchWithABindingWithinOneMillisecondIsAlreadyAttached) {
    struct Case {
        const char* name;
        ExternalTelemetryBinding::Ptr binding;
        bool kept;
    };
    // The match covers video 1000 to 5001.
    const Case cases[] = {
        {"0.9 ms off at both ends", binding("gps", 1000.9, 5000.1), false},
        {"0.9 ms off, disabled", binding("gps", 999.1, 5001.9, false), false},
        {"1.0 ms off at the start", binding("gps", 1001.0, 5001.0), true},
        {"1.0 ms off at the end", binding("gps", 1000.0, 5002.0), true},
        {"the same span of another GPS asset", binding("other", 1000.0, 5001.0), true},
    };
    const auto video = testing::mediaAsset("video", 1920, 1080);
    const auto track = gpsAsset("gps", kRecordingStart - 60000, kRecordingStart + 60000);
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The range is rounded to 1000-5001 before the comparison, so the tolerance applies to the
        // rounded match and not to the clip's raw 1000.4-5000.6.
        const auto match = gpsTelemetryMatchFor(video, trimmedClip(1000.4, 5000.6, "video", {testCase.binding}), track,
                                                kRecordingStart);
        ASSERT_TRUE(match);
        EXPECT_EQ(unattachedGpsMatches({*match}).size(), testCase.kept ? 1u : 0u);
    }
}

TEST(GpsTelemetryMatch, NarrowingsOfferOnlyVideosThatNeedTheTrack) {
    const auto track = gpsAsset("gps", kRecordingStart, kRecordingStart + 60000);
    // Dereferences the result directly, which needs an overlap each time: the clip covers the
    // first ten seconds of the sixty-second track.
    const auto matchOf = [&](const std::string& videoAssetId, std::vector<ExternalTelemetryBinding::Ptr> bindings) {
        return *gpsTelemetryMatchFor(testing::mediaAsset(videoAssetId, 1920, 1080),
                                     trimmedClip(0, 10000, videoAssetId, std::move(bindings)), track, kRecordingStart);
    };
    // "source" carried the track, "own" has GPS of its own, "attached" is bound already.
    const GpsTelemetryMatches matches = {matchOf("source", {}), matchOf("free", {}), matchOf("own", {}),
                                         matchOf("attached", {binding("gps", 0, 10000)}), matchOf("free", {})};
    const HasGpsTelemetryFor hasGps = [](const std::string& videoAssetId) { return videoAssetId == "own"; };

    // Of five matches, source, own and attached fall away. Both free matches remain, since two
    // clips of one video are each offered. With a null lookup own stays as well, which makes
    // three.
    const GpsTelemetryMatches offered = gpsMatchesToOfferForEmbeddedGps(matches, "source", hasGps);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].mediaAsset->assetId, "free");
    EXPECT_EQ(offered[1].mediaAsset->assetId, "free");
    // No workspace telemetry yet: nobody counts as having GPS of their own.
    EXPECT_EQ(gpsMatchesToOfferForEmbeddedGps(matches, "source", nullptr).size(), 3u);

    // A video that has GPS itself needs no track, so the whole list comes back empty.
    EXPECT_TRUE(gpsMatchesToOfferForVideo(matches, "own", hasGps).empty());
    // Only the attached match goes, leaving four of five. The lookup decides about the video asked
    // for, so the match of own stays in the list, and so does that of source.
    EXPECT_EQ(gpsMatchesToOfferForVideo(matches, "free", hasGps).size(), 4u);
}

}  // namespace
}  // namespace orvelle
