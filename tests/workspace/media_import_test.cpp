#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

#include <functional>
#include <stdexcept>

#include "core/file_bytes.h"
#include "core/json_write.h"
#include "project/model/missing_media.h"
#include "support/bad_media_files.h"
#include "support/event_loop.h"
#include "support/held_telemetry.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"
#include "workspace/model/media_import_paths.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// A player that keeps what the workspace loads into it, and the playlist it holds after that.
class PlaylistPlayer : public RecordingPlayer {
public:
    std::vector<std::vector<PlayerPlaylistItem>> opened;
    std::vector<PlayerPlaylistItem> appended;
    std::vector<double> seeks;
    std::vector<PlayerPlaylistItem> holds;
    // Whether it puts one item in another's place, as the engine does; the items it replaced.
    bool replaces = false;
    std::vector<int> replaced;

    void openPlaylist(const std::vector<PlayerPlaylistItem>& items, int, bool) override {
        opened.push_back(items);
        holds = items;
    }
    void appendToPlaylist(const PlayerPlaylistItem& item) override {
        appended.push_back(item);
        holds.push_back(item);
    }
    bool replacePlaylistItem(int index, const PlayerPlaylistItem& item) override {
        if (!replaces || index < 0 || index >= static_cast<int>(holds.size())) {
            return false;
        }
        replaced.push_back(index);
        holds[static_cast<std::size_t>(index)] = item;
        return true;
    }
    void stop() override {
        RecordingPlayer::stop();
        holds.clear();
    }
    void seek(double positionMs) override { seeks.push_back(positionMs); }
};

// The answers of the screen's dialogs a test gives, with what the workspace showed.
struct ImportDialogs : ScriptedDialogs {
    std::optional<QString> chosenFile;
    Project::Ptr relinked;
    int missingMediaShown = 0;
    bool combine = false;
    std::vector<QString> gpsPrompts;

    std::optional<QString> pickerError;

    QFuture<std::optional<QString>> chooseVideoFile() override {
        if (pickerError) {
            return QtFuture::makeExceptionalFuture<std::optional<QString>>(
                std::make_exception_ptr(std::runtime_error(pickerError->toStdString())));
        }
        return QtFuture::makeReadyFuture(chosenFile);
    }
    QFuture<Project::Ptr> resolveMissingMedia(const Project::Ptr&) override {
        ++missingMediaShown;
        return QtFuture::makeReadyFuture(relinked);
    }
    QFuture<bool> confirmGpsMatches(const GpsTelemetryMatches&, const QString& prompt) override {
        gpsPrompts.push_back(prompt);
        return QtFuture::makeReadyFuture(combine);
    }
    std::vector<QString> texts() const {
        std::vector<QString> shown;
        for (const auto& [text, duration] : messages) {
            shown.push_back(text);
        }
        return shown;
    }
};

const QString kDropMessage = QStringLiteral("Drop a video file (MP4, MOV, M4V, INSV, or GoPro .360) to open it.");

class MediaImport : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    MediaImport() {
        VideoWorkspaceServices services = testWorkspaceServices(crash, delays, frames);
        services.delay = {};  // real timers: the imports wait on the player's settle times
        services.dialogs = &dialogs;
        services.debugLog = [](const QString&) {};
        services.makePlayer = [this](const MpvMediaPlayer::ReadyHook&, const PlayerVideoOutputOptions&) {
            auto made = std::make_unique<PlaylistPlayer>();
            player = made.get();
            return std::unique_ptr<MediaPlayer>(std::move(made));
        };
        workspace = std::make_unique<VideoWorkspaceState>(std::move(services));
        workspace->setDependencies(
            {&studioFixture.studio(), &telemetry.state(), &project, &library, nullptr, nullptr, nullptr});
        frames.tasks.clear();  // the start-up reopen runs only where a test asks for it
    }

    ~MediaImport() override { workspace->dispose(); }

    // A copy of a generated fixture under a name of the test's choosing.
    QString copyOf(const QString& fixture, const QString& name) {
        const QString path = folder.file(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(QFile::copy(mediaFixture(fixture), path));
        return path;
    }

    std::vector<std::string> paths(const QStringList& list) {
        std::vector<std::string> out;
        for (const QString& path : list) {
            out.push_back(path.toStdString());
        }
        return out;
    }

    std::size_t clipCount() const { return project.timeline()->videoClips->size(); }

    HeldTelemetry telemetry;
    ProjectState project{nullptr, &telemetry.state()};
    ImportDialogs dialogs;
    PlaylistPlayer* player = nullptr;
    std::unique_ptr<VideoWorkspaceState> workspace;
};

}  // namespace

