#include <gtest/gtest.h>

#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "native360/native_previews_fixture.h"
#include "native_preview/playback_pacing.h"
#include "native_preview/preview_texture.h"
#include "projection_reference.h"
#include "support/bad_media_files.h"
#include "support/event_loop.h"

namespace orvelle::runner {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodReply;
using orvelle::testing::waitUntil;

// GL_GUILTY_CONTEXT_RESET.
constexpr uint32_t kPlaybackGuiltyReset = 0x8253;

TEST(PlaybackPacing, LateTicksKeepTheGridUntilTwoPeriodsThenMoveIt) {
    struct Case {
        const char* name;
        int64_t lateNs;  // now - deadline
        bool sleeps;
        int64_t tickFromDeadlineNs;
    };
    const int64_t deadline = 5'000'000'000;
    const std::vector<Case> cases{
        {"early", -5'000'000, true, 0},
        {"on time", 0, false, 0},
        {"20 ms late", 20'000'000, false, 0},
        {"two periods late", kPlaybackLateResetNs, false, 0},
        {"just over two periods", kPlaybackLateResetNs + 1, false, kPlaybackLateResetNs + 1},
        {"40 ms late", 40'000'000, false, 40'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaybackTickTime tick = PlaybackTickTimeOf(deadline + c.lateNs, deadline);
        EXPECT_EQ(tick.sleeps, c.sleeps);
        EXPECT_EQ(tick.tickNs, deadline + c.tickFromDeadlineNs);
        EXPECT_EQ(tick.nextDeadlineNs, tick.tickNs + kPlaybackTickNs);
    }
}

struct MainPlaybackTest : orvelle::testing::NativePreviewsFixture {
    MethodReply open(const std::string& path, const char* kind, double inMs = 0.0, double outMs = 0.0) {
        return call("open", EncodableMap{{"assetId", "a1"},
                                         {"sourcePath", path},
                                         {"sourceKind", kind},
                                         {"sourceInMs", inMs},
                                         {"sourceOutMs", outMs}});
    }

    MethodReply openFlat(const std::string& path, EncodableMap size = {}) {
        size.emplace("sourcePath", path);
        return call("openFlatVideo", size);
    }

    void seek(double ms) { EXPECT_TRUE(call("seek", EncodableMap{{"sourceTimeMs", ms}}).isSuccess()); }

    // Plays until the clock has run `ms` past now, then pauses.
    void playFor(double ms) {
        const int64_t until = clockNs.load() + static_cast<int64_t>(ms * 1e6);
        EXPECT_TRUE(call("play").isSuccess());
        EXPECT_TRUE(waitUntil([&] { return clockNs.load() >= until; }, 60000));
        EXPECT_TRUE(call("pause").isSuccess());
    }

    // The skips of the recovery lines: streak, from and to.
    struct Skip {
        int streak;
        double fromMs;
        double toMs;
    };
    std::vector<Skip> recoverySkips() {
        std::vector<Skip> skips;
        for (const std::string& line : linesStartingWith("dual gpu playback recovery skip reason=green_corrupt ")) {
            Skip skip{};
            EXPECT_EQ(std::sscanf(line.c_str(),
                                  "dual gpu playback recovery skip reason=green_corrupt streak=%d fromMs=%lf toMs=%lf",
                                  &skip.streak, &skip.fromMs, &skip.toMs),
                      3)
                << line;
            skips.push_back(skip);
        }
        return skips;
    }
};

TEST_F(MainPlaybackTest, PlayingFromNothingLogsItsFailuresTwiceASecond) {
    start();
    EXPECT_TRUE(call("play").isSuccess());
    ASSERT_TRUE(waitUntil([&] { return linesStartingWith("playback render failed").size() >= 3; }, 60000));
    EXPECT_TRUE(call("pause").isSuccess());
    const std::vector<std::string> failed = linesStartingWith("playback render failed");
    // One limiter of 500 ms on the clock of the ticks: ticks 0, 31 and 62 (0, 516.7 and 1033.3 ms).
    EXPECT_EQ(failed[0],
              "playback render failed count=1 openGen=0 mode=dual sourceMs=0 hasFrontGpu=false "
              "hasBackGpu=false hasFlatGpu=false hasFrontCpu=false hasBackCpu=false");
    EXPECT_EQ(failed[1].rfind("playback render failed count=32 openGen=0 mode=dual sourceMs=516.667 ", 0), 0u)
        << failed[1];
    EXPECT_EQ(failed[2].rfind("playback render failed count=63 openGen=0 mode=dual sourceMs=1033.33 ", 0), 0u)
        << failed[2];
}

TEST_F(MainPlaybackTest, FlatPlaybackShowsTheFrameOfTheClock) {
    start();
    const MethodReply reply = openFlat(clips.flat, {{"width", 320}, {"height", 180}, {"useGpuSurface", true}});
    ASSERT_TRUE(reply.isSuccess()) << reply.errorMessage;
    const int64_t textureId = textureIdOf(reply);
    EXPECT_EQ(reply.value, EncodableValue(EncodableMap{
                               {"textureId", textureId}, {"backend", "nativeGpuFlatSurface"}, {"sourceTimeMs", 0.0}}));
    playFor(600.0);
    // Paused on the frame on screen, which is the frame of the playhead.
    const double playhead = session->playheadMs();
    EXPECT_GT(playhead, 590.0);
    const int frame = static_cast<int>(playhead / (1000.0 / 30.0) + 0.5) % 32;
    EXPECT_EQ(shownFrameIndex(textureId, 320, 180), frame);
    testing::KeepPictureForViewing(shown(textureId), 320, 180, "flat_playback_paused");
    EXPECT_TRUE(linesStartingWith("playback render").empty());

    // Playing past the end of the file keeps its last frame (59: luma 472 mod 256 = 216).
    seek(1900.0);
    playFor(500.0);
    EXPECT_EQ(shownFrameIndex(textureId, 320, 180), 27);
    EXPECT_GT(session->playheadMs(), 1960.0);
    EXPECT_TRUE(linesStartingWith("playback render").empty());
}

TEST_F(MainPlaybackTest, PlaybackHoldsAtTheEndMarginAndASeekWhilePlayingIsShown) {
    start();
    const int64_t textureId = textureIdOf(open(clips.equirect, "stitchedEquirectangular", 0.0, 1000.0));
    EXPECT_TRUE(call("play").isSuccess());
    ASSERT_TRUE(waitUntil([&] { return session->playheadMs() == 933.0; }, 60000));
    // Ten more ticks: the playhead stays at the bound, on frame 28 (933.3 ms).
    const int64_t held = clockNs.load();
    ASSERT_TRUE(waitUntil([&] { return clockNs.load() > held + 10 * kPlaybackTickNs; }, 60000));
    EXPECT_DOUBLE_EQ(session->playheadMs(), 933.0);
    EXPECT_EQ(shownFrameIndex(textureId, 960, 540), 28);

    // The equirect reader only reads forward, unless a seek arrived: the seek back is shown, and
    // the pause takes the time of that frame. The clock is held around the seek, so that only the
    // three ticks after it can pass before the pause, however late this thread runs.
    clockLimitNs.store(clockNs.load());
    seek(300.0);
    const int64_t sought = clockNs.load();
    clockLimitNs.store(sought + 3 * kPlaybackTickNs);
    ASSERT_TRUE(waitUntil([&] { return clockNs.load() > sought + 2 * kPlaybackTickNs; }, 60000));
    EXPECT_TRUE(call("pause").isSuccess());
    EXPECT_GE(session->playheadMs(), 300.0);
    EXPECT_LT(session->playheadMs(), 700.0);
    EXPECT_EQ(shownFrameIndex(textureId, 960, 540), static_cast<int>(session->playheadMs() * 30.0 / 1000.0 + 0.5));
    EXPECT_TRUE(linesStartingWith("playback render").empty());
}

// Playback started after a pause meets the pictures both lenses decoded meanwhile: each tick
// shows the frame of the clock, the first ones taken from what was decoded ahead, and on past it.
TEST_F(MainPlaybackTest, DualPlaybackAfterAPauseStartsOnThePicturesDecodedAhead) {
    start();
    const int64_t textureId = textureIdOf(open(clips.dual, "insta360", 0.0, 2000.0));
    seek(400.0);
    ASSERT_GT(session->WaitForReadAheads(), 0u);
    const int64_t takenBefore = session->readAheadPicturesTaken();
    playFor(800.0);
    const int shown = shownFrameIndex(textureId, 960, 540);
    // Paused on the frame on screen, the frame of the playhead, 800 ms after 400 ms.
    EXPECT_NEAR(session->playheadMs(), 1200.0, 40.0);
    // The grey levels repeat every 32 frames.
    EXPECT_EQ(shown, static_cast<int>(session->playheadMs() * 30.0 / 1000.0 + 0.5) % 32);
    // Both lenses took the pictures of those 800 ms (24 each) from what was decoded ahead.
    EXPECT_GE(session->readAheadPicturesTaken() - takenBefore, 2 * 20);
    EXPECT_TRUE(linesStartingWith("playback render").empty());
}

TEST_F(MainPlaybackTest, GreenDualFramesSkipForwardFurtherWhileTheReopenFails) {
    struct Case {
        const char* name;
        bool deleteAfterOpen;
        std::vector<int> streaks;
        std::vector<double> skipsMs;
        const char* reopenLine;
    };
    const std::vector<Case> cases{
        // A reopen that succeeds starts the streak again: every skip is the second refusal's.
        {"reopen succeeds",
         false,
         {2, 2, 2, 2},
         {240, 240, 240, 240},
         "reopen spherical ready reason=dual_green_corrupt_playback kind=dual"},
        {"file deleted after open",
         true,
         {2, 3, 4, 5},
         {240, 360, 480, 500},
         "reopen spherical failed reason=dual_green_corrupt_playback stage=front kind=dual"},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copy = folder.stdPath(QStringLiteral("green_copy.mp4"));
        QFile::remove(QString::fromStdString(copy));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(clips.green), QString::fromStdString(copy)));
        {
            const std::lock_guard lock(linesMutex);
            lines.clear();
        }
        const int64_t textureId = textureIdOf(open(copy, "insta360"));
        if (c.deleteAfterOpen) {
            ASSERT_TRUE(QFile::remove(QString::fromStdString(copy)));
        }
        EXPECT_TRUE(call("play").isSuccess());
        ASSERT_TRUE(waitUntil([&] { return recoverySkips().size() >= 4; }, 60000));
        EXPECT_TRUE(call("pause").isSuccess());
        const std::vector<Skip> skips = recoverySkips();
        for (size_t i = 0; i < c.streaks.size(); ++i) {
            EXPECT_EQ(skips[i].streak, c.streaks[i]) << i;
            EXPECT_NEAR(skips[i].toMs - skips[i].fromMs, c.skipsMs[i], 0.01) << i;
        }
        EXPECT_GE(linesStartingWith(c.reopenLine).size(), 4u);
        // A refused frame is never shown.
        EXPECT_TRUE(textures.isRegistered(textureId));
        const EncodableMap stats = *call("debugFrameStats").value.getIf<EncodableMap>();
        EXPECT_EQ(stats.at("nonBlackPixels"), EncodableValue(int32_t{0}));
    }
}

