/*
 * Checks how the workspace drives its native 360 and flat previews by answering the preview method
 * channel from a script and then reading which calls, log lines, crash reports and player settings
 * came out. The fixture loads a four-clip timeline, scripts the replies, and builds the workspace
 * on a hand-moved clock and hand-fired delays, so throttles and timers move when a test says so. A
 * typical test opens a session, clears the recorded calls, acts, lets pending events run, and
 * compares what was sent. Holding a reply keeps an open or a seek in flight, which is how the
 * deferral rules are reached.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include <cmath>
#include <limits>

#include "map/model/map_api_usage_logger.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "support/event_loop.h"
#include "support/timeline_builders.h"
#include "workspace/model/timeline_playlist.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// Copies the shared test asset so its fields can be changed. The 4000 ms duration is twice as long
// as the clips cut from it in the fixture, so a seek limit near 2000 comes from the clip's
// out-point and not from the end of the media.
MediaAsset::Ptr sphericalAsset(const std::string& id, const QString& path, SphericalSourceKind kind,
                               double frameRate = 30.0) {
    auto asset = std::make_shared<MediaAsset>(*mediaAsset(id, 3840, 1920, 0, path.toStdString()));
    asset->durationMs = 4000.0;
    asset->frameRate = frameRate;
    SphericalAssetInfo info;
    info.kind = kind;
    asset->spherical = info;
    return asset;
}

// Gives nothing when the arguments are not a map, the key is absent or the value is not a number.
// Tests that dereference the result without a check rely on the key being there.
std::optional<double> numberArgument(const channels::MethodCall& call, const char* key) {
    const auto* map = call.arguments.getIf<EncodableMap>();
    if (!map) {
        return std::nullopt;
    }
    const auto found = map->find(key);
    if (found == map->end()) {
        return std::nullopt;
    }
    // The channel value keeps doubles, 64-bit and 32-bit integers as separate types, so each is
    // tried in turn. A test can then compare with 960.0 whether the sender encoded 960 or 960.0.
    if (const auto* real = found->second.getIf<double>()) {
        return *real;
    }
    if (const auto* whole = found->second.getIf<int64_t>()) {
        return static_cast<double>(*whole);
    }
    if (const auto* small = found->second.getIf<int32_t>()) {
        return *small;
    }
    return std::nullopt;
}

std::optional<std::string> textArgument(const channels::MethodCall& call, const char* key) {
    const auto* map = call.arguments.getIf<EncodableMap>();
    // Without a map the iterator is default-constructed and must be neither compared nor
    // dereferenced. The condition below tests the map first and stops there.
    const auto found = map ? map->find(key) : EncodableMap::const_iterator();
    if (!map || found == map->end() || !found->second.getIf<std::string>()) {
        return std::nullopt;
    }
    return *found->second.getIf<std::string>();
}

// Two stitched 360 clips S1 [0, 2000) and S2 [2000, 4000), a dual-lens 360 clip D [4000, 6000)
// and a flat clip F [6000, 8000), against a scripted native side that offers the GPU preview.
class NativePreviewPath : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    // Also called a second time from inside a test to get a fresh workspace, so it has to work on
    // a fixture that was already set up. The caller drops the old workspace first.
    void SetUp() override {
        // Empty files are enough: they make the paths exist, while the answers about their content
        // come from the scripted channel.
        for (const char* name : {"s1.mp4", "s2.mp4", "d.insv", "f.mp4"}) {
            QFile file(folder.file(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        Project project;
        auto flat = std::make_shared<MediaAsset>(
            *mediaAsset("f", 1920, 1080, 0, folder.file(QStringLiteral("f.mp4")).toStdString()));
        // The assets differ on purpose: s1 and s2 share a source kind, d has another, and s2 has a
        // frame rate of 0, which stands for a rate that is not known.
        project.assets = makeSharedList<MediaAsset::Ptr>(
            {sphericalAsset("s1", folder.file(QStringLiteral("s1.mp4")), SphericalSourceKind::stitchedEquirectangular),
             sphericalAsset("s2", folder.file(QStringLiteral("s2.mp4")), SphericalSourceKind::stitchedEquirectangular,
                            0.0),
             sphericalAsset("d", folder.file(QStringLiteral("d.insv")), SphericalSourceKind::insta360DualFisheye, 60.0),
             flat});
        project.timeline = timelineOf({videoClip("S1", 0, 2000, 0, 0, "s1"), videoClip("S2", 2000, 2000, 0, 0, "s2"),
                                       videoClip("D", 4000, 2000, 0, 0, "d"), videoClip("F", 6000, 2000, 0, 0, "f")});
        state.loadProject(project);

        // Scripted before the workspace is built, because the wait at the end of this method needs
        // an answer to the capabilities call.
        native.reply("capabilities", EncodableMap{{"backend", "nativeGpu"}, {"prototype", false}});
        // Each open gets a new id, counting from 1, so two sessions do not share a texture id. A
        // test that needs a known id holds the call and answers it itself.
        native.script("open", [this](const channels::MethodCall&, channels::MethodResult& result) {
            result.success(EncodableMap{{"textureId", int64_t{++textures}}});
        });
        VideoWorkspaceServices services = testWorkspaceServices(crash, delays, frames);
        services.messenger = &channels.messenger;
        // Time stands still until a test adds to clockMs. Requests made without moving it fall at
        // the same instant for the throttles.
        services.nowMs = [this] { return clockMs; };
        services.debugLog = [this](const QString& line) { lines.push_back(line); };
        services.nativePreviewLog = &log;
        services.dialogs = &dialogs;
        // The factory fills in `player`, which starts as null. The pointer is for looking at the
        // player and sending its signals; the fixture does not own it.
        services.makePlayer = recordingPlayerFactory(player);
        workspace = std::make_unique<VideoWorkspaceState>(std::move(services));
        workspace->setDependencies({&studioFixture.studio(), nullptr, &state, nullptr, nullptr, nullptr, nullptr});
        ASSERT_TRUE(waitUntil([&] { return workspace->nativeCapabilitiesLoaded(); }));
    }

    // Opens the 360 session for a clip with the preview playhead on it.
    void openSession(const std::string& clipId, double sourceMs) {
        // Turns the source time into timeline time so that the playhead and the session agree: S2
        // starts at 2000 with its in-point at 0, so source 500 puts the playhead at 2500.
        const VideoClip::Ptr clip = state.videoClipById(clipId);
        state.setPreviewPlayheadMs(clip->timelineStartMs + (sourceMs - clip->sourceInMs));
        workspace->openNativeSphericalPreview(state.assetById(clip->assetId), SphericalViewport{}, sourceMs, clip);
        // Requires that no call is held, so a test must call this before it holds anything;
        // otherwise the wait runs out.
        ASSERT_TRUE(waitUntil([&] { return workspace->nativeSphericalClipId() == clipId && !native.heldCount(); }));
        // Lets follow-up calls of the open go out now, so that a test clearing the calls next does
        // not count them as its own.
        drainEvents();
    }

    // The timeline's playlist opened with the playhead at `playheadMs`, then taken over by the
    // composition preview.
    void openCompositionAt(double playheadMs) {
        state.setPreviewPlayheadMs(std::nullopt);
        state.setPlayheadMs(playheadMs);
        // The open waits for a settle delay that runs out when the test fires it. Firing has to
        // come between starting the open and awaiting it, or the future would not finish.
        QFuture<void> opened = workspace->openTimelinePlaylistAtPlayhead();
        delays.fire(VideoWorkspaceState::kOpenSettleMs);
        awaitFuture(opened);
        workspace->handleCompositionPreviewActiveChanged(true);
    }

    // Counts lines and not occurrences: a line that holds the text twice counts once.
    int linesWith(const QString& part) const {
        int found = 0;
        for (const QString& line : lines) {
            found += line.contains(part) ? 1 : 0;
        }
        return found;
    }

    ScriptedNativeChannel native{channels.messenger, MethodChannelNativePreviewBackend::kChannelName};
    MapApiUsageLogger log{folder.file(QStringLiteral("logs/native.log"))};
    ScriptedDialogs dialogs;
    RecordingPlayer* player = nullptr;
    int64_t clockMs = 10'000;
    // Not reset when SetUp runs again, so ids keep rising through a test.
    int textures = 0;
    QStringList lines;
    // Last: its disposal still logs into the members above.
    std::unique_ptr<VideoWorkspaceState> workspace;
};

}  // namespace

// Pins the latest source time a seek may ask for: the out-point less two frames, with a floor of
// 50 ms on that margin.
TEST(NativePreviewTailGuard, KeepsTwoFramesAndAtLeast50MsBeforeTheOutPoint) {
    const VideoClip::Ptr clip = videoClip("c", 0, 3000, 0, 1000);  // source 1000..4000
    struct Case {
        double frameRate;
        double expected;
    };
    // The request of 3990 lies inside the guard in all three cases. At 30 fps two frames are 66.67
    // ms, giving 3933.33; without a rate the margin is 66.8 ms, giving 3933.2; at 60 fps two
    // frames are only 33.33 ms, so the 50 ms floor wins and gives 3950.
    for (const Case& c : {Case{30.0, 4000 - 2000.0 / 30.0}, Case{0.0, 4000 - 66.8}, Case{60.0, 4000 - 50.0}}) {
        auto asset = std::make_shared<MediaAsset>(*mediaAsset("asset-1", 100, 100));
        asset->frameRate = c.frameRate;
        EXPECT_NEAR(tailGuardedSourceMs(asset.get(), clip.get(), 3990), c.expected, 1e-9) << c.frameRate;
        // The clamp works at the front as well: 200 lies before the in-point and is raised to
        // 1000.
        EXPECT_DOUBLE_EQ(tailGuardedSourceMs(asset.get(), clip.get(), 200), 1000) << c.frameRate;
    }
    // An empty clip gives its in-point.
    EXPECT_DOUBLE_EQ(tailGuardedSourceMs(nullptr, videoClip("e", 0, 0, 0, 500).get(), 900), 500);
    // The end-of-clip margin of the player path: 16 ms, or one frame and half a millisecond.
    auto slow = std::make_shared<MediaAsset>(*mediaAsset("asset-1", 100, 100));
    // One frame at 24 fps is 41.67 ms, so the margin is 42.17 ms. At 120 fps a frame and a half
    // millisecond come to 8.83 ms, and the 16 ms minimum applies.
    slow->frameRate = 24.0;
    EXPECT_DOUBLE_EQ(endOfClipMarginMs(slow.get()), 1000.0 / 24.0 + 0.5);
    slow->frameRate = 120.0;
    EXPECT_DOUBLE_EQ(endOfClipMarginMs(slow.get()), 16.0);
}

TEST_F(NativePreviewPath, SeeksNearTheEndAreClampedAndLogged) {
    openSession("S1", 500);
    native.clearCalls();
    workspace->seekNativeSpherical(1990);
    ASSERT_TRUE(waitUntil([&] { return !workspace->nativeSphericalSeekRunning(); }));
    const auto seeks = native.calls("seek");
    ASSERT_EQ(seeks.size(), 1U);
    // S1 ends at source 2000 and runs at 30 fps, so 1990 becomes 1933.33. The channel gets the
    // unrounded value; the log line has two decimals.
    EXPECT_NEAR(*numberArgument(seeks[0], "sourceTimeMs"), 2000 - 2000.0 / 30.0, 1e-9);
    // The channel's assetId carries the clip's id, S1, while the log line names the asset, s1.
    // Sessions are thus told apart by clip, even if two clips use the same asset.
    EXPECT_EQ(textArgument(seeks[0], "assetId"), std::optional<std::string>("S1"));
    EXPECT_EQ(linesWith(QStringLiteral("clamp spherical seek reason=tail_guard asset=s1 fromMs=1990.00 toMs=1933.33")),
              1);

    // Numbers that are not finite never reach the channel.
    native.clearCalls();
    // NaN compares false with everything, so a plain range clamp could let it through. It has to
    // be turned away before the call is made.
    workspace->seekNativeSpherical(std::numeric_limits<double>::quiet_NaN());
    SphericalViewport broken;
    broken.yawDeg = std::numeric_limits<double>::infinity();
    workspace->applyNativeViewport(broken);
    drainEvents();
    EXPECT_TRUE(native.calls().empty());
}

TEST_F(NativePreviewPath, SwitchesAreThrottledAndAnOpenInFlightDefersTheNewest) {
    openSession("S1", 500);
    // Leaves the switch to S2 unanswered, so the two requests that follow arrive while it is still
    // opening.
    native.hold("open");
    // Moves past the throttle window that opening S1 began; without this the switch to S2 could
    // itself be dropped.
    clockMs += 1000;
    state.setPreviewPlayheadMs(2500);
    const VideoClip::Ptr s2 = state.videoClipById("S2");
    workspace->openNativeSphericalPreview(state.assetById("s2"), SphericalViewport{}, 500, s2);
    drainEvents();
    EXPECT_EQ(native.heldCount(), 1U);
    // 100 ms later: dropped by the switch throttle.
    clockMs += 100;
    SphericalViewport turned;
    turned.yawDeg = 40;
    workspace->openNativeSphericalPreview(state.assetById("s2"), turned, 600, s2);
    // 300 ms after the switch: deferred behind the open in flight.
    clockMs += 200;
    SphericalViewport further;
    further.yawDeg = 80;
    workspace->openNativeSphericalPreview(state.assetById("s2"), further, 700, s2);
    drainEvents();
    // One open for S1 and one for S2. Neither later request sends its own.
    EXPECT_EQ(native.calls("open").size(), 2U);

    ASSERT_TRUE(native.answerHeld(EncodableMap{{"textureId", int64_t{42}}}));
    ASSERT_TRUE(waitUntil(
        [&] { return workspace->nativeSphericalTextureId() == 42 && !workspace->nativeSphericalSeekRunning(); }));
    drainEvents();
    // Still two: the deferred request is for the clip that just opened, so it is applied to that
    // session as a viewport and a seek instead of opening it again.
    EXPECT_EQ(native.calls("open").size(), 2U);
    const auto viewports = native.calls("setViewport");
    ASSERT_FALSE(viewports.empty());
    // The yaw of 80 is from the deferred request. The 40 was dropped by the throttle and must not
    // come back once the open is answered.
    EXPECT_EQ(numberArgument(viewports.back(), "yawDeg"), 80.0);
    // Every seek after the switch is for the new session only.
    const auto seeks = native.calls("seek");
    // Calls were not cleared after S1 opened, so the list may begin with its seeks. The last one
    // is what tells where the session ended up: 700, not the 500 its open started with.
    ASSERT_FALSE(seeks.empty());
    EXPECT_EQ(textArgument(seeks.back(), "assetId"), std::optional<std::string>("S2"));
    EXPECT_EQ(numberArgument(seeks.back(), "sourceTimeMs"), 700.0);
}

TEST_F(NativePreviewPath, ScrubbingOntoAnotherKindHoldsTheOpenTexture) {
    openSession("S1", 500);
    native.clearCalls();
    state.beginScrubbing();
    state.setPreviewPlayheadMs(4500);
    const MediaAsset::Ptr dual = state.assetById("d");
    // S1 is stitched and D is dual-lens, so going from one to the other needs a new session and
    // not just a seek.
    EXPECT_TRUE(workspace->isSwitchingSphericalSourceKind(*dual));
    workspace->openNativeSphericalPreview(dual, SphericalViewport{}, 500, state.videoClipById("D"));
    drainEvents();
    // While the scrub lasts, the session on S1 stays and its frame is held on screen, so dragging
    // across clips does not close and open sessions on the way.
    EXPECT_TRUE(native.calls("open").empty());
    EXPECT_EQ(workspace->nativeSphericalClipId(), std::optional<std::string>("S1"));
    EXPECT_TRUE(workspace->shouldHoldNativeSphericalFrame(dual.get()));
    state.endScrubbing();
}

TEST_F(NativePreviewPath, PlayWaitsForTheRunningSeekAndIsSentOnce) {
    openSession("S1", 500);
    state.setPreviewPlayheadMs(std::nullopt);
    workspace->setPlaybackPosition(500, 500);
    native.clearCalls();
    // Starting to play first seeks to the playhead. With that answer withheld, play has to be put
    // off, because the native side has not yet reached the starting position.
    native.hold("seek");
    emit player->playingChanged(true);
    drainEvents();
    EXPECT_TRUE(native.calls("play").empty());
    EXPECT_TRUE(workspace->nativeSphericalPlayDeferred());
    EXPECT_EQ(linesWith(QStringLiteral("defer spherical play reason=seek_in_flight asset=s1 sourceMs=500.00")), 1);

    ASSERT_TRUE(native.answerHeld());
    ASSERT_TRUE(waitUntil([&] { return native.calls("play").size() == 1U; }));
    // The deferred play does not seek and defer again.
    drainEvents();
    // Sending the deferred play must not go through the seek-first step again. That would hold a
    // new seek, defer again and never start.
    EXPECT_EQ(native.heldCount(), 0U);
    EXPECT_EQ(native.calls("seek").size(), 1U);
    EXPECT_EQ(native.calls("play").size(), 1U);
    EXPECT_FALSE(workspace->nativeSphericalPlayDeferred());
}

TEST_F(NativePreviewPath, OpenRepliesWithoutAUsableTextureFailTheOpenAndClearTheSession) {
    openSession("S1", 500);
    // Three replies that arrive as successes but carry no usable texture id: a list instead of a
    // map, a negative id, and a number that is not whole.
    for (const EncodableValue& reply :
         {EncodableValue(EncodableList{1}), EncodableValue(EncodableMap{{"textureId", -3}}),
          EncodableValue(EncodableMap{{"textureId", 2.5}})}) {
        native.reply("open", reply);
        clockMs += 1000;
        state.setPreviewPlayheadMs(2500);
        // The crash recorder belongs to the fixture and outlives the workspace, so reports of an
        // earlier round have to go before exactly one is expected.
        crash.reports.clear();
        workspace->openNativeSphericalPreview(state.assetById("s2"), SphericalViewport{}, 500,
                                              state.videoClipById("S2"));
        ASSERT_TRUE(waitUntil([&] { return !workspace->nativeSphericalOpening(); }));
        drainEvents();
        // The session on S1 is not brought back when the switch to S2 fails; the workspace is left
        // with no 360 session at all.
        EXPECT_FALSE(workspace->nativeSphericalTextureId());
        EXPECT_FALSE(workspace->nativeSphericalAssetId());
        EXPECT_TRUE(workspace->failedNativeSphericalAssetIds().contains("s2"));
        ASSERT_EQ(crash.reports.size(), 1U);
        EXPECT_EQ(crash.reports[0].operation, FailureOperation::preview);
        EXPECT_EQ(linesWith(QStringLiteral("Native 360 realtime preview failed: Native spherical preview did not "
                                           "return a texture.")),
                  1);
        lines.clear();
        // A fresh screen with a working session on S1 for the next reply.
        workspace = nullptr;
        // Scripts a good open reply again in place of the bad one, which the openSession below
        // needs. The new workspace matters too, since the old one has s2 among its failed assets.
        SetUp();
        openSession("S1", 500);
    }
}

TEST_F(NativePreviewPath, AFailedFlatOpenFallsBackToThePlayerForGood) {
    state.setPreviewPlayheadMs(6500);
    native.replyError("openFlatVideo", "decoder", "no decoder");
    workspace->switchToNativeFlatPreview(state.assetById("f"), 500);
    ASSERT_TRUE(waitUntil([&] { return workspace->nativeFlatFailed(); }));
    drainEvents();
    ASSERT_EQ(crash.reports.size(), 1U);
    // The report's tags tell which stage failed, the size asked for and what shows the picture
    // instead. The 1920 by 1080 source is requested at 960 by 540.
    const FailureTags& tags = crash.reports[0].contextTags;
    EXPECT_EQ(tags.at("preview_fallback"), "mpv_enabled");
    EXPECT_EQ(tags.at("preview_stage"), "openFlatVideo");
    EXPECT_EQ(tags.at("preview_width"), "960");
    EXPECT_EQ(tags.at("preview_height"), "540");
    // The player decodes video again, so the clip still has a picture after the native open
    // failed.
    EXPECT_EQ(player->values[QStringLiteral("vid")], QStringLiteral("auto"));
    const auto opens = native.calls("openFlatVideo");
    ASSERT_EQ(opens.size(), 1U);
    EXPECT_EQ(numberArgument(opens[0], "width"), 960.0);
    // Never tried again for this screen.
    workspace->switchToNativeFlatPreview(state.assetById("f"), 600);
    drainEvents();
    // The second request, at 600, sent nothing: the count is still the one from the failed open.
    EXPECT_EQ(native.calls("openFlatVideo").size(), 1U);
}

TEST_F(NativePreviewPath, AProjectBoundaryLogsOnceDisposesOnceAndResetsEverything) {
    openSession("S1", 500);
    native.clearCalls();
    awaitFuture(workspace->disposeNativePreviewsAtProjectBoundary());
    // Compares the whole list of calls, so a second dispose or a stray seek would fail as well.
    EXPECT_EQ(native.methods(), std::vector<std::string>{"dispose"});
    EXPECT_EQ(linesWith(QStringLiteral("dispose native project-boundary sphericalAsset=s1 sphericalTexture=")), 1);
    EXPECT_FALSE(workspace->nativeSphericalTextureId());
    EXPECT_FALSE(workspace->nativeSphericalAssetId());
    EXPECT_FALSE(workspace->playerVideoDisabled());
    // The log file is written in the background. Reading it before the writing ends could miss the
    // line.
    ASSERT_TRUE(waitUntil([&] { return !log.writing(); }));
    QFile file(log.file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("dispose native project-boundary"));
}

TEST_F(NativePreviewPath, ANewProjectClosesTheNativePreviewsAtTheBoundaryBeforeTheReset) {
    openSession("S1", 500);
    native.clearCalls();
    // The player may have been stopped before this point, so the test compares with a baseline
    // instead of a fixed count.
    const int stopsBefore = player->stops;
    dialogs.confirmNew = true;
    awaitFuture(workspace->startNewProject());
    EXPECT_EQ(native.methods(), std::vector<std::string>{"dispose"});
    // The line still names s1, which shows that it was logged before the session's fields were
    // reset.
    EXPECT_EQ(linesWith(QStringLiteral("dispose native project-boundary sphericalAsset=s1 sphericalTexture=")), 1);
    EXPECT_FALSE(workspace->nativeSphericalTextureId());
    EXPECT_FALSE(workspace->loadedMediaPath());
    EXPECT_TRUE(workspace->timelinePlaylist().items.empty());
    EXPECT_GT(player->stops, stopsBefore);
    EXPECT_EQ(player->values[QStringLiteral("vid")], QStringLiteral("auto"));
    EXPECT_TRUE(state.timeline()->videoClips->empty());
}

TEST_F(NativePreviewPath, DisposeLinesNameTheSessionKindOrNull) {
    openSession("S1", 500);
    workspace->disposeNativeSphericalPreview(QStringLiteral("video_background_fallback"), false);
    EXPECT_EQ(linesWith(QStringLiteral("dispose spherical reason=video_background_fallback asset=s1 clip=S1 "
                                       "kind=NativeSphericalPreviewSourceKind.stitchedEquirectangular texture=")),
              1);
    workspace->disposeNativeSphericalPreview(QStringLiteral("video_background_fallback"), false);
    // A dispose without a session is logged too, with null for each field, and it does not fail.
    EXPECT_EQ(linesWith(QStringLiteral("asset=null clip=null kind=null texture=null")), 1);
}

TEST(NativePreviewLogTime, LocalMillisecondsWithMicrosecondsOnlyWhenNotZero) {
    const int64_t millis = 1'765'000'000'123;
    // Built from the same instant in local time, so the expected text holds in whichever time zone
    // the test runs.
    const QString base = QDateTime::fromMSecsSinceEpoch(millis).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    EXPECT_EQ(nativePreviewLogTime(millis * 1000), base);
    EXPECT_EQ(nativePreviewLogTime(millis * 1000 + 456), base + QStringLiteral("456"));
    // The argument is in microseconds. The remainder after whole milliseconds is padded to three
    // digits, so 7 reads 007 and cannot be taken for 700.
    EXPECT_EQ(nativePreviewLogTime(millis * 1000 + 7), base + QStringLiteral("007"));
}

TEST_F(NativePreviewPath, TheEndOfAPlaylistThatAnEditOutdatedOnlyPauses) {
    state.setPreviewPlayheadMs(std::nullopt);
    state.setPlayheadMs(6500);
    QFuture<void> opened = workspace->openTimelinePlaylistAtPlayhead();
    delays.fire(VideoWorkspaceState::kOpenSettleMs);
    awaitFuture(opened);
    ASSERT_EQ(workspace->timelinePlaylist().items.size(), 4U);
    emit player->playingChanged(true);
    ASSERT_TRUE(workspace->isPlaying());

    // An edit while playing: the playlist is rebuilt only after the pause, so it still has four
    // items when the player runs past its last one.
    state.applyTimeline(timelineOf({videoClip("S1", 0, 2000, 0, 0, "s1")}));
    ASSERT_EQ(workspace->timelinePlaylist().items.size(), 4U);
    // The index -1 reports that the player ran off the end. The new timeline ends at 2000 and the
    // old playlist at 8000, so the workspace must not act on the old items and simply pauses.
    emit player->playlistIndexChanged(-1);
    drainEvents();
    EXPECT_FALSE(workspace->isPlaying());
    EXPECT_FALSE(state.playing());
}

TEST_F(NativePreviewPath, ClosingTheCompositionWhilePlayingStopsAndReseeksAfter450Ms) {
    openCompositionAt(6500);
    // While the composition shows the picture, the player is kept paused and silent, so the two do
    // not sound together.
    EXPECT_EQ(player->values[QStringLiteral("pause")], QStringLiteral("yes"));
    EXPECT_EQ(player->values[QStringLiteral("volume")], QStringLiteral("0"));
    workspace->handleCompositionPreviewPosition(6700, true);
    EXPECT_TRUE(workspace->isPlaying());
    EXPECT_DOUBLE_EQ(state.playheadMs(), 6700);

    workspace->handleCompositionPreviewActiveChanged(false);
    EXPECT_FALSE(workspace->isPlaying());
    EXPECT_FALSE(state.playing());
    // Removes the value left by earlier seeks, so the one read at the end can only come from the
    // delayed reseek.
    player->values.erase(QStringLiteral("time-pos"));
    EXPECT_EQ(delays.count(VideoWorkspaceState::kCompositionReseekMs), 1);
    delays.fire(VideoWorkspaceState::kCompositionReseekMs);
    drainEvents();
    // F plays its source from 0: the player is put at 700 ms of it.
    EXPECT_EQ(player->values[QStringLiteral("time-pos")], QStringLiteral("0.700"));
}

// The composition paused by the user: the event that tells of the pause carries where its clock
// stopped, which is the picture it holds, and the playhead, the overlays' time and the studio's
// source position go there, not to the last position it sent while playing (one tick earlier,
// not even published yet under the throttle). Later events of the paused session move nothing,
// and neither does the pause while the user scrubs.
TEST_F(NativePreviewPath, ACompositionPausedLeavesThePlayheadAtThePictureItHolds) {
    // Both rounds send the same positions. An ordinary pause takes the playhead to 6751; during a
    // scrub the pause position is ignored and the playhead stays at 6733, the last position sent
    // while playing.
    const struct {
        const char* name;
        bool scrubbing;
        double playheadMs;
    } cases[] = {{"paused", false, 6751}, {"paused during a scrub", true, 6733}};
    for (const auto& [name, scrubbing, playheadMs] : cases) {
        SCOPED_TRACE(name);
        openCompositionAt(6500);
        // Moves past the publishing throttle so that 6700 is published at once. The clock then
        // stands still, which keeps 6733 back from the overlays although the project's playhead
        // has already taken it.
        clockMs += 100;
        workspace->handleCompositionPreviewPosition(6700, true);
        ASSERT_DOUBLE_EQ(workspace->overlayLayerTimeMs(), 6700);
        // Within the publishing throttle (the clock stands still): not on screen yet.
        workspace->handleCompositionPreviewPosition(6733, true);
        ASSERT_DOUBLE_EQ(workspace->overlayLayerTimeMs(), 6700);
        if (scrubbing) {
            state.beginScrubbing();
        }
        // Must come before the scrub ends, since the second case is about a pause that arrives in
        // the middle of one.
        workspace->handleCompositionPreviewPosition(6751, false);
        state.endScrubbing();
        EXPECT_FALSE(workspace->isPlaying());
        EXPECT_FALSE(state.playing());
        EXPECT_DOUBLE_EQ(state.playheadMs(), playheadMs);
        if (!scrubbing) {
            EXPECT_DOUBLE_EQ(workspace->playbackView().playheadMs, playheadMs);
            EXPECT_DOUBLE_EQ(workspace->overlayLayerTimeMs(), playheadMs);
            // The studio works in source time: 6751 on the timeline is 751 within F, whose
            // in-point is 0.
            EXPECT_DOUBLE_EQ(studioFixture.studio().playbackPositionMs(), playheadMs - 6000) << "F starts at 6000";
        }
        const double settled = state.playheadMs();
        workspace->handleCompositionPreviewPosition(6900, false);
        EXPECT_DOUBLE_EQ(state.playheadMs(), settled) << "a paused session's later events move nothing";
        // Closes the composition so the next round opens it anew instead of carrying on with the
        // paused session.
        workspace->handleCompositionPreviewActiveChanged(false);
    }
}

// A scrub that moves on while the flat session still opens: once open, the session shows the
// newest position asked for, not the one its open started at (a drag ending at 0 showed a
// frame a quarter of a second in, for good).
TEST_F(NativePreviewPath, AFlatOpenInFlightSeeksToTheNewestPositionOnceOpen) {
    state.setPreviewPlayheadMs(6267);
    // Keeps the open that started at 267 unanswered while the drag goes on to the start of the
    // clip.
    native.hold("openFlatVideo");
    workspace->switchToNativeFlatPreview(state.assetById("f"), 267);
    drainEvents();
    ASSERT_EQ(native.heldCount(), 1U);
    state.setPreviewPlayheadMs(6000);
    // Zero is a real position and must be remembered as the newest one, not taken for no request.
    workspace->switchToNativeFlatPreview(state.assetById("f"), 0);
    drainEvents();
    EXPECT_EQ(native.calls("openFlatVideo").size(), 1U) << "one open at a time";
    ASSERT_TRUE(native.answerHeld(EncodableMap{{"textureId", int64_t{7}}}));
    ASSERT_TRUE(waitUntil([&] { return workspace->nativeFlatTextureId() == 7 && !native.calls("seek").empty(); }));
    drainEvents();
    const auto seeks = native.calls("seek");
    // The last seek asks for 0, so the picture does not stay at the 267 the open was started with.
    EXPECT_EQ(numberArgument(seeks.back(), "sourceTimeMs"), 0.0);
}
