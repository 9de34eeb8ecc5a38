/*
 * Drives file, GPS and AI audio imports through a TimelinePanel over an in-memory ProjectState,
 * and checks the clips, hook calls and notices that come out. Drops are sent as Qt drag events to
 * the track view's viewport, at points computed from its current layout, while dialog imports
 * start on the panel state and are answered from a timer. Video paths leave through a recording
 * hook, audio and GPS tracks land in the project itself, and messages are collected by a signal
 * spy. An import may finish after the event that started it, so the tests wait for a result or
 * await the future before they look at the project.
 */
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QTimer>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "ai/model/ai_audio_drag_payload.h"
#include "ai/model/ai_audio_media.h"
#include "audio/model/media_stream_probe.h"
#include "project/model/audio_asset.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "util/model/ffmpeg_resolver.h"

namespace orvelle {
namespace {

using namespace testing;

constexpr int64_t kImportRideStart = 1714557600000;  // 2024-05-01T10:00:00Z

// One call of the video hook. An empty placement means the panel named no track or time and leaves
// both to the workspace.
struct VideoHookCall {
    std::vector<std::string> paths;
    std::optional<VideoImportPlacement> placement;
};

// The whole panel over a project with footage on tracks 0 ("a", 0–10 s) and 1 ("b", 2–6 s) and
// one audio track with a clip at 20 s, at 0.04 px per ms; the workspace's import hooks record
// what reaches them. Files are dropped on the body as the desktop drops them: URLs.
class TimelineImports : public ::testing::Test {
protected:
    // The order matters: the project is loaded and zoomed before the panel is built on it, and the
    // spy is attached before the panel is shown, so no notice from the first events is missed.
    TimelineImports() {
        Project loaded;
        auto first = std::make_shared<MediaAsset>(*mediaAsset("v1", 1920, 1080, 0, "/media/first.mp4"));
        first->recordingStartEpochMs = kImportRideStart;
        auto second = std::make_shared<MediaAsset>(*mediaAsset("v2", 1920, 1080, 0, "/media/second.mp4"));
        // Recorded 30 s after the first asset, so one GPS track of 90 s from the ride's start
        // covers both starts.
        second->recordingStartEpochMs = kImportRideStart + 30000;
        auto track = std::make_shared<AudioTrack>();
        track->id = "music";
        track->name = "Audio 1";
        auto held = std::make_shared<AudioClip>(*audioClip("held", 20000, 1000, "music"));
        loaded.assets = makeSharedList<MediaAsset::Ptr>({first, second});
        loaded.timeline = timelineOf({videoClip("a", 0, 10000, 0, 0, "v1"), videoClip("b", 2000, 4000, 1, 0, "v2")})
                              ->copyWith({.audioTracks = makeSharedList<AudioTrack::Ptr>({track}),
                                          .audioClips = makeSharedList<AudioClip::Ptr>({held})});
        project.loadProject(loaded);
        project.setTimelinePxPerMs(0.05);
        // The last value set is the one the tests run at. One pixel is then 1 / 0.04 = 25 ms,
        // which is where the 25 ms tolerances on dropped clips come from.
        project.setTimelinePxPerMs(0.04);
        ProjectWorkspaceHooks hooks;
        // Only the video hook is set. It answers with a finished future, so an import that waits
        // for the workspace goes on at once, and nothing is added to the project for a video.
        hooks.addVideoPaths = [this](const std::vector<std::string>& paths,
                                     std::optional<VideoImportPlacement> placement) {
            videoCalls.push_back({paths, placement});
            return QtFuture::makeReadyFuture();
        };
        project.setWorkspaceHooks(std::move(hooks));
        panel = std::make_unique<TimelinePanel>(project, nullptr, TimelinePanel::SnackbarLookup());
        panel->setMediaStreamProbe(std::make_shared<MediaStreamProbe>(std::make_shared<FfmpegResolver>()));
        notices = std::make_unique<QSignalSpy>(&panel->state(), &TimelinePanelState::noticeRequested);
        panel->resize(1000, 480);
        panel->show();
        // Drops are aimed with the view's layout, so the window has to be exposed and its pending
        // events handled before a test asks for a row.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        drainEvents();
    }
    QWidget* viewport() const { return panel->trackView()->viewport(); }
    const TimelineLayout& layout() const { return panel->trackView()->layout(); }
    // The viewport point at `ms` and stack y `stackY`.
    QPoint pointAt(double ms, double stackY) const {
        // Turns content coordinates into viewport ones: the scroll offsets come off, and the ruler
        // height is added because stack y counts from below the ruler. The cast to whole pixels
        // can lose almost one pixel, or 25 ms at this zoom, so tests compare times with a
        // tolerance.
        return QPoint(static_cast<int>(layout().xForMs(ms) - panel->state().horizontalScroll().offset),
                      static_cast<int>(stackY + kTimelineRulerHeightPx - panel->state().verticalScroll().offset));
    }
    // The caller owns the returned data. The remote URL goes along with every list, so each drop
    // made through it also checks that such a URL does not disturb the local files.
    static QMimeData* filesMime(const std::vector<std::string>& paths) {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const auto& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
        // Not a local file: ignored.
        urls << QUrl(QStringLiteral("https://example.com/remote.mp4"));
        mime->setUrls(urls);
        return mime;
    }
    // Sends enter and then move, the order in which a real drag arrives; tests of the preview stop
    // here, without a drop. sendEvent returns only after the event is handled, so the mime data
    // may be freed at the end of the function.
    void dragOver(const std::vector<std::string>& paths, QPoint at) {
        std::unique_ptr<QMimeData> mime(filesMime(paths));
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport(), &move);
        drainEvents();
    }
    // Goes through the whole drag first, so the drop meets the preview state that the move has
    // set. The drop gets its own mime data with the same URLs. Events are not drained afterwards:
    // the caller waits for the outcome it expects.
    void drop(const std::vector<std::string>& paths, QPoint at) {
        dragOver(paths, at);
        std::unique_ptr<QMimeData> mime(filesMime(paths));
        QDropEvent dropped(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport(), &dropped);
    }
    // The text is the first argument of each noticeRequested signal. Tests that compare the whole
    // list also prove that no other notice was shown.
    QStringList noticesSeen() const {
        QStringList texts;
        for (const auto& arguments : *notices) texts << arguments.at(0).toString();
        return texts;
    }

