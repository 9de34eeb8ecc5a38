#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <functional>

#include "channels/texture_registrar.h"
#include "support/event_loop.h"
#include "support/held_telemetry.h"
#include "support/timeline_builders.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// A 2 s clip at 30 fps with a tone; `rotation` stored in the container.
QString makeToneClip(const TempFolder& folder, const QString& name, const QString& size, int rotation = 0) {
    const QString path = folder.file(name);
    QStringList arguments{QStringLiteral("-v"),
                          QStringLiteral("error"),
                          QStringLiteral("-y"),
                          QStringLiteral("-f"),
                          QStringLiteral("lavfi"),
                          QStringLiteral("-i"),
                          QStringLiteral("testsrc=size=%1:rate=30:duration=2").arg(size),
                          QStringLiteral("-f"),
                          QStringLiteral("lavfi"),
                          QStringLiteral("-i"),
                          QStringLiteral("sine=frequency=440:duration=2"),
                          QStringLiteral("-c:v"),
                          QStringLiteral("libx264"),
                          QStringLiteral("-preset"),
                          QStringLiteral("ultrafast"),
                          QStringLiteral("-g"),
                          QStringLiteral("10"),
                          QStringLiteral("-pix_fmt"),
                          QStringLiteral("yuv420p"),
                          QStringLiteral("-c:a"),
                          QStringLiteral("aac"),
                          QStringLiteral("-shortest")};
    if (rotation != 0) {
        arguments << QStringLiteral("-metadata:s:v:0") << QStringLiteral("rotate=%1").arg(rotation);
    }
    arguments << path;
    EXPECT_EQ(QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), arguments), 0);
    return path;
}

MediaAsset::Ptr toneAsset(const std::string& id, int64_t width, int64_t height, const QString& path,
                          int64_t rotation = 0) {
    auto asset = std::make_shared<MediaAsset>(*mediaAsset(id, width, height, rotation, path.toStdString()));
    asset->durationMs = 2000.0;
    asset->frameRate = 30.0;
    return asset;
}

bool near(std::optional<double> value, double expected, double tolerance = 60.0) {
    return value && std::abs(*value - expected) <= tolerance;
}

// Clips A [0, 2000) and B [2000, 4000) on the main track, a gap, then C [5000, 7000); each
// plays its whole 2 s file.
class TimelinePlayback : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    void SetUp() override {
        fileA = makeToneClip(folder, QStringLiteral("a.mp4"), QStringLiteral("320x240"));
        fileB = makeToneClip(folder, QStringLiteral("b.mp4"), QStringLiteral("640x360"), 90);
        fileC = makeToneClip(folder, QStringLiteral("c.mp4"), QStringLiteral("480x270"));
    }

    void load(std::vector<VideoClip::Ptr> clips, bool withMissing = false) {
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>(
            {toneAsset("a", 320, 240, fileA),
             toneAsset("b", 640, 360, withMissing ? folder.file("gone.mp4") : fileB, 90),
             toneAsset("c", 480, 270, fileC)});
        project.timeline = timelineOf(std::move(clips));
        state.loadProject(project);
        VideoWorkspaceServices services;
        services.crashReporting = &crash;
        services.makePlayer = mpvPlayerFactory(textures, {{"ao", "null"}});
        services.resolveDecodeDecision = [] { return PreviewDecodeDecision{false, PreviewDecodeMode::off, false}; };
        services.afterThisFrame = frames.afterThisFrame();
        services.debugLog = [](const QString&) {};
        services.audioPreview = &audio;
        workspace = std::make_unique<VideoWorkspaceState>(std::move(services));
        workspace->setDependencies({&studioFixture.studio(), nullptr, &state, nullptr, nullptr, nullptr, nullptr});
        awaitFuture(workspace->openTimelinePlaylistAtPlayhead());
        ASSERT_TRUE(waitUntil([&] { return near(player().positionMs(), 0.0); }));
    }

    static std::vector<VideoClip::Ptr> threeClips() {
        return {videoClip("A", 0, 2000, 0, 0, "a"), videoClip("B", 2000, 2000, 0, 0, "b"),
                videoClip("C", 5000, 2000, 0, 0, "c")};
    }

    MediaPlayer& player() { return *workspace->player(); }

    // The player stays where it is for a while (no late seek of an older request moves it).
    bool staysNear(double expected) {
        for (int step = 0; step < 6; ++step) {
            settleFor(50);
            if (!near(player().positionMs(), expected)) {
                return false;
            }
        }
        return true;
    }

    static void settleFor(int ms) {
        QElapsedTimer timer;
        timer.start();
        waitUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
    }

    channels::TextureRegistrar textures{channels.poster};
    QString fileA, fileB, fileC;
    RecordingAudioPreview audio;
    std::unique_ptr<VideoWorkspaceState> workspace;
};

}  // namespace

