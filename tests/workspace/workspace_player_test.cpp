#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include "channels/texture_registrar.h"
#include "preview/model/preview_decode_preferences.h"
#include "state/model/project_state.h"
#include "support/ffmpeg_clip.h"
#include "support/region_colours.h"
#include "support/scripted_native_channel.h"
#include "support/test_folders.h"
#include "util/model/subprocess_registry.h"
#include "workspace/model/asset_thumbnail.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

QString makeVideo(const TempFolder& folder, const QString& name, const QString& size,
                  const QStringList& metadata = {}) {
    const QString path = folder.file(name);
    QStringList arguments{QStringLiteral("-v"),
                          QStringLiteral("error"),
                          QStringLiteral("-y"),
                          QStringLiteral("-f"),
                          QStringLiteral("lavfi"),
                          QStringLiteral("-i"),
                          QStringLiteral("testsrc=size=%1:rate=5:duration=1").arg(size),
                          QStringLiteral("-c:v"),
                          QStringLiteral("libx264"),
                          QStringLiteral("-preset"),
                          QStringLiteral("ultrafast"),
                          QStringLiteral("-pix_fmt"),
                          QStringLiteral("yuv420p")};
    arguments << metadata << path;
    EXPECT_EQ(QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), arguments), 0);
    return path;
}

// Four seconds, one colour each: red, green, blue, white; a key frame every second.
std::string makeColourSecondsClip(const TempFolder& folder) {
    return makeFfmpegClip(
        folder, "seconds.mp4",
        {"-f", "lavfi", "-i",
         "color=c=red:s=320x180:r=10:d=1[a];color=c=lime:s=320x180:r=10:d=1[b];"
         "color=c=blue:s=320x180:r=10:d=1[c];color=c=white:s=320x180:r=10:d=1[d];"
         "[a][b][c][d]concat=n=4:v=1:a=0",
         "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p"});
}

QColor colourOfSecond(double ms) {
    static const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::white};
    return colours[std::min(3, static_cast<int>(ms / 1000.0))];
}

int linesContaining(const QStringList& lines, const QString& part) {
    int found = 0;
    for (const QString& line : lines) {
        found += line.contains(part) ? 1 : 0;
    }
    return found;
}

class WorkspacePlayer : public ::testing::Test {
protected:
    std::unique_ptr<VideoWorkspaceState> makeWorkspace(PreviewDecodeDecision decision) {
        VideoWorkspaceServices services;
        services.crashReporting = &crash;
        services.makePlayer = mpvPlayerFactory(textures, {{"ao", "null"}});
        services.resolveDecodeDecision = [decision] { return decision; };
        services.debugLog = [this](const QString& line) { lines.push_back(line); };
        services.probeRunner.registry = &registry;
        return std::make_unique<VideoWorkspaceState>(std::move(services));
    }

    ScopedUserFolders userFolders;
    TempFolder folder;
    RecordingCrashReporting crash;
    SubprocessRegistry registry{crash};
    TestMessenger channels;
    channels::TextureRegistrar textures{channels.poster};
    QStringList lines;
};

}  // namespace