    TempFolder folder;
    // Declared before the panel and the spy, so it is destroyed after them; the panel works on
    // this object until its own end.
    ProjectState project{nullptr};
    std::vector<VideoHookCall> videoCalls;
    std::unique_ptr<TimelinePanel> panel;
    std::unique_ptr<QSignalSpy> notices;
};

TEST_F(TimelineImports, AnAudioOnlyMovOnTheAudioRowsBecomesAClipElsewhereItGoesToTheWorkspace) {
    // A .mov that holds one second of AAC sound and no picture. The name suggests a video, so only
    // a look at its streams can tell that it belongs on an audio row.
    const std::string sine =
        makeFfmpegClip(folder, "voice.mov", {"-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "aac"});
    // 20 px below the top of the first audio row, well inside it and not on an edge.
    const double row = layout().audioRowTop(0) + 20.0;
    drop({sine}, pointAt(3000, row));
    // Two clips are the held one and the new one. The check is an ASSERT because without the
    // import back() would be the held clip, and the lines below would test the wrong object.
    ASSERT_TRUE(waitUntil([&] { return project.timeline()->audioClips->size() == 2; }));
    const AudioClip::Ptr added = project.timeline()->audioClips->back();
    EXPECT_EQ(added->trackId, "music");
    // One pixel of tolerance for the whole-pixel drop point.
    EXPECT_NEAR(added->timelineStartMs, 3000, 25.0);
    EXPECT_TRUE(videoCalls.empty());

    // On the main video row the same file is the workspace's to place (its own audio test decides).
    drop({sine}, pointAt(3000, layout().videoRowTop(0) + 30.0));
    ASSERT_TRUE(waitUntil([&] { return !videoCalls.empty(); }));
    EXPECT_EQ(videoCalls.front().paths, std::vector<std::string>{sine});
    EXPECT_FALSE(videoCalls.front().placement);
    // Still two: the second drop went to the hook alone and did not also add an audio clip.
    EXPECT_EQ(project.timeline()->audioClips->size(), 2u);
}

TEST_F(TimelineImports, AVideoDraggedAboveTheTopRowShowsTheCreateRowAndLandsThere) {
    const std::string clip = folder.stdPath(QStringLiteral("ride.mp4"));
    // An empty file is enough, as the hook only notes the path. The temporary QFile closes it at
    // the end of the statement.
    QFile(QString::fromStdString(clip)).open(QIODevice::WriteOnly);
    // Above the video rows: a new track 2 over the highest one in use (1).
    drop({clip}, pointAt(4000, layout().videoRowsTopY() - 6.0));
    ASSERT_TRUE(waitUntil([&] { return !videoCalls.empty(); }));
    ASSERT_TRUE(videoCalls.front().placement);
    EXPECT_EQ(videoCalls.front().placement->trackIndex, 2);
    EXPECT_NEAR(videoCalls.front().placement->timelineStartMs, 4000, 25.0);
    EXPECT_FALSE(panel->state().fileDropHover());
    // A finished drop also clears the remembered row; otherwise a later drop elsewhere would land
    // on a new track by mistake.
    EXPECT_FALSE(panel->state().lastFileDropCreateTrack());

    // While dragging: the row and its block, kept through a leave just before the drop.
    dragOver({clip}, pointAt(4000, layout().videoRowsTopY() - 6.0));
    EXPECT_EQ(panel->state().fileDropCreateTrack(), 2);
    EXPECT_TRUE(panel->state().fileDropHover());
    const QImage shot = viewport()->grab().toImage();
    shot.save(QStringLiteral("/tmp/b67/create_v3.png"));
    // A drag can report a leave just before its drop. The leave ends the hover but keeps the last
    // offered row, which the drop below relies on.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(viewport(), &leave);
    EXPECT_FALSE(panel->state().fileDropHover());
    EXPECT_EQ(panel->state().lastFileDropCreateTrack(), 2);
    // The drop that follows the leave still lands where the preview showed last.
    const TimelineLayout rows = layout();
    // The point passed here disagrees with the preview on purpose: an audio row at 9 s against a
    // new track 2 at 4 s. The expected 2 and 4000 show that the remembered preview wins over the
    // release point.
    panel->state().dropFiles(rows, {clip}, rows.audioRowTop(0) + 20.0, rows.xForMs(9000));
    ASSERT_TRUE(waitUntil([&] { return videoCalls.size() == 2; }));
    EXPECT_EQ(videoCalls.back().placement->trackIndex, 2);
    EXPECT_NEAR(videoCalls.back().placement->timelineStartMs, 4000, 25.0);
}

namespace {
// Writes the track file and returns its path. The QFile is closed as the function returns, so the
// caller gets a path whose content is already on disk.
std::string gpxOverTheRide(const TempFolder& folder) {
    // 10:00:00 to 10:01:30: both recordings (from 10:00:00 and 10:00:30) fall inside it.
    std::string text = R"(<?xml version="1.0"?><gpx creator="Test"><trk><trkseg>)";
    // Ten points, 10 s apart. Minutes and seconds are split by hand: 70 gives 70 / 60 = 1 and 70 %
    // 60 = 10, so 10:01:10, while 60 gives a remainder of 0, which needs the extra zero for
    // 10:01:00.
    for (int second = 0; second <= 90; second += 10) {
        text += "<trkpt lat=\"45.5\" lon=\"" + std::to_string(7.25 + 0.001 * second) + "\"><time>2024-05-01T10:0" +
                std::to_string(second / 60) + ":" + (second % 60 < 10 ? "0" : "") + std::to_string(second % 60) +
                "Z</time></trkpt>";
    }
    text += "</trkseg></trk></gpx>";
    QFile file(folder.file(QStringLiteral("ride.gpx")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.c_str());
    return folder.stdPath(QStringLiteral("ride.gpx"));
}
}  // namespace

TEST_F(TimelineImports, AGpxWithATextFileImportsTheTrackAndAsksAboutTheMatchingClips) {
    const std::string gpx = gpxOverTheRide(folder);
    const std::string notes = folder.stdPath(QStringLiteral("notes.txt"));
    QFile(QString::fromStdString(notes)).open(QIODevice::WriteOnly);
    QString question;
    // One usable and one unusable file in the same drop: the text file must not keep the GPX file
    // from being imported.
    drop({gpx, notes}, pointAt(1000, layout().videoRowTop(0) + 30.0));
    QDialog* dialog = nullptr;
    // The dialog appears only once the track has been read, so it is looked up by object name
    // until it is visible. The pointer found by the last try is the one used below.
    ASSERT_TRUE(waitUntil([&] {
        dialog = panel->findChild<QDialog*>(QStringLiteral("gpsMatchFoundDialog"));
        return dialog && dialog->isVisible();
    }));
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text().startsWith(QLatin1String("Use this GPS file"))) question = label->text();
    }
    EXPECT_EQ(question, QStringLiteral("Use this GPS file for 2 matching video clips?"));
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Combine")) QTest::mouseClick(button, Qt::LeftButton);
    }
    // The notice about the text file is waited for before the rest is checked; the GPS result is
    // expected to be there by then.
    ASSERT_TRUE(waitUntil([&] { return noticesSeen().contains(QStringLiteral("Unsupported file type.")); }));
    EXPECT_EQ(project.gpsAssets()->size(), 1u);
    EXPECT_TRUE(noticesSeen().contains(QStringLiteral("GPS combined with 2 video clips.")));
    // Both clips get exactly one binding, including the one whose recording starts 30 s into the
    // track.
    for (const auto& clip : *project.timeline()->videoClips) {
        EXPECT_EQ(clip->externalTelemetryBindings->size(), 1u) << clip->clipId;
    }
}

TEST_F(TimelineImports, DropsWithNothingUsableDoNothing) {
    // Only a remote URL: refused at the drag already; an empty list imports nothing.
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls({QUrl(QStringLiteral("https://example.com/remote.mp4"))});
    // Built by hand and not with dragOver, because the test needs the event itself afterwards to
    // read whether it was accepted.
    QDragEnterEvent enter(pointAt(1000, 40), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(panel->state().fileDropHover());
    awaitFuture(panel->state().importDroppedFiles(layout(), {"", ""}, 40.0, 0, 0));
    EXPECT_TRUE(videoCalls.empty());
    // Refusal is silent: the user gets no message for a drag that was never taken.
    EXPECT_EQ(notices->count(), 0);
}

}  // namespace
}  // namespace orvelle