TEST(MediaImportPaths, SupportedNamesPromptsAndMessageNames) {
    for (const char* path : {"a.MP4", "b.mov", "c.m4v", "d.insv", "e.360"}) {
        EXPECT_TRUE(isSupportedVideoPath(QString::fromLatin1(path))) << path;
    }
    for (const char* path : {"a.mp3", "b.mkv", "mp4", "c.mp4.txt"}) {
        EXPECT_FALSE(isSupportedVideoPath(QString::fromLatin1(path))) << path;
    }
    EXPECT_TRUE(isSupportedAudioPath(QStringLiteral("/x/voice.OPUS")));
    EXPECT_TRUE(isSupportedAudioPath(QStringLiteral("clip.mov")));
    EXPECT_FALSE(isSupportedAudioPath(QStringLiteral("/x.wav/noextension")));
    EXPECT_FALSE(isSupportedAudioPath(QStringLiteral("track.mid")));
    EXPECT_EQ(fileNameAfterLastSlash(QStringLiteral("/home/me/a b/voice.wav")), QStringLiteral("voice.wav"));

    EXPECT_EQ(gpsMatchPromptForVideo(1), QStringLiteral("Use 1 matching GPS source for this video?"));
    EXPECT_EQ(gpsMatchPromptForVideo(3), QStringLiteral("Use 3 matching GPS sources for this video?"));
    EXPECT_EQ(gpsMatchPromptForEmbeddedGps(QStringLiteral("ride %1.gpx"), 1),
              QStringLiteral("Use ride %1.gpx for 1 matching video?"));
    EXPECT_EQ(gpsMatchPromptForEmbeddedGps(QStringLiteral("GX011234.MP4"), 2),
              QStringLiteral("Use GX011234.MP4 for 2 matching videos?"));
    EXPECT_EQ(gpsCombinedWithVideosMessage(1), QStringLiteral("GPS combined with 1 matching video."));
    EXPECT_EQ(gpsCombinedWithVideosMessage(4), QStringLiteral("GPS combined with 4 matching videos."));
}

TEST_F(MediaImport, DropsWithoutAVideoFileShowTheDropMessageAndImportNothing) {
    const QString text = folder.file(QStringLiteral("notes.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    const QString folderNamedLikeVideo = folder.file(QStringLiteral("folder.mp4"));
    QDir().mkpath(folderNamedLikeVideo);
    const struct {
        const char* what;
        QStringList dropped;
    } cases[] = {
        {"a text file", {text}},
        {"a deleted file", {folder.file(QStringLiteral("gone.mp4"))}},
        {"an MP3",
         {mediaFixture(QStringLiteral("tone_440.wav")).replace(QStringLiteral(".wav"), QStringLiteral(".mp3"))}},
        {"a folder named like a video", {folderNamedLikeVideo}},
    };
    for (const auto& drop : cases) {
        dialogs.messages.clear();
        awaitFuture(workspace->handleVideoDrop(drop.dropped));
        EXPECT_EQ(dialogs.texts(), std::vector<QString>{kDropMessage}) << drop.what;
        EXPECT_EQ(clipCount(), 0u) << drop.what;
    }
}

TEST_F(MediaImport, ThreeDroppedVideosLoadTheFirstAndAppendOrMarkTheRest) {
    const QStringList files{copyOf(QStringLiteral("probe_h264.mp4"), QStringLiteral("one.mp4")),
                            copyOf(QStringLiteral("probe_h264.mov"), QStringLiteral("two.mov")),
                            copyOf(QStringLiteral("probe_h264.m4v"), QStringLiteral("three.m4v"))};
    awaitFuture(workspace->handleVideoDrop(files), 60000);
    ASSERT_EQ(clipCount(), 3u);
    EXPECT_TRUE(dialogs.messages.empty());
    // The first loads the timeline into the player; the others go onto its playlist.
    ASSERT_EQ(player->opened.size(), 1u);
    EXPECT_EQ(player->opened[0].size(), 1u);
    EXPECT_EQ(player->opened[0][0].path, files[0]);
    ASSERT_EQ(player->appended.size(), 2u);
    EXPECT_EQ(player->appended[0].path, files[1]);
    EXPECT_EQ(player->appended[1].path, files[2]);
    EXPECT_EQ(workspace->timelinePlaylist().items.size(), 3u);
    EXPECT_EQ(workspace->loadedMediaPath(), files[0]);
    EXPECT_FALSE(workspace->preparingPreview());

    // While the project plays, a new file marks the playlist for a rebuild instead.
    project.setPlaying(true);
    awaitFuture(workspace->handleVideoDrop({copyOf(QStringLiteral("probe_h264.mp4"), QStringLiteral("four.mp4"))}),
                60000);
    EXPECT_EQ(clipCount(), 4u);
    EXPECT_EQ(player->appended.size(), 2u);
    EXPECT_TRUE(workspace->playlistDirty());
}

TEST_F(MediaImport, APlacementPutsEachFileAfterThePreviousOnItsTrack) {
    awaitFuture(workspace->addVideoPaths(paths({copyOf(QStringLiteral("probe_h264.mp4"), QStringLiteral("base.mp4"))})),
                60000);
    ASSERT_EQ(clipCount(), 1u);
    const QStringList files{copyOf(QStringLiteral("probe_h264.mp4"), QStringLiteral("p1.mp4")),
                            copyOf(QStringLiteral("probe_h264.mp4"), QStringLiteral("p2.mp4")),
                            copyOf(QStringLiteral("probe_h264.mp4"), QStringLiteral("p3.mp4"))};
    awaitFuture(workspace->addVideoPaths(paths(files), VideoImportPlacement{2, 10000.0}), 60000);
    ASSERT_EQ(clipCount(), 4u);
    std::vector<VideoClip::Ptr> placed;
    for (const QString& file : files) {
        for (const VideoClip::Ptr& clip : *project.timeline()->videoClips) {
            const MediaAsset::Ptr asset = project.assetById(clip->assetId);
            if (asset && QString::fromStdString(asset->filePath) == file) {
                placed.push_back(clip);
            }
        }
    }
    ASSERT_EQ(placed.size(), 3u);
    // The project state puts the first on the upper track (numbered compactly) at 10 s.
    EXPECT_GT(placed[0]->trackIndex, 0);
    EXPECT_NEAR(placed[0]->timelineStartMs, 10000.0, 0.5);
    for (std::size_t index = 1; index < placed.size(); ++index) {
        EXPECT_EQ(placed[index]->trackIndex, placed[0]->trackIndex);
        EXPECT_NEAR(placed[index]->timelineStartMs,
                    placed[index - 1]->timelineStartMs + placed[index - 1]->durationMs(), 0.5);
    }

    // The same file again adds nothing and answers the clip that shows it.
    const std::size_t assets = project.assets()->size();
    const std::optional<std::string> again = awaitFuture(workspace->importVideoPath(files[1]), 60000);
    EXPECT_EQ(again, placed[1]->clipId);
    EXPECT_EQ(project.assets()->size(), assets);
    EXPECT_EQ(clipCount(), 4u);
}

// A FIFO named like a video and a video wider than the decoders take are refused at the import
// with a message, so nothing lands on the timeline that cannot play; a good clip still imports.
TEST_F(MediaImport, FilesThatCannotPlayAreRefusedAtImport) {
    const BadMediaFiles& bad = BadMediaFiles::get();
    for (const std::string& path : {bad.fifo, bad.tooWide}) {
        SCOPED_TRACE(path);
        dialogs.messages.clear();
        EXPECT_EQ(awaitFuture(workspace->importVideoPath(QString::fromStdString(path)), 60000), std::nullopt);
        EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("Unsupported file type.")});
        EXPECT_EQ(project.assets()->size(), 0u);
        EXPECT_EQ(clipCount(), 0u);
    }
    const QString good = copyOf(QStringLiteral("frame_index.mp4"), QStringLiteral("good.mp4"));
    EXPECT_TRUE(awaitFuture(workspace->importVideoPath(good), 60000).has_value());
    EXPECT_EQ(clipCount(), 1u);
}