TEST_F(TimelinePlayback, SeeksWithinAndAcrossClipsAndOnlyTheNewestSeekLands) {
    load(threeClips());
    EXPECT_EQ(workspace->loadedClipId(), std::optional<std::string>("A"));

    // Within the loaded clip: no jump.
    awaitFuture(workspace->seekTimelineMs(1000));
    EXPECT_EQ(workspace->playlistIndex(), 0);
    EXPECT_TRUE(waitUntil([&] { return near(player().positionMs(), 1000); }));
    EXPECT_DOUBLE_EQ(state.playheadMs(), 1000);
    EXPECT_FALSE(workspace->pendingSeekMs());

    // Into the next clip: a jump, the clip's facts reach the studio.
    awaitFuture(workspace->seekTimelineMs(2500));
    EXPECT_EQ(workspace->playlistIndex(), 1);
    EXPECT_EQ(workspace->loadedClipId(), std::optional<std::string>("B"));
    EXPECT_TRUE(waitUntil([&] { return near(player().positionMs(), 500); }));
    EXPECT_EQ(studioFixture.studio().videoWidth(), 640);
    EXPECT_DOUBLE_EQ(workspace->playbackView().playheadMs, 2500);

    // Two seeks back to back: the first one's continuation never moves the player afterwards.
    QFuture<void> first = workspace->seekTimelineMs(1200);
    QFuture<void> second = workspace->seekTimelineMs(6000);
    awaitFuture(second);
    awaitFuture(first);
    EXPECT_EQ(workspace->loadedClipId(), std::optional<std::string>("C"));
    EXPECT_EQ(workspace->playlistIndex(), 2);
    EXPECT_DOUBLE_EQ(workspace->playbackView().playheadMs, 6000);
    EXPECT_TRUE(waitUntil([&] { return near(player().positionMs(), 1000); }));
    EXPECT_TRUE(staysNear(1000));
    EXPECT_DOUBLE_EQ(state.playheadMs(), 6000);

    // Into the gap: only the playhead moves.
    awaitFuture(workspace->seekTimelineMs(4500));
    EXPECT_DOUBLE_EQ(state.playheadMs(), 4500);
    EXPECT_EQ(workspace->playlistIndex(), 2);
    EXPECT_TRUE(staysNear(1000));
}

TEST_F(TimelinePlayback, PlaybackAdvancesAtAClipEndAndPausesAtTheTimelineEnd) {
    load(threeClips());
    awaitFuture(workspace->seekTimelineMs(1700));
    awaitFuture(workspace->togglePlayPause());
    ASSERT_TRUE(waitUntil([&] { return workspace->isPlaying(); }));
    // 16 ms (here one 30 fps frame and a half millisecond) before A's out-point, B follows.
    ASSERT_TRUE(waitUntil([&] { return workspace->loadedClipId() == std::optional<std::string>("B"); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return state.playheadMs() >= 2000 && state.playheadMs() < 2600; }));
    // The advance holds the timeline audio's position re-syncs off for 900 ms.
    EXPECT_FALSE(audio.holdOffs.empty());

    // From B's end the playback jumps over the gap into C, then stops at the timeline's end.
    ASSERT_TRUE(waitUntil([&] { return workspace->loadedClipId() == std::optional<std::string>("C"); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return !workspace->isPlaying() && !state.playing(); }, 5000));
    EXPECT_DOUBLE_EQ(state.playheadMs(), 7000);
    EXPECT_DOUBLE_EQ(workspace->playbackView().playheadMs, 7000);
    EXPECT_TRUE(waitUntil([&] { return near(player().positionMs(), 2000, 80); }));
}