TEST_F(MainPlaybackTest, ADeviceLostWhilePlayingIsReportedOnceAndTheNextOpenTakesANewTexture) {
    start();
    const int64_t flat = textureIdOf(openFlat(clips.flat));
    resetStatus = kPlaybackGuiltyReset;
    EXPECT_TRUE(call("play").isSuccess());
    ASSERT_TRUE(waitUntil(
        [&] { return !linesStartingWith("Native preview OpenGL ES context lost/reset during playback").empty(); },
        60000));
    const int64_t afterLoss = clockNs.load();
    ASSERT_TRUE(waitUntil([&] { return clockNs.load() > afterLoss + 5 * kPlaybackTickNs; }, 60000));
    EXPECT_TRUE(call("pause").isSuccess());
    EXPECT_EQ(linesStartingWith("Native preview OpenGL ES context").size(), 1u);

    // The flat texture would fit a 360 open (960 x 540, read back), but its device is lost.
    resetStatus = GL_NO_ERROR;
    const int64_t spherical = textureIdOf(open(clips.dual, "insta360"));
    EXPECT_NE(spherical, flat);
    EXPECT_EQ(linesStartingWith("retired spherical texture reason=deviceLost gen=1 nextKind=dual").size(), 1u);
}

TEST_F(MainPlaybackTest, FlatOpenErrors) {
    struct Case {
        const char* name;
        std::string path;
        bool failDevices;
        const char* code;
        const char* message;
        const char* stage;  // nullptr: no details
    };
    const orvelle::testing::BadMediaFiles& bad = orvelle::testing::BadMediaFiles::get();
    const std::vector<Case> cases{
        {"no video stream", clips.sound, false, "decoder_unavailable", "No video stream was found in this file.",
         "findVideoStream"},
        {"a folder", bad.directory, false, "missing_file", "Native flat preview source is not a regular file.",
         "openSourceReader"},
        {"a FIFO", bad.fifo, false, "missing_file", "Native flat preview source is not a regular file.",
         "openSourceReader"},
        {"zero bytes", bad.zeroBytes, false, "decoder_unavailable", "No video stream was found in this file.",
         "openSourceReader"},
        {"text", bad.text, false, "decoder_unavailable", "No video stream was found in this file.",
         "openSourceReader"},
        {"cut before its index", bad.cutBeforeIndex, false, "decoder_unavailable",
         "This video is damaged and cannot be decoded.", "openSourceReader"},
        {"too wide", bad.tooWide, false, "decoder_unavailable",
         "This video's picture is larger than 8192 pixels a side.", "readFrameSize"},
        {"no device", clips.flat, true, "gpu_unavailable", "Native flat preview device unavailable.", nullptr},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each error follows a good open: the texture it had is retired and none is left.
        failDevices = false;
        const int64_t before = textureIdOf(openFlat(clips.flat));
        failDevices = c.failDevices;
        const MethodReply reply = openFlat(c.path);
        EXPECT_EQ(reply.errorCode, c.code);
        EXPECT_EQ(reply.errorMessage, c.message);
        if (c.stage == nullptr) {
            EXPECT_FALSE(reply.errorDetails.has_value());
        } else {
            const auto* details = reply.errorDetails ? reply.errorDetails->getIf<EncodableMap>() : nullptr;
            ASSERT_NE(details, nullptr);
            EXPECT_EQ(details->at("native_preview_stage"), EncodableValue(c.stage));
        }
        EXPECT_EQ(session->mainTextureId(), -1);
        EXPECT_EQ(session->mainTexture(), nullptr);
        hostSeconds += 0.6;
        bridge->DrainNativePreviewQueue();
        EXPECT_FALSE(textures.isRegistered(before));
        // Closed: a seek draws nothing and play renders nothing.
        seek(500.0);
    }
}

