/*
 * Checks where an audio clip may land: which track takes it, and which start it gets when the
 * wanted span is occupied. Clips that merely touch do not collide, and a clip on another track is
 * no obstacle. The first test picks or opens a track, the second resolves a drag from its anchor
 * to a desired start, and the third runs the nearest-start search by itself. Times are in
 * milliseconds.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/timeline_builders.h"
#include "timeline/model/audio_track_placement.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

AudioTrack::Ptr track(const std::string& id, const std::string& name) {
    auto made = std::make_shared<AudioTrack>();
    made->id = id;
    made->name = name;
    return made;
}

TEST(AudioTrackPlacement, PlacesOnTheCandidateTrackOrOpensANewOne) {
    const AudioTrackList tracks = makeSharedList<AudioTrack::Ptr>({track("t1", "Audio 1"), track("t2", "Audio 2")});
    // The clip busy fills 2500 to 4000 on t1 and other fills 0 to 800 on t2, so a span of 1000 to
    // 3000 is blocked on t1 yet fits on t2.
    const std::vector<AudioClip::Ptr> clips = {audioClip("busy", 2500, 1500, "t1"), audioClip("other", 0, 800, "t2")};
    struct Case {
        const char* name;
        std::optional<std::string> preferred;
        double startMs;
        double durationMs;
        std::optional<std::string> exclude;
        bool forceNewTrack;
        std::optional<std::string> expectedTrack;  // none: a new track
    };
    const Case cases[] = {
        {"overlapping span opens a track", "t1", 1000, 2000, std::nullopt, false, std::nullopt},
        {"touching span stays", "t1", 4000, 2000, std::nullopt, false, "t1"},
        {"span ending where a clip starts stays", "t1", 500, 2000, std::nullopt, false, "t1"},
        {"excluded clip is no obstacle", "t1", 1000, 2000, "busy", false, "t1"},
        {"preferred track is used", "t2", 1000, 2000, std::nullopt, false, "t2"},
        {"unknown preferred track falls back to the first", "nope", 5000, 100, std::nullopt, false, "t1"},
        {"no preference takes the first", std::nullopt, 5000, 100, std::nullopt, false, "t1"},
        {"forced new track", "t1", 9000, 100, std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // Duration comes before start here, the reverse of the fields in Case; both are doubles,
        // so a swap would still compile.
        const auto result =
            resolveAudioTrackPlacement(clips, tracks, c.preferred, c.durationMs, c.startMs, c.exclude, c.forceNewTrack);
        if (c.expectedTrack) {
            EXPECT_EQ(result.trackId, *c.expectedTrack) << c.name;
            EXPECT_EQ(result.tracks, tracks) << c.name << ": the list is handed back unchanged";
        } else {
            // Asserted, not just expected, because the checks below read the last element, where a
            // new track is appended.
            ASSERT_EQ(result.tracks->size(), 3u) << c.name;
            EXPECT_EQ(result.tracks->back()->name, "Audio 3") << c.name;
            EXPECT_EQ(result.tracks->back()->id, result.trackId) << c.name;
            EXPECT_FALSE(result.tracks->back()->muted);
            EXPECT_EQ(result.tracks->back()->volume, 1.0);
        }
    }

    const auto first =
        resolveAudioTrackPlacement({}, makeSharedList<AudioTrack::Ptr>({}), "t1", 100, 0, std::nullopt, true);
    ASSERT_EQ(first.tracks->size(), 1u);
    EXPECT_EQ(first.tracks->front()->name, "Audio 1");
    EXPECT_EQ(first.trackId, first.tracks->front()->id);
}

TEST(AudioTrackPlacement, MoveStartsFollowTheDragDirection) {
    // The dragged clip must not block itself: a result of 0 lies on its own old place. The clip on
    // t2 runs from 1500 to 6500, so 5000 is free only because other tracks are ignored.
    const std::vector<AudioClip::Ptr> clips = {audioClip("dragged", 0, 1000, "t1"),
                                               audioClip("block", 2000, 1000, "t1"),
                                               audioClip("elsewhere", 1500, 5000, "t2")};
    struct Case {
        const char* name;
        double anchorMs;
        double durationMs;
        double desiredMs;
        double expectedMs;
    };
    const Case cases[] = {
        {"free spot is taken as it is", 0, 1000, 5000, 5000},
        {"negative desired start becomes 0", 4000, 1000, -300, 0},
        {"dragging later stops before the clip", 0, 1000, 1800, 1000},
        {"dragging earlier stops after the clip", 5000, 1000, 2500, 3000},
        {"later with no room before the clip returns the anchor", 100, 2500, 500, 100},
        // Not moved but blocked: 0 and 3000 are the free candidates, 3000 is nearer to 2200.
        {"unmoved and blocked takes the nearest free start", 2200, 1000, 2200, 3000},
        {"unmoved and blocked nearer the start", 1500, 1000, 1500, 1000},
    };
    // The clip block fills 2000 to 3000. A 1000 ms clip dragged later to 1800 stops at 2000 - 1000
    // = 1000. A 2500 ms clip would have to start at 2000 - 2500 = -500, so it goes back to its
    // anchor, 100.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(freeAudioStartOnTrack(clips, "dragged", "t1", c.anchorMs, c.durationMs, c.desiredMs),
                         c.expectedMs)
            << c.name;
    }
}

TEST(AudioTrackPlacement, NearestFreeStartPrefersTheEarlierCandidateOnATie) {
    const std::vector<AudioClip::Ptr> others = {audioClip("a", 1000, 1000), audioClip("b", 2500, 1000)};
    // Free candidates: 0, 2000, 600, 3500 and 2100 (touching b); 1800 overlaps a.
    EXPECT_DOUBLE_EQ(nearestFreeAudioStart(others, 1800, 400, 1800), 2000);
    // With no free candidate, the anchor.
    const std::vector<AudioClip::Ptr> wall = {audioClip("w", 0, 100000)};
    // The wall fills 0 to 100,000, so 0 is taken and a start before the wall would be negative;
    // its end is the free start left, however far away.
    EXPECT_DOUBLE_EQ(nearestFreeAudioStart(wall, 700, 500, 700), 100000);
    // With no clips the wanted start is free and is kept, not pulled to 0.
    EXPECT_DOUBLE_EQ(nearestFreeAudioStart({}, 700, 500, 700), 700);
    // 0 and 2000 are both 1000 away from 1000: 0 comes first.
    const std::vector<AudioClip::Ptr> middle = {audioClip("m", 400, 1600)};
    EXPECT_DOUBLE_EQ(nearestFreeAudioStart(middle, 1000, 400, 1000), 0);
}

}  // namespace