// Play pressed with the playhead at the video's end would stop again at once: it starts over
// from the beginning. Pressed shortly before the end, it plays on from there.
TEST_F(TimelinePlayback, PlayAtTheVideoEndStartsOverFromTheBeginning) {
    const struct {
        const char* name;
        double playheadMs;
        const char* playingClip;
        double fromMs;
        double beforeMs;
    } cases[] = {{"at the end", 7000, "A", 0, 2000}, {"shortly before the end", 6000, "C", 6000, 7000}};
    load(threeClips());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        awaitFuture(workspace->seekTimelineMs(c.playheadMs));
        ASSERT_TRUE(waitUntil([&] { return workspace->loadedClipId() == std::optional<std::string>("C"); }));
        awaitFuture(workspace->togglePlayPause());
        ASSERT_TRUE(waitUntil([&] { return workspace->isPlaying(); }, 5000));
        EXPECT_EQ(workspace->loadedClipId(), std::optional<std::string>(c.playingClip));
        EXPECT_GE(state.playheadMs(), c.fromMs);
        EXPECT_LT(state.playheadMs(), c.beforeMs);
        awaitFuture(workspace->pausePlayback());
        ASSERT_TRUE(waitUntil([&] { return !workspace->isPlaying(); }));
    }
}

TEST_F(TimelinePlayback, RemovingClipsKeepsTheLoadedOneAndTheLastOneClosesTheVideo) {
    load(threeClips());
    awaitFuture(workspace->seekTimelineMs(2500));
    ASSERT_TRUE(waitUntil([&] { return near(player().positionMs(), 500); }));

    // A clip before the loaded one: B keeps its media position, the playhead follows B forward.
    awaitFuture(workspace->removeClip("A"));
    EXPECT_EQ(workspace->loadedClipId(), std::optional<std::string>("B"));
    const VideoClip::Ptr moved = state.videoClipById("B");
    ASSERT_TRUE(moved);
    EXPECT_DOUBLE_EQ(state.playheadMs(), moved->timelineStartMs + 500);
    EXPECT_TRUE(waitUntil([&] { return near(player().positionMs(), 500); }));
    EXPECT_EQ(workspace->playlistIndex(), 0);

    awaitFuture(workspace->removeClip("C"));
    studioFixture.clearEvents();
    awaitFuture(workspace->removeClip("B"));
    EXPECT_FALSE(workspace->loadedClipId());
    EXPECT_FALSE(workspace->loadedMediaPath());
    EXPECT_EQ(studioFixture.studio().videoWidth(), 1920);
    EXPECT_EQ(studioFixture.studio().videoHeight(), 1080);
    ASSERT_TRUE(waitUntil([&] {
        for (const RecordedEvent& event : studioFixture.events()) {
            if (event.name == "video_closed") {
                return true;
            }
        }
        return false;
    }));
}

// Edits that take the timeline's end in past the playhead leave the playhead at the new end, and
// the player on the new last clip's last frame rather than over nothing: the last clip deleted
// while the playhead stood in the gap before it (B loaded), and the last clip's left edge trimmed
// in past the playhead.
TEST_F(TimelinePlayback, AnEditThatShortensTheTimelineShowsItsNewLastFrame) {
    struct Case {
        const char* name;
        std::vector<double> seeksMs;
        std::function<QFuture<void>()> edit;
        std::string lastClip;
        double endMs;
    };
    const Case cases[] = {
        {"the clip after the gap deleted", {2500, 4500}, [&] { return workspace->removeClip("C"); }, "B", 4000},
        {"the last clip's left edge trimmed in",
         {6800},
         [&] {
             const VideoClip before = *state.videoClipById("C");
             state.beginEditTransaction();
             state.previewVideoClipTrimStart("C", FollowingClips::stay, 1000, before.timelineStartMs);
             state.commitVideoClipTrimStart("C", before);
             state.endEditTransaction();
             return QtFuture::makeReadyFuture();
         },
         "C", 6000},
    };
    for (const Case& c : cases) {
        load(threeClips());
        for (const double ms : c.seeksMs) {
            awaitFuture(workspace->seekTimelineMs(ms));
        }
        ASSERT_DOUBLE_EQ(state.playheadMs(), c.seeksMs.back()) << c.name;
        awaitFuture(c.edit());
        EXPECT_DOUBLE_EQ(state.timeline()->endMs(), c.endMs) << c.name;
        // The player reopened on the clip reports its first position before the seek lands; the
        // playhead then settles where the player stands, at the end.
        EXPECT_TRUE(waitUntil([&] {
            return workspace->loadedClipId() == std::optional<std::string>(c.lastClip) &&
                   near(player().positionMs(), 2000.0) && !workspace->pendingSeekMs() &&
                   state.playheadMs() == c.endMs && workspace->playbackView().playheadMs == c.endMs;
        })) << c.name << ": the player stays at " << player().positionMs().value_or(-1) << ", the playhead at "
            << state.playheadMs();
        workspace.reset();
    }
}