TEST_F(MainPlaybackTest, FlatSizesPresentationsAndWhatTheNextOpenKeeps) {
    struct Case {
        const char* name;
        EncodableMap size;
        int32_t width;
        int32_t height;
        const char* backend;
        bool keptBySphericalOpen;
    };
    const std::vector<Case> cases{
        {"defaults", {}, 960, 540, "nativeGpuFlatReadback", true},
        {"1 x 0", {{"width", 1}, {"height", 0}}, 2, 2, "nativeGpuFlatReadback", false},
        {"1280.9 wide", {{"width", 1280.9}, {"height", 720}}, 1280, 720, "nativeGpuFlatReadback", false},
        {"GPU surface", {{"useGpuSurface", true}}, 960, 540, "nativeGpuFlatSurface", false},
    };
    start();
    int64_t previous = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MethodReply reply = openFlat(clips.flat, c.size);
        ASSERT_TRUE(reply.isSuccess()) << reply.errorMessage;
        const int64_t textureId = textureIdOf(reply);
        // Every flat open starts a new texture.
        EXPECT_NE(textureId, previous);
        EXPECT_EQ(reply.value, EncodableValue(EncodableMap{
                                   {"textureId", textureId}, {"backend", c.backend}, {"sourceTimeMs", 0.0}}));
        EXPECT_EQ(session->mainTexture()->width(), c.width);
        EXPECT_EQ(session->mainTexture()->height(), c.height);
        const MethodReply spherical = open(clips.dual, "insta360");
        ASSERT_TRUE(spherical.isSuccess()) << spherical.errorMessage;
        EXPECT_EQ(textureIdOf(spherical) == textureId, c.keptBySphericalOpen);
        previous = textureIdOf(spherical);
    }
    EXPECT_EQ(linesStartingWith("reusing spherical texture").size(), 1u);
    EXPECT_EQ(linesStartingWith("retired spherical texture reason=flatTextureMismatch").size(), 3u);
}