// Files named as video in which no picture can be read are refused at the import with a message,
// rather than landing on the timeline as an empty clip with a black picture. Their names are of a
// supported type, so the message says the video cannot be decoded, never that MP4 or MOV is an
// unsupported type: an empty file, a text file under a movie's name, an MP4 cut before its index.
TEST_F(MediaImport, FilesWithoutAPictureAreRefusedAsDamagedVideo) {
    const BadMediaFiles& bad = BadMediaFiles::get();
    const QString damaged = QStringLiteral("This video is damaged and cannot be decoded.");
    const QString textMov = folder.file(QStringLiteral("notes.mov"));
    QFile notes(textMov);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("Shot list: ridge, descent, car park.\n");
    notes.close();
    // Imported as "Open Video" and the timeline do it, and dropped on the preview.
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> waysIn = {
        {"import",
         [&](const QString& path) {
             EXPECT_EQ(awaitFuture(workspace->importVideoPath(path), 60000), std::nullopt);
         }},
        {"drop on the preview", [&](const QString& path) { awaitFuture(workspace->handleVideoDrop({path}), 60000); }}};
    for (const auto& [way, bringIn] : waysIn) {
        for (const QString& path : {QString::fromStdString(bad.zeroBytes), QString::fromStdString(bad.text), textMov,
                                    QString::fromStdString(bad.cutBeforeIndex)}) {
            SCOPED_TRACE(std::string(way) + ": " + path.toStdString());
            dialogs.messages.clear();
            bringIn(path);
            EXPECT_EQ(dialogs.texts(), std::vector<QString>{damaged});
            EXPECT_EQ(project.assets()->size(), 0u);
            EXPECT_EQ(clipCount(), 0u);
        }
    }
}

// A file chosen in "Open Video" that the import refuses leaves no video selected: the empty
// picture stays, with its click to open another file, rather than a black picture of nothing.
TEST_F(MediaImport, AFileRefusedAfterOpenVideoLeavesNoVideoSelected) {
    const BadMediaFiles& bad = BadMediaFiles::get();
    for (const std::string& path : {bad.text, bad.tooWide}) {
        SCOPED_TRACE(path);
        dialogs.messages.clear();
        dialogs.chosenFile = QString::fromStdString(path);
        awaitFuture(workspace->openVideoFile());
        ASSERT_EQ(studioFixture.studio().videoPath(), dialogs.chosenFile);
        // What the preview column does once the studio changed.
        awaitFuture(workspace->loadSelectedStudioVideo(studioFixture.studio().videoPath()), 60000);
        EXPECT_EQ(dialogs.messages.size(), 1u);
        EXPECT_FALSE(studioFixture.studio().videoPath());
        EXPECT_EQ(clipCount(), 0u);
    }
}