TEST_F(TimelinePlayback, AClipWhoseFileIsMissingHasNoItemAndIsNeverSoughtInto) {
    load(threeClips(), true);
    ASSERT_EQ(workspace->timelinePlaylist().items.size(), 2U);

    // C is the third clip but the second item.
    awaitFuture(workspace->seekTimelineMs(5500));
    EXPECT_EQ(workspace->playlistIndex(), 1);
    EXPECT_EQ(workspace->loadedClipId(), std::optional<std::string>("C"));
    EXPECT_TRUE(waitUntil([&] { return near(player().positionMs(), 500); }));

    // B has no item: the playhead moves, the player stays on C.
    awaitFuture(workspace->seekTimelineMs(2500));
    EXPECT_DOUBLE_EQ(state.playheadMs(), 2500);
    EXPECT_EQ(workspace->loadedClipId(), std::optional<std::string>("C"));
    EXPECT_TRUE(staysNear(500));

    // Removing the loaded A would show B next, which has no item: the player and the loaded
    // clip are both C, the first clip with a file.
    awaitFuture(workspace->seekTimelineMs(500));
    ASSERT_EQ(workspace->loadedClipId(), std::optional<std::string>("A"));
    awaitFuture(workspace->removeClip("A"));
    EXPECT_EQ(workspace->playlistIndex(), 0);
    EXPECT_EQ(workspace->loadedClipId(), std::optional<std::string>("C"));
    EXPECT_EQ(workspace->loadedMediaPath(), std::optional<QString>(fileC));
    const VideoClip::Ptr c = state.videoClipById("C");
    ASSERT_TRUE(c);
    EXPECT_DOUBLE_EQ(state.playheadMs(), c->timelineStartMs);
}

TEST_F(TimelinePlayback, VolumeMuteAndLinkedAudio) {
    std::vector<VideoClip::Ptr> clips = threeClips();
    auto silent = std::make_shared<VideoClip>(*clips[1]);
    silent->linkedAudioEnabled = false;
    clips[1] = silent;
    load(clips);
    const auto playerVolumeIs = [&](double expected) {
        return waitUntil([&] { return std::abs(player().volume() - expected) < 0.6; });
    };

    // setVolume(0) on a fresh screen and unmute gives the default 70.
    workspace->setVolume(0);
    workspace->toggleMute();
    EXPECT_DOUBLE_EQ(workspace->volume(), 70);

    struct Step {
        const char* action;
        double volume;
        double playerVolume;
    };
    const Step steps[] = {{"set 50", 50, 50}, {"mute", 0, 0}, {"unmute", 50, 50}, {"set 150", 100, 100}};
    for (const Step& step : steps) {
        const std::string action = step.action;
        if (action == "mute" || action == "unmute") {
            workspace->toggleMute();
        } else {
            workspace->setVolume(action == "set 50" ? 50 : 150);
        }
        EXPECT_DOUBLE_EQ(workspace->volume(), step.volume) << action;
        EXPECT_TRUE(playerVolumeIs(step.playerVolume)) << action;
        // The timeline audio follows the user volume on its own 0..1 scale.
        EXPECT_EQ(audio.masterVolume, std::optional<double>(step.volume / 100.0)) << action;
    }

    // On B (linked audio off) the player is silent, the user volume stays; C plays again.
    audio.syncs.clear();
    awaitFuture(workspace->seekTimelineMs(2500));
    EXPECT_TRUE(playerVolumeIs(0));
    EXPECT_DOUBLE_EQ(workspace->volume(), 100);
    EXPECT_EQ(audio.masterVolume, std::optional<double>(1.0));
    // The paused seek hard-syncs the timeline audio, paused, at the new playhead.
    ASSERT_FALSE(audio.syncs.empty());
    EXPECT_DOUBLE_EQ(audio.syncs.back().positionMs, 2500);
    EXPECT_FALSE(audio.syncs.back().playing);
    EXPECT_TRUE(audio.syncs.back().force);
    awaitFuture(workspace->seekTimelineMs(5500));
    EXPECT_TRUE(playerVolumeIs(100));
}