TEST_F(WorkspacePlayer, CapsALargeSourceOnceAndClearsTheCapForASmallOne) {
    const QString large = makeVideo(folder, QStringLiteral("large.mp4"), QStringLiteral("3840x2160"));
    const QString small = makeVideo(folder, QStringLiteral("small.mp4"), QStringLiteral("640x360"));
    auto workspace = makeWorkspace({false, PreviewDecodeMode::off, false});
    MediaPlayer& player = *workspace->player();

    workspace->loadPlayerMedia({large}, true);
    // The output starts at 960 x 540 before any media, so the cap itself is what is awaited.
    ASSERT_TRUE(waitUntil([&] {
        return workspace->cappedOutputSize() == QSize(960, 540) && player.textureId() &&
               player.outputSize() == QSize(960, 540);
    }));
    // The forced re-cap series re-applies the same size without printing again.
    ASSERT_TRUE(waitUntil([&] { return linesContaining(lines, QStringLiteral("decode backend:")) == 1; }));
    EXPECT_EQ(linesContaining(lines, QStringLiteral("mpv preview output capped to 960x540 from 3840x2160")), 1);
    const auto frame = textures.newestFrame(*player.textureId());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 960);
    EXPECT_EQ(frame->rgba[3], 255);

    workspace->loadPlayerMedia({small}, true);
    ASSERT_TRUE(waitUntil([&] { return !workspace->cappedOutputSize() && player.outputSize() == QSize(640, 360); }));
    EXPECT_EQ(linesContaining(lines, QStringLiteral("capped")), 1);
    EXPECT_EQ(linesContaining(lines, QStringLiteral("decode backend:")), 2);  // once per load
    // On this system the work is done by mpv, VA-API and GLES: no line names a Windows component.
    EXPECT_EQ(linesContaining(lines, QStringLiteral("Windows")), 0) << lines.join('\n').toStdString();
    EXPECT_EQ(linesContaining(lines, QStringLiteral("D3D11")), 0);
}

// A player with nothing loaded is not playing. Were it taken for playing, the first video imported
// into a program just started would be probed without FFmpeg and lose its recording start, which
// GPS tracks are matched by.
TEST_F(WorkspacePlayer, AFreshPlayerIsPausedSoTheFirstVideoKeepsItsRecordingStart) {
    const QString clip = makeVideo(folder, QStringLiteral("dated.mp4"), QStringLiteral("640x360"),
                                   {QStringLiteral("-metadata"), QStringLiteral("creation_time=2024-05-01T10:00:00Z")});
    auto workspace = makeWorkspace({false, PreviewDecodeMode::off, false});
    QSignalSpy playing(workspace->player(), &MediaPlayer::playingChanged);
    QSignalSpy volume(workspace->player(), &MediaPlayer::volumeChanged);
    // The engine reports each watched property once after start, its pause before its volume.
    ASSERT_TRUE(waitUntil([&] { return volume.count() > 0; }));
    drainEvents();
    for (const QList<QVariant>& report : playing) {
        EXPECT_FALSE(report.front().toBool()) << "the idle player reported that it plays";
    }
    EXPECT_FALSE(workspace->isPlaying());
    const VideoProbeResult probed = awaitFuture(workspace->probeVideoMetadata(clip), 30000);
    EXPECT_EQ(probed.recordingStartEpochMs, std::optional<int64_t>(1714557600000));
}

// The picture is off while a native preview draws it, and the player goes on to the next clip:
// a clip without sound must still open (with no stream left, the engine would drop it and stop),
// so that turning the picture back on shows it.
TEST_F(WorkspacePlayer, ASilentClipOpenedWhileThePictureIsOffStillPlaysAndShowsItOnceBackOn) {
    const QString first = makeVideo(folder, QStringLiteral("first.mp4"), QStringLiteral("320x180"));
    const QString second = makeVideo(folder, QStringLiteral("second.mp4"), QStringLiteral("320x180"));
    auto workspace = makeWorkspace({false, PreviewDecodeMode::off, false});
    MediaPlayer& player = *workspace->player();
    QSignalSpy items(&player, &MediaPlayer::playlistIndexChanged);
    player.openPlaylist({{first, 0.0}, {second, 0.0}}, 0, false);
    const auto newest = [&]() -> std::shared_ptr<const channels::TexturePixelBuffer> {
        return player.textureId() ? textures.newestFrame(*player.textureId()) : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return newest() && player.positionMs(); }));

    ASSERT_TRUE(player.setVideoDecodeEnabled(false));
    player.jump(1);
    ASSERT_TRUE(waitUntil([&] { return !items.isEmpty() && items.last().front().toInt() == 1; }));
    // Loaded for good (the engine plays it) or dropped (the engine went idle).
    ASSERT_TRUE(waitUntil([&] {
        return player.playerProperty(QStringLiteral("playback-time")).has_value() ||
               player.playerProperty(QStringLiteral("idle-active")) == QStringLiteral("yes");
    }));
    ASSERT_TRUE(player.setVideoDecodeEnabled(true));
    player.seek(800);
    EXPECT_TRUE(waitUntil([&] { return player.positionMs() && std::abs(*player.positionMs() - 800.0) < 1.0 &&
                                       player.playerProperty(QStringLiteral("playlist-pos")) == QStringLiteral("1"); }))
        << "the silent clip was dropped while the picture was off";
}