TEST_F(MediaImport, AnAudioOnlyMovGoesToTheAudioImport) {
    const QString movie = folder.file(QStringLiteral("voice.mov"));
    ASSERT_EQ(
        QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("sine=frequency=300:duration=1"),
                           QStringLiteral("-c:a"), QStringLiteral("aac"), movie}),
        0);
    awaitFuture(workspace->addVideoPaths({movie.toStdString()}), 60000);
    EXPECT_EQ(clipCount(), 0u);
    ASSERT_EQ(project.timeline()->audioClips->size(), 1u);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MediaImport, AGeneratedPreviewFileIsImportedAndRelinkedAsItsRecording) {
    const QString recording = copyOf(QStringLiteral("probe_h264.mp4"), QStringLiteral("camera/ride.mp4"));
    const QString generated =
        copyOf(QStringLiteral("probe_h264.mp4"), QStringLiteral("orvelle-insta360-native-preview/ride-preview.mp4"));
    QFile note(generated + QStringLiteral(".source-path"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write(recording.toUtf8());
    note.close();

    awaitFuture(workspace->addVideoPaths({generated.toStdString()}), 60000);
    ASSERT_EQ(clipCount(), 1u);
    EXPECT_EQ(QString::fromStdString(project.assets()->front()->filePath), recording);

    // A project saved with the generated file points at the recording again after a reload.
    Project saved;
    saved.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("a", 160, 80, 0, generated.toStdString())});
    saved.timeline = timelineOf({videoClip("A", 0, 1000, 0, 0, "a")});
    project.loadProject(saved);
    const int64_t revision = project.saveRevision();
    awaitFuture(workspace->reloadLoadedProjectMedia(), 60000);
    EXPECT_EQ(QString::fromStdString(project.assetById("a")->filePath), recording);
    EXPECT_GT(project.saveRevision(), revision);

    // A note naming a relative path is outside data and is not followed.
    QFile relative(generated + QStringLiteral(".source-path"));
    ASSERT_TRUE(relative.open(QIODevice::WriteOnly | QIODevice::Truncate));
    relative.write("camera/ride.mp4");
    relative.close();
    project.loadProject(saved);
    awaitFuture(workspace->reloadLoadedProjectMedia(), 60000);
    EXPECT_EQ(QString::fromStdString(project.assetById("a")->filePath), generated);
}

TEST_F(MediaImport, ReloadShowsTheFirstClipForAPlayheadInAGapOrPastTheEnd) {
    const QString a = copyOf(QStringLiteral("probe_h264.mp4"), QStringLiteral("a.mp4"));
    const QString b = copyOf(QStringLiteral("probe_h264.mp4"), QStringLiteral("b.mp4"));
    Project saved;
    saved.assets = makeSharedList<MediaAsset::Ptr>(
        {mediaAsset("a", 160, 80, 0, a.toStdString()), mediaAsset("b", 160, 80, 0, b.toStdString())});
    // A at 1000..2000, a gap, B at 3000..4000, and an overlay to 10 s past every video clip.
    saved.timeline = timelineOf({videoClip("A", 1000, 1000, 0, 0, "a"), videoClip("B", 3000, 1000, 0, 0, "b")},
                                {overlayClip("O", 0, 0, 10000)});
    for (const double playhead : {2500.0, 9000.0}) {
        project.loadProject(saved);
        project.setPlayheadMs(playhead);
        awaitFuture(workspace->reloadLoadedProjectMedia(), 60000);
        EXPECT_EQ(workspace->loadedClipId(), std::optional<std::string>("A")) << playhead;
        EXPECT_NEAR(project.playheadMs(), 1000.0, 0.5) << playhead;
        EXPECT_FALSE(workspace->preparingPreview());
        ASSERT_FALSE(player->opened.empty());
        EXPECT_EQ(player->opened.back().size(), 2u);
    }
}

// A trim changes at most the one clip's item: the player is not handed the whole playlist again
// for it, and it holds the timeline's items and shows the playhead's frame after each edit.
TEST_F(MediaImport, AnEditOpensThePlaylistAgainOnlyWhereItsItemsChanged) {
    Project saved;
    std::vector<MediaAsset::Ptr> assets;
    for (const char* name : {"a", "b", "c"}) {
        const QString path = copyOf(QStringLiteral("probe_h264.mp4"), QString::fromLatin1(name) + ".mp4");
        assets.push_back(mediaAsset(name, 160, 80, 0, path.toStdString()));
    }
    saved.assets = makeSharedList<MediaAsset::Ptr>(std::move(assets));
    saved.timeline = timelineOf({videoClip("A", 0, 400, 0, 0, "a"), videoClip("B", 400, 400, 0, 0, "b"),
                                 videoClip("C", 800, 400, 0, 0, "c")});
    project.loadProject(saved);
    project.setPlayheadMs(200);
    awaitFuture(workspace->reloadLoadedProjectMedia(), 60000);
    ASSERT_EQ(workspace->loadedClipId(), std::optional<std::string>("A"));
    ASSERT_FALSE(player->opened.empty());

    const auto trimEnd = [this](const std::string& id, double sourceOutMs) {
        const VideoClip before = *project.videoClipById(id);
        project.previewVideoClipTrimEnd(id, sourceOutMs);
        project.commitVideoClipTrimEnd(id, before);
    };
    const auto trimStart = [this](const std::string& id, double sourceInMs, double timelineStartMs) {
        const VideoClip before = *project.videoClipById(id);
        project.previewVideoClipTrimStart(id, FollowingClips::stay, sourceInMs, timelineStartMs);
        project.commitVideoClipTrimStart(id, before);
    };
    struct Step {
        const char* name;
        std::function<void()> edit;
        std::size_t opens;
        std::vector<int> replaced;
    };
    const Step steps[] = {
        {"an end trimmed: the items stay as they are", [&] { trimEnd("B", 300); }, 0, {}},
        {"a later clip's start trimmed: its item alone", [&] { trimStart("C", 100, 900); }, 0, {2}},
        {"the playing clip's start trimmed", [&] { trimStart("A", 50, 50); }, 1, {}},
        {"a player that cannot replace an item",
         [&] {
             player->replaces = false;
             trimStart("C", 150, 950);
         },
         1,
         {}},
    };
    player->replaces = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::size_t opensBefore = player->opened.size();
        const std::size_t seeksBefore = player->seeks.size();
        player->replaced.clear();
        step.edit();
        ASSERT_TRUE(waitUntil([&] {
            return player->seeks.size() > seeksBefore && !workspace->pendingSeekMs() && !workspace->playlistDirty();
        }));
        EXPECT_EQ(player->opened.size() - opensBefore, step.opens);
        EXPECT_EQ(player->replaced, step.replaced);
        EXPECT_EQ(player->holds, workspace->timelinePlaylist().items);
        EXPECT_EQ(workspace->timelinePlaylist().items.size(), 3u);
        EXPECT_EQ(workspace->loadedClipId(), std::optional<std::string>("A"));
        // The picture is clip A's frame at the playhead, wherever its start went.
        const VideoClip::Ptr shown = project.videoClipById("A");
        EXPECT_NEAR(player->seeks.back(), shown->sourceInMs + project.playheadMs() - shown->timelineStartMs, 0.5);
        EXPECT_EQ(player->values[QStringLiteral("playlist-pos")], QStringLiteral("0"));
    }
    EXPECT_NEAR(workspace->timelinePlaylist().items[2].startMs, 150.0, 0.5);
}