TEST_F(MainPlaybackTest, PausedSeeksShowTheFrameAtTheTargetAndRepeatedSeeksKeepIt) {
    start();
    const int64_t textureId = textureIdOf(openFlat(clips.flat, {{"width", 320}, {"height", 180}}));
    // 30 fps, frame N at N x 33.3 ms. Each row seeks from where the previous one left the reader.
    struct Case {
        const char* name;
        double ms;
        int frame;
    };
    const std::vector<Case> cases{
        {"the time already on screen after open", 0.0, 0},
        {"the same time again", 0.0, 0},
        {"500 ms forward, read without a file seek", 500.0, 15},
        {"between frames: the next frame", 510.0, 16},
        {"the same time between frames again", 510.0, 16},
        {"the time of the frame on screen", 533.333, 16},
        {"one frame on", 566.667, 17},
        {"740 ms forward", 1300.0, 39 % 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seek(c.ms);
        EXPECT_EQ(shownFrameIndex(textureId, 320, 180), c.frame);
    }
}

TEST_F(MainPlaybackTest, FlatPictureIsLetterboxedAndAPausedSeekPastTheEndKeepsIt) {
    start();
    const int64_t first = textureIdOf(openFlat(clips.flat, {{"width", 400}, {"height", 400}}));
    const int64_t textureId = textureIdOf(openFlat(clips.flat, {{"width", 400}, {"height", 400}}));
    EXPECT_NE(textureId, first);
    hostSeconds += 0.499;
    bridge->DrainNativePreviewQueue();
    EXPECT_TRUE(textures.isRegistered(first));
    hostSeconds += 0.002;
    bridge->DrainNativePreviewQueue();
    EXPECT_FALSE(textures.isRegistered(first));

    // More than 750 ms ahead: the reader seeks and decodes up to the frame asked for.
    seek(900.0);
    const std::vector<uint8_t> picture = shown(textureId);
    ASSERT_EQ(picture.size(), 400u * 400u * 4u);
    testing::KeepPictureForViewing(picture, 400, 400, "flat_letterbox_400x400");
    // 320 x 180 fills the width: 225 rows of picture between two opaque black bars of 87.5 rows.
    EXPECT_EQ(orvelle::testing::GreyFrameIndexAt(picture, 400, 200, 200), 27);
    EXPECT_EQ(orvelle::testing::GreyFrameIndexAt(picture, 400, 5, 95), 27);
    for (const int row : {0, 40, 85, 315, 360, 399}) {
        const size_t offset = static_cast<size_t>(row) * 400 * 4 + 200 * 4;
        EXPECT_EQ((std::vector<uint8_t>(picture.begin() + static_cast<long>(offset),
                                        picture.begin() + static_cast<long>(offset) + 4)),
                  (std::vector<uint8_t>{0, 0, 0, 255}))
            << "row " << row;
    }

    // Past the end: the read meets the end of the stream and the picture stays.
    const std::vector<uint8_t> atFrame27 = picture;
    seek(60000.0);
    EXPECT_EQ(shown(textureId), atFrame27);
    const EncodableMap stats = *call("debugFrameStats").value.getIf<EncodableMap>();
    EXPECT_EQ(stats.at("lastFlatRenderOk"), EncodableValue(false));
    // A seek for an asset is another session's: the flat one has none.
    EXPECT_TRUE(call("seek", EncodableMap{{"sourceTimeMs", 500.0}, {"assetId", "a1"}}).isSuccess());
    EXPECT_EQ(shown(textureId), atFrame27);
}

}  // namespace
}  // namespace orvelle::runner