TEST_F(WorkspacePlayer, RejectedHardwareDecodeTriesNvdecThenTheCopyDecoder) {
    const QString clip = makeVideo(folder, QStringLiteral("clip.mp4"), QStringLiteral("640x360"));
    const QString marker = PreviewDecodePreferences::gpuAttemptLockFile();
    {
        // A screen that never plays leaves no crash guard behind.
        auto idle = makeWorkspace({true, PreviewDecodeMode::on, false});
        EXPECT_FALSE(QFileInfo::exists(marker));
    }
    auto workspace = makeWorkspace({true, PreviewDecodeMode::on, false});
    workspace->loadPlayerMedia({clip}, true);
    ASSERT_TRUE(waitUntil([&] { return linesContaining(lines, QStringLiteral("decode backend:")) == 1; }));
    EXPECT_TRUE(workspace->gpuAttemptMarkerCleared());
    EXPECT_FALSE(QFileInfo::exists(marker));
    if (linesContaining(lines, QStringLiteral("trying nvdec.")) == 0) {
        GTEST_SKIP() << "this machine decodes on the GPU: " << lines.join('\n').toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return linesContaining(lines, QStringLiteral("after fallback:")) == 1; }));
    EXPECT_EQ(linesContaining(lines, QStringLiteral("mpv preview decode backend after nvdec: ")), 1);
    EXPECT_EQ(linesContaining(lines, QStringLiteral("falling back to vaapi-copy.")), 1);
    EXPECT_EQ(workspace->player()->playerProperty(QStringLiteral("hwdec")), std::optional<QString>("vaapi-copy"));
    EXPECT_EQ(linesContaining(lines, QStringLiteral("VA-API preview decode was rejected; trying nvdec.")), 1);
    EXPECT_EQ(linesContaining(lines, QStringLiteral("Windows")), 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(
        lines.front().contains(QStringLiteral("requestedHardware=true; decodeMode=on; recoveredFromCrash=false")))
        << lines.front().toStdString();
}

TEST_F(WorkspacePlayer, ThumbnailsAreCachedByFileVersionAndQueuedOnlyWhenMissing) {
    const QString clip = makeVideo(folder, QStringLiteral("clip.mp4"), QStringLiteral("640x360"));
    QSignalSpy started(&registry, &SubprocessRegistry::processRegistered);
    const VideoProbeRunner runner{&registry, QString(), std::chrono::milliseconds(20000)};
    const std::optional<QString> first = awaitFuture(generateAssetThumbnail(runner, clip, 1000.0), 30000);
    ASSERT_TRUE(first);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(QImage(*first).width(), 360);
    EXPECT_TRUE(QDir(QFileInfo(*first).path()).entryList({QStringLiteral("*.tmp.jpg")}).isEmpty());
    EXPECT_EQ(awaitFuture(generateAssetThumbnail(runner, clip, 1000.0)), first);
    EXPECT_EQ(started.count(), 1);  // the cached file answered; no FFmpeg
    EXPECT_EQ(assetThumbnailSeekText(1000.0), QStringLiteral("0.250"));
    EXPECT_EQ(assetThumbnailSeekText(10000.0), QStringLiteral("1.500"));
    EXPECT_EQ(assetThumbnailSeekText(60000.0), QStringLiteral("3.000"));

    // The workspace queues an asset only while it has no thumbnail file, and stores what it made.
    ProjectState project(nullptr);
    ProbedVideoFacts facts;
    facts.filePath = clip.toStdString();
    facts.sourceWidth = 640;
    facts.sourceHeight = 360;
    facts.durationMs = 1000;
    const MediaAsset::Ptr asset = project.importVideoAsset(facts);
    WorkspaceDelays delays;
    VideoWorkspaceServices services;
    services.delay = delays.delay();
    services.probeRunner = runner;
    VideoWorkspaceState workspace(std::move(services));
    workspace.setDependencies({nullptr, nullptr, &project, nullptr, nullptr, nullptr, nullptr});
    workspace.queueAssetThumbnail(asset->assetId, clip, 1000.0);
    EXPECT_EQ(workspace.pendingThumbnailCount(), 1u);
    EXPECT_EQ(delays.fire(VideoWorkspaceState::kThumbnailDelayMs), 1);
    ASSERT_TRUE(waitUntil([&] { return project.assetById(asset->assetId)->thumbnailPath.has_value(); }));
    EXPECT_EQ(*project.assetById(asset->assetId)->thumbnailPath, first->toStdString());
    workspace.queueAssetThumbnail(asset->assetId, clip, 1000.0);
    EXPECT_EQ(workspace.pendingThumbnailCount(), 0u);
    EXPECT_EQ(started.count(), 1);
}