TEST_F(MediaImport, AnEmptiedTimelineClosesTheVideo) {
    awaitFuture(workspace->addVideoPaths(paths({copyOf(QStringLiteral("probe_h264.mp4"), QStringLiteral("a.mp4"))})),
                60000);
    ASSERT_TRUE(workspace->loadedMediaPath());
    ASSERT_TRUE(studioFixture.studio().videoPath());
    const int stopsBefore = player->stops;
    project.loadProject(Project{});
    awaitFuture(workspace->reloadLoadedProjectMedia(), 60000);
    EXPECT_FALSE(workspace->loadedMediaPath());
    EXPECT_FALSE(workspace->loadedClipId());
    EXPECT_GT(player->stops, stopsBefore);
    EXPECT_FALSE(studioFixture.studio().videoPath());
    EXPECT_EQ(telemetry.state().status(), TelemetryLoadStatus::idle);
}

TEST_F(MediaImport, MissingMediaClosedWithoutAResultKeepsTheProjectAsLoaded) {
    Project saved;
    saved.projectId = "trip";
    saved.name = "Trip";
    saved.assets = makeSharedList<MediaAsset::Ptr>(
        {mediaAsset("a", 160, 80, 0, folder.stdPath(QStringLiteral("moved-away.mp4")))});
    saved.timeline = timelineOf({videoClip("A", 0, 1000, 0, 0, "a")});
    const std::optional<SavedProjectInfo> info =
        awaitFuture(library.saveProject(std::make_shared<const Project>(saved)));
    ASSERT_TRUE(info);
    const QDateTime written = QFileInfo(info->path).lastModified();

    awaitFuture(workspace->openSavedProject(*info, true, true), 60000);
    EXPECT_EQ(dialogs.missingMediaShown, 1);
    EXPECT_EQ(project.projectId(), saved.projectId);
    ASSERT_EQ(project.assets()->size(), 1u);
    EXPECT_TRUE(hasMissingMedia(*project.buildProject(studioFixture.studio().aviationSettings())));
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("Opened \"Trip\".")});
    awaitFuture(library.flushQueuedSaves());
    EXPECT_EQ(QFileInfo(info->path).lastModified(), written);
    EXPECT_FALSE(workspace->suppressAutosave());
}

// The telemetry load of a recording without telemetry has nothing to store: the project is not
// written for it (an opened project of many such recordings was written whole once per
// recording, and the next open waited for those writes).
TEST_F(MediaImport, ATelemetryLoadThatFindsNoneWritesNoProject) {
    const QString a = copyOf(QStringLiteral("testsrc_sine.mp4"), QStringLiteral("a.mp4"));
    Project opened;
    opened.projectId = "plain";
    opened.name = "Plain";
    opened.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("a", 160, 80, 0, a.toStdString())});
    opened.timeline = timelineOf({videoClip("A", 0, 1000, 0, 0, "a")});
    project.loadProject(opened);
    const MediaAsset::Ptr asset = project.assetById("a");
    ASSERT_TRUE(asset);
    ASSERT_TRUE(workspace->needsTelemetryLoad(*asset));

    awaitFuture(workspace->loadTelemetryForAsset("a", a, asset), 60000);
    awaitFuture(library.flushQueuedSaves(), 60000);

    EXPECT_EQ(telemetry.state().cachedDatasetFor(QStringLiteral("a")), nullptr);
    EXPECT_TRUE(library.projects().empty());
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("projects/plain.json"))));
}