namespace orvelle {
namespace {

using namespace testing;

// The file dialog that opens next: the given file chosen, or cancelled for an empty path.
void answerNextFileDialog(QWidget* parent, QString* filterSeen, const QString& path) {
    // The function captures the pointer that holds it, which keeps it alive between timer shots
    // after this call has returned. Setting it to null once a dialog is answered breaks that
    // cycle.
    auto check = std::make_shared<std::function<void(int)>>();
    *check = [parent, filterSeen, path, check](int triesLeft) {
        auto* dialog = parent->findChild<QFileDialog*>(QStringLiteral("timelineImportDialog"));
        // A dialog that exists but is not yet visible counts as a miss too, so it is never
        // answered before it is open.
        if (!dialog || !dialog->isVisible()) {
            if (triesLeft > 0) QTimer::singleShot(10, [check, triesLeft] { (*check)(triesLeft - 1); });
            return;
        }
        *filterSeen = dialog->nameFilters().join(QLatin1Char(';'));
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(path);
            // QFileDialog makes accept() protected while QDialog has it public, hence the cast.
            // The call is virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        }
        *check = nullptr;
    };
    QTimer::singleShot(0, [check] { (*check)(300); });
}

// Stands in for the network: every id yields the same local tone at once, except "broken", whose
// future carries an exception.
class AiDownloads : public AiAudioMediaDownloader {
public:
    QFuture<std::string> downloadMedia(const AiAudioItem& item) override {
        if (item.mediaId == "broken") {
            // The panel shows this message without its "Exception: " prefix, as
            // AnAiTrackDroppedBeforeTheStartLandsAtZero expects.
            return QtFuture::makeExceptionalFuture<std::string>(
                std::make_exception_ptr(std::runtime_error("Exception: the download stopped")));
        }
        return QtFuture::makeReadyFuture(mediaFixture(QStringLiteral("tone_440.wav")).toStdString());
    }
};

TEST_F(TimelineImports, TheToolbarDialogsOfferTheirTypesAndReportWhatFailed) {
    QString filter;
    answerNextFileDialog(panel.get(), &filter, QString());
    awaitFuture(panel->state().importAudioFromDialog());
    EXPECT_EQ(filter, QStringLiteral("audio (*.wav *.aiff *.aif *.flac *.mp3 *.aac *.m4a *.mp4 *.mov *.ogg *.oga "
                                     "*.opus *.webm)"));
    // Cancelling adds nothing; the held clip is still alone.
    EXPECT_EQ(project.timeline()->audioClips->size(), 1u);

    // Without the workspace's audio hook the project imports it at the playhead.
    project.setPlayheadMs(2500);
    answerNextFileDialog(panel.get(), &filter, mediaFixture(QStringLiteral("tone_440.wav")));
    awaitFuture(panel->state().importAudioFromDialog());
    ASSERT_EQ(project.timeline()->audioClips->size(), 2u);
    // Compared exactly, since the playhead time reaches the clip without a trip through pixels.
    EXPECT_DOUBLE_EQ(project.timeline()->audioClips->back()->timelineStartMs, 2500);

    // A GPX file with one point makes no track.
    QFile one(folder.file(QStringLiteral("one.gpx")));
    ASSERT_TRUE(one.open(QIODevice::WriteOnly));
    one.write(
        R"(<gpx><trk><trkseg><trkpt lat="1" lon="2"><time>2024-05-01T10:00:00Z</time></trkpt></trkseg></trk></gpx>)");
    // Closed before the import so that the written bytes are on disk when the file is read.
    one.close();
    answerNextFileDialog(panel.get(), &filter, folder.file(QStringLiteral("one.gpx")));
    awaitFuture(panel->state().importGpsFromDialog());
    EXPECT_EQ(filter, QStringLiteral("GPS (*.gpx)"));
    EXPECT_TRUE(project.gpsAssets()->empty());
    // The only notice of the whole test: neither the cancelled dialog nor the successful audio
    // import said anything.
    EXPECT_EQ(noticesSeen(), QStringList{QStringLiteral("Could not import GPS data from that GPX file.")});
}

TEST_F(TimelineImports, AnAiTrackDroppedBeforeTheStartLandsAtZero) {
    // Without a downloader no AI audio is taken.
    awaitFuture(panel->state().dropAiAudio({.mediaId = "m1", .title = "Ride"}, -500));
    EXPECT_EQ(project.timeline()->audioClips->size(), 1u);

    AiDownloads downloads;
    panel->state().setAiAudioDownloader(&downloads);
    awaitFuture(panel->state().dropAiAudio({.mediaId = "m1", .title = "Ride", .prompt = "calm"}, -500));
    ASSERT_EQ(project.timeline()->audioClips->size(), 2u);
    const AudioClip::Ptr added = project.timeline()->audioClips->back();
    // The start of -500 ms is raised to 0, as a clip cannot begin before the timeline does.
    EXPECT_DOUBLE_EQ(added->timelineStartMs, 0);
    EXPECT_EQ(project.audioAssetById(added->assetId)->kind, AudioAssetKind::generatedAi);
    awaitFuture(panel->state().dropAiAudio({.mediaId = "broken", .title = "Ride"}, 0));
    // Exactly two notices, one for the added track and one for the failed download. The first
    // call, made without a downloader, left none.
    EXPECT_EQ(noticesSeen(),
              (QStringList{QStringLiteral("Added \"Ride\" to the timeline."), QStringLiteral("the download stopped")}));
}

TEST_F(TimelineImports, ALibraryTrackDraggedOntoTheRowsBecomesAClipWhereItLands) {
    AiAudioDragPayload payload;
    payload.media.id = "m2";
    payload.media.title = "Sunrise";
    payload.media.model = "lyria-3-clip-preview";
    const QPoint at = pointAt(12000, 200);
    // Sends the drop even if the enter was refused, which a desktop would not do, so a refused
    // payload has to be turned down at both events. The result is read before the drop and tells
    // whether the enter was accepted.
    const auto dropPayload = [&](const QByteArray& bytes) {
        QMimeData mime;
        mime.setData(QString::fromLatin1(AiAudioDragPayload::mimeType), bytes);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport(), &enter);
        const bool taken = enter.isAccepted();
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport(), &dropped);
        return taken;
    };
    // Nothing fetches AI tracks yet: the drag is refused and nothing is added.
    EXPECT_FALSE(dropPayload(payload.encode()));