// The picture drawn off the UI thread is the asked moment's: after each seek (two back to back
// in one step, where the first's picture could land last) and across new output sizes, whose new
// texture must come with its picture, never black or the time before.
TEST_F(WorkspacePlayer, ThePictureAfterASeekIsTheAskedTimesAtTheOutputSize) {
    const QString clip = QString::fromStdString(makeColourSecondsClip(folder));
    std::unique_ptr<MediaPlayer> player = mpvPlayerFactory(textures, {{"ao", "null"}})({}, PlayerVideoOutputOptions{});
    int texturesShownWithoutPicture = 0;
    QObject::connect(player.get(), &MediaPlayer::textureIdChanged, [&] {
        if (!player->textureId() || !textures.newestFrame(*player->textureId())) ++texturesShownWithoutPicture;
    });
    player->open({clip}, true);
    ASSERT_TRUE(waitUntil([&] { return player->positionMs().has_value() && player->textureId().has_value(); }));

    struct Step {
        std::optional<double> firstSeekMs;  // sent just before the step's own seek
        double seekMs;
        std::optional<QSize> outputSize;  // set before the seeks
    };
    const Step steps[] = {
        {std::nullopt, 2500.0, std::nullopt},
        {std::nullopt, 500.0, QSize(480, 270)},
        {1500.0, 3500.0, std::nullopt},
        {3200.0, 1200.0, QSize(256, 144)},
        {std::nullopt, 2100.0, QSize(480, 270)},
    };
    for (const Step& step : steps) {
        const QSize size = step.outputSize.value_or(player->outputSize());
        if (step.outputSize) player->setOutputSize(step.outputSize);
        if (step.firstSeekMs) player->seek(*step.firstSeekMs);
        player->seek(step.seekMs);
        const QColor wanted = colourOfSecond(step.seekMs);
        const auto shows = [&] {
            const auto frame = player->textureId() ? textures.newestFrame(*player->textureId()) : nullptr;
            if (!frame || frame->width != size.width() || frame->height != size.height()) return false;
            const uchar* middle = frame->rgba.data() + ((frame->height / 2) * frame->width + frame->width / 2) * 4;
            return colourDistance(QColor(middle[0], middle[1], middle[2]), wanted) < 90 && middle[3] == 255;
        };
        EXPECT_TRUE(waitUntil(shows)) << "no picture of " << step.seekMs << " ms at " << size.width() << "x"
                                      << size.height();
        drainEvents();
        EXPECT_TRUE(shows()) << "an older picture followed the one of " << step.seekMs << " ms";
    }
    EXPECT_EQ(texturesShownWithoutPicture, 0);
}