TEST_F(MediaImport, TheStartUpReopenIsSilentUnlessTheBackupHadToBeUsed) {
    Project saved;
    saved.projectId = "ride";
    saved.name = "Ride";
    const std::optional<SavedProjectInfo> first =
        awaitFuture(library.saveProject(std::make_shared<const Project>(saved)));
    ASSERT_TRUE(first);
    // Saved twice, so that a backup copy exists beside the main file.
    saved.name = "Ride";
    awaitFuture(library.saveProject(std::make_shared<const Project>(saved)));
    awaitFuture(library.flushQueuedSaves());

    awaitFuture(workspace->reopenLatestProjectIfEmpty(), 60000);
    EXPECT_EQ(project.projectId(), saved.projectId);
    EXPECT_TRUE(dialogs.messages.empty());

    // The main file corrupt: the backup is read and the user is told.
    QFile main(first->path);
    ASSERT_TRUE(main.open(QIODevice::WriteOnly | QIODevice::Truncate));
    main.write("{ not json");
    main.close();
    project.resetToNewProject();
    awaitFuture(workspace->reopenLatestProjectIfEmpty(), 60000);
    EXPECT_EQ(project.projectId(), saved.projectId);
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral(
                                   "Recovered the previous saved version of \"Ride\". Recent edits may be missing.")});
}

// Another window (its own library on the same folder) has projects open: the start-up reopen
// passes over them, an open asked for says so and changes nothing, and this window's saves never
// write them. Once the other window has gone, they open here, and the one left is let go.
TEST_F(MediaImport, ProjectsOpenInAnotherWindowAreNotOpenedHere) {
    auto otherWindow = std::make_unique<ProjectLibraryState>(crash, mapCache, folder.file("projects"));
    for (const char* id : {"older", "newest"}) {
        Project saved;
        saved.projectId = id;
        saved.name = id;
        ASSERT_TRUE(awaitFuture(otherWindow->saveProject(std::make_shared<const Project>(saved)), 60000));
        // Listed newest first: "newest" is saved a minute after "older".
        if (saved.projectId == "older") {
            QFile file(folder.file("projects/older.json"));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        }
    }
    const std::string untitled = project.projectId();

    // Both held: the window starts with its own new project.
    awaitFuture(workspace->reopenLatestProjectIfEmpty(), 60000);
    EXPECT_EQ(project.projectId(), untitled);

    // The other window moves on to "newest": "older" is free and is the one reopened, silently.
    otherWindow->setOpenProject("newest");
    awaitFuture(workspace->reopenLatestProjectIfEmpty(), 60000);
    EXPECT_EQ(project.projectId(), "older");
    EXPECT_TRUE(dialogs.messages.empty());

    awaitFuture(library.refreshProjects());
    ASSERT_EQ(library.projects().front().projectId, "newest");
    const SavedProjectInfo newest = library.projects().front();
    awaitFuture(workspace->openSavedProject(newest, true, true), 60000);
    EXPECT_EQ(project.projectId(), "older");
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("This project is open in another Orvelle window.")});

    // Renamed here: "older" is written, "newest" untouched.
    project.rename("mine");
    awaitFuture(workspace->autosave(), 60000);
    EXPECT_EQ(Json::parse(readFileBytes(folder.file("projects/older.json"))).at("name"), "mine");
    EXPECT_EQ(Json::parse(readFileBytes(folder.file("projects/newest.json"))).at("name"), "newest");

    otherWindow.reset();
    dialogs.messages.clear();
    awaitFuture(workspace->openSavedProject(newest, true, true), 60000);
    EXPECT_EQ(project.projectId(), "newest");
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("Opened \"newest\".")});
    awaitFuture(library.flushQueuedSaves(), 60000);
    ProjectLibraryState thirdWindow(crash, mapCache, folder.file("projects"));
    EXPECT_TRUE(awaitFuture(thirdWindow.openProject("older"), 60000));
    EXPECT_EQ(awaitFuture(thirdWindow.openProject("newest"), 60000), nullptr);
}

TEST_F(MediaImport, OpenVideoSelectsTheChosenFileOrSaysItCannotBeRead) {
    dialogs.chosenFile = folder.file(QStringLiteral("missing.mp4"));
    awaitFuture(workspace->openVideoFile());
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("Selected file could not be read.")});
    EXPECT_FALSE(studioFixture.studio().videoPath());

    dialogs.chosenFile = copyOf(QStringLiteral("probe_h264.mp4"), QStringLiteral("chosen.mp4"));
    awaitFuture(workspace->openVideoFile());
    EXPECT_EQ(studioFixture.studio().videoPath(), dialogs.chosenFile);
}

// A pipe (or a device) under a video's name is there but is no file to play: "Open Video" and
// the imports say so instead of skipping it without a word, and nothing is imported.
TEST_F(MediaImport, APipeUnderAVideoNameIsAnUnsupportedFileType) {
    const QString pipe = folder.file(QStringLiteral("camera.mp4"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    dialogs.chosenFile = pipe;
    awaitFuture(workspace->openVideoFile());
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("Unsupported file type.")});
    EXPECT_FALSE(studioFixture.studio().videoPath());

    dialogs.messages.clear();
    awaitFuture(workspace->addVideoPaths(paths({pipe})));
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("Unsupported file type.")});
    EXPECT_EQ(clipCount(), 0U);
}