TEST(ClipVisualSwitch, RotationsSnapToTheNearestQuarterTurn) {
    const std::pair<int64_t, int> cases[] = {{0, 0},   {90, 90},   {180, 180}, {270, 270}, {44, 0},
                                             {46, 90}, {-90, 270}, {359, 0},   {450, 90},  {-1, 0}};
    for (const auto& [degrees, expected] : cases) {
        EXPECT_EQ(snapQuarterTurn(degrees), expected) << degrees;
    }
}

TEST_F(TimelinePlayback, ARotatedClipTurnsTheViewOnceThePlayerShowsIt) {
    load(threeClips());
    EXPECT_EQ(workspace->containerRotationOverride(), 0);

    // B carries 90 degrees in its container: the switch is held until B's picture arrives.
    awaitFuture(workspace->seekTimelineMs(2500));
    ASSERT_TRUE(waitUntil([&] { return !workspace->pendingClipVisualSwitch(); }));
    EXPECT_EQ(workspace->containerRotationOverride(), 90);
    EXPECT_EQ(studioFixture.studio().detectedRotation(), 90);
    EXPECT_EQ(studioFixture.studio().videoWidth(), 640);

    // Back on an upright clip the view turns back.
    awaitFuture(workspace->seekTimelineMs(5500));
    ASSERT_TRUE(waitUntil([&] { return !workspace->pendingClipVisualSwitch(); }));
    EXPECT_EQ(workspace->containerRotationOverride(), 0);
    EXPECT_EQ(studioFixture.studio().detectedRotation(), 0);
}

// The strip's duration is the timeline's; only with no clips does the player's media duration
// stand in. After a project with clips, an empty one shows 0, even when the player reports the
// old file's duration after it was stopped (its events arrive through the event queue).
TEST_F(TimelinePlayback, AnEmptyProjectAfterOneWithClipsShowsNoDuration) {
    load(threeClips());
    // Reloading the project's media (as opening a project does) needs the telemetry model.
    HeldTelemetry telemetry;
    workspace->setDependencies(
        {&studioFixture.studio(), &telemetry.state(), &state, nullptr, nullptr, nullptr, nullptr});
    const auto shownDuration = [&] { return workspace->playbackControlsValues(false).durationText; };
    EXPECT_EQ(shownDuration(), QStringLiteral("00:07"));

    state.loadProject(Project{});
    awaitFuture(workspace->reloadLoadedProjectMedia());
    EXPECT_FALSE(workspace->loadedMediaPath());
    EXPECT_EQ(shownDuration(), QStringLiteral("00:00"));
    emit player().durationChanged(2000.0);
    drainEvents();
    EXPECT_EQ(shownDuration(), QStringLiteral("00:00")) << "a duration of the media the player no longer holds";

    // Media the player is handed again reports its duration again.
    Project next;
    next.assets = makeSharedList<MediaAsset::Ptr>({toneAsset("a", 320, 240, fileA)});
    next.timeline = timelineOf({videoClip("A", 0, 2000, 0, 0, "a")});
    state.loadProject(next);
    awaitFuture(workspace->reloadLoadedProjectMedia());
    EXPECT_TRUE(waitUntil([&] { return std::abs(workspace->mediaDurationMs() - 2000.0) < 100.0; }));
    EXPECT_EQ(shownDuration(), QStringLiteral("00:02"));
}

// A playhead dragged from a later clip back past the start: the preview seeks on the way cross
// clips, and the drag's last seek to 0 lands in the first clip however far the preview got.
TEST_F(TimelinePlayback, AScrubThatEndsPastTheStartLeavesThePlayerAtZero) {
    load(threeClips());
    awaitFuture(workspace->seekTimelineMs(6000));
    ASSERT_TRUE(waitUntil([&] { return near(player().positionMs(), 1000); }));
    state.beginScrubbing();
    for (double ms : {5500.0, 4500.0, 3000.0, 1500.0, 800.0, 267.0, 0.0, 0.0}) {
        state.setPlayheadMs(ms);
        workspace->requestTimelinePreviewSeek(ms);
        drainEvents();
    }
    state.endScrubbing();
    state.setPlayheadMs(0);
    awaitFuture(workspace->seekTimelineMs(0));
    EXPECT_EQ(workspace->loadedClipId(), std::optional<std::string>("A"));
    EXPECT_TRUE(waitUntil([&] { return near(player().positionMs(), 0.0, 20.0); }))
        << "the player stays at " << player().positionMs().value_or(-1);
    EXPECT_TRUE(staysNear(0.0));
}
