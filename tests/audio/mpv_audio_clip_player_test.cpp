// The timeline audio preview on the real playback engine (sound to the null output): two tones
// opened at a forced seek, then played and paused.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/model/mpv_audio_clip_player.h"
#include "audio/model/timeline_audio_players.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/process_support.h"
#include "support/test_folders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The engine reports positions as they come; on a busy machine they may come after the pass
// stopped waiting for them.
bool reportsNear(const MpvAudioClipPlayer& player, double targetMs) {
    // The position is empty until the engine has reported one, which counts as not there yet. Near
    // means within kAudioSeekReachedMs on either side.
    return waitUntil([&] {
        const std::optional<double> position = player.positionMs();
        return position && std::abs(*position - targetMs) <= kAudioSeekReachedMs;
    });
}

// One track and one clip for each tone. The asset id is the bare name "low" or "high" and must
// match the ids given to the assets in the test. The length of 4000 ms equals that of the
// generated tones.
Timeline::Ptr twoToneTimeline() {
    auto timeline = std::make_shared<Timeline>();
    std::vector<AudioTrack::Ptr> tracks;
    std::vector<AudioClip::Ptr> clips;
    for (const char* name : {"low", "high"}) {
        auto track = std::make_shared<AudioTrack>();
        track->id = std::string("track-") + name;
        tracks.push_back(track);
        auto clip = std::make_shared<AudioClip>();
        clip->id = std::string("clip-") + name;
        clip->trackId = track->id;
        clip->assetId = name;
        clip->durationMs = 4000.0;
        clips.push_back(clip);
    }
    timeline->audioTracks = makeSharedList(std::move(tracks));
    timeline->audioClips = makeSharedList(std::move(clips));
    return timeline;
}

TEST(MpvAudioClipPlayer, FollowsAForcedSeekThenPlaysAndPauses) {
    TempFolder media;
    std::vector<AudioAsset::Ptr> assets;
    for (const auto& [name, frequency] : {std::pair{"low", "440"}, std::pair{"high", "660"}}) {
        auto asset = std::make_shared<AudioAsset>();
        asset->id = name;
        const std::string source = std::string("sine=frequency=") + frequency + ":duration=4";
        asset->sourcePath = makeFfmpegClip(media, (std::string(name) + ".wav").c_str(), {"-f", "lavfi", "-i", source.c_str()});
        asset->durationMs = 4000;
        assets.push_back(asset);
    }
    const AudioAssetList assetList = makeSharedList(std::move(assets));
    // Plain pointers for looking at the players; TimelineAudioPlayers owns them, so they must not
    // be used after dispose.
    std::vector<MpvAudioClipPlayer*> made;
    // mpv's null audio output needs no sound device but still keeps time, so positions advance as
    // in normal playback.
    TimelineAudioPlayers players({.makePlayer = [&made]() -> std::unique_ptr<AudioClipPlayer> {
        auto player = std::make_unique<MpvAudioClipPlayer>(std::map<std::string, std::string>{{"ao", "null"}});
        made.push_back(player.get());
        return player;
    }});
    const Timeline::Ptr timeline = twoToneTimeline();

    // Stopped with a forced seek: both players must open their file and stand at 1500 ms.
    awaitFuture(players.sync(timeline, assetList, 1500.0, false, true));
    // Fatal, because the loops below would pass without checking anything if no player had been
    // made.
    ASSERT_EQ(made.size(), 2u);
    for (MpvAudioClipPlayer* player : made) {
        EXPECT_TRUE(reportsNear(*player, 1500.0)) << player->positionMs().value_or(-1.0);
        EXPECT_TRUE(player->paused());
    }

    awaitFuture(players.sync(timeline, assetList, 1500.0, true, false));
    for (MpvAudioClipPlayer* player : made) {
        EXPECT_FALSE(player->paused());
        // 1700 is 200 ms past the start, so the seek position alone cannot satisfy it. An unknown
        // position counts as 0 and keeps the wait going.
        EXPECT_TRUE(waitUntil([&] { return player->positionMs().value_or(0.0) > 1700.0; }))
            << "a playing tone moves on";
    }

    // Pauses and seeks in one call, from players that are running.
    awaitFuture(players.sync(timeline, assetList, 2500.0, false, true));
    EXPECT_EQ(made.size(), 2u) << "the same players pause and seek";
    for (MpvAudioClipPlayer* player : made) {
        EXPECT_TRUE(player->paused());
        EXPECT_TRUE(reportsNear(*player, 2500.0)) << player->positionMs().value_or(-1.0);
    }
    players.dispose();
    EXPECT_TRUE(players.playerClipIds().empty());
}

}  // namespace