// An empty recording and one cut off before its index, dropped on the timeline (a placement on
// a track): each is said to be a video that cannot be decoded, and none becomes a clip of no
// length.
TEST_F(MediaImport, AnEmptyOrTruncatedVideoIsSaidAndMakesNoClip) {
    const QString empty = folder.file(QStringLiteral("empty.mp4"));
    QFile emptyFile(empty);
    ASSERT_TRUE(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();
    const QString whole = copyOf(QStringLiteral("probe_h264.mp4"), QStringLiteral("whole.mp4"));
    const QString truncated = folder.file(QStringLiteral("truncated.mp4"));
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QFile cut(truncated);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(source.read(source.size() / 3));
    cut.close();
    for (const QString& file : {empty, truncated}) {
        SCOPED_TRACE(file.toStdString());
        dialogs.messages.clear();
        awaitFuture(workspace->addVideoPaths(paths({file}), VideoImportPlacement{1, 0.0}), 60000);
        EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("This video is damaged and cannot be decoded.")});
        EXPECT_EQ(clipCount(), 0U);
        EXPECT_TRUE(project.assets()->empty());
    }
}

TEST_F(MediaImport, FailuresAndOpeningsAreToldInTheirOwnWords) {
    // An audio file without a decodable stream: named by the text after the last "/".
    const QString silent = folder.file(QStringLiteral("voice note.mp3"));
    QFile text(silent);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio");
    text.close();
    awaitFuture(workspace->addAudioPaths({silent.toStdString()}), 60000);
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral(
                                   "Could not import audio from voice note.mp3. Check that the file has a "
                                   "decodable audio stream.")});
    EXPECT_TRUE(project.timeline()->audioClips->empty());

    // The file dialog itself fails.
    dialogs.messages.clear();
    dialogs.pickerError = QStringLiteral("no display");
    awaitFuture(workspace->openVideoFile());
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("Could not open file picker: no display")});
    dialogs.pickerError.reset();

    // A project the library cannot read: told only with messages.
    dialogs.messages.clear();
    SavedProjectInfo nowhere;
    nowhere.projectId = "nowhere";
    awaitFuture(workspace->openSavedProject(nowhere, false, false), 60000);
    EXPECT_TRUE(dialogs.messages.empty());
    awaitFuture(workspace->openSavedProject(nowhere, true, true), 60000);
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("Could not open project.")});

    // A readable one, with messages.
    dialogs.messages.clear();
    Project saved;
    saved.projectId = "coast";
    saved.name = "Coast";
    const std::optional<SavedProjectInfo> info =
        awaitFuture(library.saveProject(std::make_shared<const Project>(saved)));
    ASSERT_TRUE(info);
    awaitFuture(library.flushQueuedSaves());
    awaitFuture(workspace->openSavedProject(*info, true, true), 60000);
    EXPECT_EQ(project.projectId(), "coast");
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("Opened \"Coast\".")});
}

// Facts that reach the project after undo or redo has brought an asset back (the camera checks
// of a reload, a thumbnail) describe the file, not an edit: they are no undo step, and the way
// back up stays whole.
TEST_F(MediaImport, FactsArrivingAfterUndoAndRedoLeaveTheRedoPathWhole) {
    // A 360 file whose asset was made before its camera facts were read, as in a project saved
    // by a build that did not look for them.
    const QString path = copyOf(QStringLiteral("spherical_2to1.mp4"), QStringLiteral("a.mp4"));
    ProbedVideoFacts facts;
    facts.filePath = path.toStdString();
    facts.sourceWidth = 512;
    facts.sourceHeight = 256;
    facts.durationMs = 1000;
    const std::string assetId = project.importVideoAsset(facts)->assetId;
    const std::string clipId = project.timeline()->videoClips->front()->clipId;
    const auto asset = [&] { return project.assetById(assetId); };
    const auto factsArrived = [&] { return asset() && asset()->spherical && asset()->thumbnailPath; };
    const auto reload = [&] {
        awaitFuture(workspace->reloadLoadedProjectMedia(), 60000);
        ASSERT_TRUE(waitUntil(factsArrived, 60000));
    };
    reload();
    EXPECT_EQ(project.undoStack().size(), 1u) << "the facts made an undo step of their own";

    const auto trimEnd = [&](double sourceOutMs) {
        const VideoClip before = *project.videoClipById(clipId);
        project.beginEditTransaction();
        project.previewVideoClipTrimEnd(clipId, sourceOutMs);
        project.commitVideoClipTrimEnd(clipId, before);
        project.endEditTransaction();
    };
    const auto trimStart = [&](double sourceInMs) {
        const VideoClip before = *project.videoClipById(clipId);
        project.beginEditTransaction();
        project.previewVideoClipTrimStart(clipId, FollowingClips::stay, sourceInMs, 0);
        project.commitVideoClipTrimStart(clipId, before);
        project.endEditTransaction();
    };
    trimEnd(800);
    trimStart(100);
    trimEnd(600);
    const std::string edited = dumpJson(project.timeline()->toJson());

    // Reopened, as after working on another project.
    const Project::Ptr saved = project.buildProject(nullptr);
    project.loadProject(Project{});
    awaitFuture(workspace->reloadLoadedProjectMedia(), 60000);
    project.loadProject(*saved);
    reload();
    ASSERT_EQ(dumpJson(project.timeline()->toJson()), edited);

    std::vector<std::string> way;
    while (project.canUndo()) {
        way.push_back(dumpJson(project.timeline()->toJson()));
        project.undo();
        // Every step back is an edit taken back: the clip changes or goes.
        if (project.canUndo()) {
            EXPECT_NE(dumpJson(project.timeline()->toJson()), way.back());
        }
    }
    ASSERT_EQ(clipCount(), 0u);
    ASSERT_EQ(way.size(), 4u);
    // Each redo is followed by what the workspace does once the clip is back.
    while (!way.empty()) {
        ASSERT_TRUE(project.canRedo()) << way.size() << " steps short";
        project.redo();
        reload();
        drainEvents();
        EXPECT_EQ(dumpJson(project.timeline()->toJson()), way.back());
        way.pop_back();
    }
    EXPECT_FALSE(project.canRedo());
    EXPECT_EQ(dumpJson(project.timeline()->toJson()), edited);
}