    AiDownloads downloads;
    panel->state().setAiAudioDownloader(&downloads);
    // Bytes that are not a track with a safe id are refused as well.
    EXPECT_FALSE(dropPayload(QByteArray(R"({"id":"../../x","title":"Sunrise"})")));
    EXPECT_TRUE(dropPayload(payload.encode()));
    // Reaching two clips, with the single notice below, also shows that the two refused drops
    // added nothing.
    ASSERT_TRUE(waitUntil([&] { return project.timeline()->audioClips->size() == 2u; }));
    const AudioClip::Ptr added = project.timeline()->audioClips->back();
    EXPECT_NEAR(added->timelineStartMs, 12000, 1.0 / 0.04);
    const AudioAsset::Ptr asset = project.audioAssetById(added->assetId);
    EXPECT_EQ(asset->kind, AudioAssetKind::generatedAi);
    // The id and model come back from the asset, so they survived encoding into the drag, decoding
    // and import.
    EXPECT_EQ(asset->aiMediaId, std::optional<std::string>("m2"));
    EXPECT_EQ(asset->aiModel, std::optional<std::string>("lyria-3-clip-preview"));
    EXPECT_EQ(noticesSeen(), QStringList{QStringLiteral("Added \"Sunrise\" to the timeline.")});
}

}  // namespace
}  // namespace orvelle