// A camera recording with GPS, imported, cut, taken back to nothing and brought back: each undo
// and redo moves one step, and the workspace's reload after it (with the telemetry load that
// follows a closed video) records none, so the way back up stays whole.
TEST_F(MediaImport, UndoAndRedoOfARecordingWithGpsKeepTheRedoPathWhole) {
    const QString karma = sharedFixture(QStringLiteral("gopro/karma.mp4"));
    if (karma.isEmpty() || !QFile::exists(karma)) {
        GTEST_SKIP() << "the shared camera recordings are not on this machine";
    }
    const QString path = folder.file(QStringLiteral("karma.mp4"));
    ASSERT_TRUE(QFile::copy(karma, path));
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // the folder can go

    // The reloads the model asks for after a history step, each awaited before the next step.
    std::vector<QFuture<void>> reloads;
    ProjectWorkspaceHooks hooks = project.workspaceHooks();
    hooks.reloadLoadedProjectMedia = [inner = hooks.reloadLoadedProjectMedia, &reloads](MediaReloadCause cause) {
        reloads.push_back(inner(cause));
        return reloads.back();
    };
    project.setWorkspaceHooks(std::move(hooks), project.workspaceHooksOwner());

    awaitFuture(workspace->addVideoPaths(paths({path})), 60000);
    ASSERT_EQ(clipCount(), 1u);
    const std::string assetId = project.timeline()->videoClips->front()->assetId;
    const auto telemetryActive = [&] { return telemetry.state().activeAssetId() == QString::fromStdString(assetId); };
    // The video's GPS becomes an asset of its own once its telemetry is read: an undo step.
    ASSERT_TRUE(waitUntil([&] { return project.gpsAssets()->size() == 1 && telemetryActive(); }, 120000));
    drainEvents();
    ASSERT_EQ(project.undoStack().size(), 2u);
    const std::string gpsId = project.gpsAssets()->front()->assetId;

    ASSERT_TRUE(project.splitVideoClip(*project.timeline()->videoClips->front(), 6000));
    drainEvents();

    struct Step {
        const char* what;
        std::size_t undos, redos, clips, gpsAssets;
    };
    const Step split{"split", 3, 0, 2, 1};
    const Step back[] = {{"split joined", 2, 1, 1, 1}, {"GPS asset taken out", 1, 2, 1, 0}, {"clip removed", 0, 3, 0, 0}};
    const Step forth[] = {{"clip back", 1, 2, 1, 0}, {"GPS asset back", 2, 1, 1, 1}, split};
    const auto expectStep = [&](const Step& step) {
        EXPECT_EQ(project.undoStack().size(), step.undos) << step.what;
        EXPECT_EQ(project.redoStack().size(), step.redos) << step.what;
        EXPECT_EQ(clipCount(), step.clips) << step.what;
        EXPECT_EQ(project.gpsAssets()->size(), step.gpsAssets) << step.what;
    };
    const auto settle = [&] {
        for (const QFuture<void>& reload : reloads) {
            awaitFuture(reload, 60000);
        }
        reloads.clear();
        drainEvents();
    };
    expectStep(split);
    std::vector<std::string> timelines{dumpJson(project.timeline()->toJson())};
    for (const Step& step : back) {
        project.undo();
        settle();
        expectStep(step);
        timelines.push_back(dumpJson(project.timeline()->toJson()));
    }
    // The emptied timeline closed the video and dropped its telemetry.
    ASSERT_FALSE(workspace->loadedMediaPath());
    ASSERT_FALSE(telemetry.state().activeAssetId());
    timelines.pop_back();

    for (const Step& step : forth) {
        ASSERT_TRUE(project.canRedo()) << step.what;
        project.redo();
        settle();
        if (&step == &forth[0]) {
            // The clip is back without its GPS asset, as it was before the GPS step: its
            // telemetry is read again and the asset is not made anew.
            ASSERT_TRUE(waitUntil(telemetryActive, 120000));
            drainEvents();
        }
        expectStep(step);
        EXPECT_EQ(dumpJson(project.timeline()->toJson()), timelines.back()) << step.what;
        timelines.pop_back();
    }
    // The same GPS asset came back with its track.
    ASSERT_EQ(project.gpsAssets()->size(), 1u);
    EXPECT_EQ(project.gpsAssets()->front()->assetId, gpsId);
    EXPECT_TRUE(project.telemetryDatasetFor(gpsId));
    EXPECT_TRUE(workspace->loadedMediaPath());
}
