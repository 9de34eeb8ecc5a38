// The studio end to end, as a user works it: the program started as `main` starts it and driven
// only through its widgets, one step after another on the same project. After each step the
// window is written to test-output/studio and its key regions are compared with goldens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDrag>
#include <QProcess>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTimeZone>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QLineEdit>
#include <QTest>

#include <cmath>
#include <memory>
#include <sstream>

#include "editors/view/overlay_card_list.h"
#include "editors/view/overlay_library_grid.h"
#include "editors/view/overlay_panel.h"
#include "editors/view/text_clip_settings_editor.h"
#include "editors/view/text_editor_motion_tab.h"
#include "editors/view/text_editor_style_tab.h"
#include "editors/view/text_anim_preview_tile.h"
#include "editors/view/text_panel.h"
#include "editors/view/text_style_controls.h"
#include "theme/view/tile_drag_source.h"
#include "editors/view/text_preset_collection.h"
#include "theme/view/panel_header.h"
#include "export/view/export_right_panel.h"
#include "main/model/shared_model_rows.h"
#include "main/view/orvelle_desktop_app.h"
#include "project/model/gps_asset.h"
#include "project/model/project_library_state.h"
#include "project/view/project_library_dialog.h"
#include "project/view/project_tile.h"
#include "shell/view/icon_rail.h"
#include "shell/view/snackbar_host.h"
#include "shell/view/studio_shell.h"
#include "state/model/overlay_placement.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/studio_program.h"
#include "support/event_loop.h"
#include "support/menu_steps.h"
#include "support/ffmpeg_clip.h"
#include "support/media_probe.h"
#include "support/test_folders.h"
#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"
#include "timeline/model/external_telemetry_binding.h"
#include "timeline/model/timeline.h"
#include "timeline/model/video_clip_order.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/view/cut_point_affordance.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/view/playback_controls_bar.h"
#include "workspace/view/overlay_card_layer.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_overlay_card.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Carries one program and one project through a chain of steps, each starting from what the step
// before left: clips need the project, the dissolve needs two clips, undo needs the title edits
// recorded while placing overlays, and reopening compares with all of it. The steps act through
// widgets and then wait on the project's state, so a passing wait shows that the edit went all the
// way through. Project objects are fetched again by id after an edit, and older pointers serve as
// the state before it.
class StudioEndToEnd : public ::testing::Test {
protected:
    // Set while the fixture is built, so the address is in place before the test body creates the
    // first StudioProgram.
    StudioEndToEnd() { environment.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9")); }

    // Two 1080p30 clips with sound: a moving test pattern with a 440 Hz tone, and a second
    // pattern with 660 Hz.
    void makeClips() {
        // The creation_time tag is the same instant as kRecordingStartEpochMs. It places the clip
        // in time, which the GPS match depends on; change one and the other must follow.
        firstClip = QString::fromStdString(makeFfmpegClip(
            media, "ride_a.mp4",
            {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=2", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
             "yuv420p", "-c:a", "aac", "-shortest", "-metadata", "creation_time=2024-05-01T10:00:00Z"}));
        // This clip gets no creation_time, and importGpsTrack later expects it to stay without a
        // binding.
        secondClip = QString::fromStdString(
            makeFfmpegClip(media, "ride_b.mp4",
                           {"-f", "lavfi", "-i", "smptebars=size=1920x1080:rate=30:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=660:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset",
                            "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}));
        makeGpsTrack();
    }

    // The first clip's GPX companion beside it: five points half a second apart, heading north at
    // about 80 km/h over exactly the two seconds the clip recorded. Only that clip's time matches.
    void makeGpsTrack() {
        // The file's base name is checked later: importGpsTrack expects the imported track to be
        // called "ride_a".
        gpsTrack = media.file(QStringLiteral("ride_a.gpx"));
        QFile file(gpsTrack);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray text = R"(<?xml version="1.0"?><gpx version="1.1" creator="test"><trk><trkseg>)";
        for (int point = 0; point < kTrackPoints; ++point) {
            // Point 2, for example, is written as latitude 45.000200 at 10:00:01.000, the reading
            // importGpsTrack expects one second into the clip. The milliseconds must be in the
            // text: without them points 0 and 1 would both say 10:00:00.
            text += QStringLiteral(R"(<trkpt lat="%1" lon="8.0"><ele>100</ele><time>%2</time></trkpt>)")
                        .arg(kTrackStartLat + point * kTrackStepLat, 0, 'f', 6)
                        .arg(QDateTime::fromMSecsSinceEpoch(kRecordingStartEpochMs + point * 500, QTimeZone::utc())
                                 .toString(Qt::ISODateWithMs))
                        .toUtf8();
        }
        text += "</trkseg></trk></gpx>";
        // A short write fails here, not later as a puzzling import error. The file is closed when
        // `file` goes out of scope, so the track is complete on disk before anything opens it.
        ASSERT_EQ(file.write(text), text.size());
    }

    // What the platform's drag does at a release over `target`: enter, move, drop.
    static void deliverDrop(QWidget* target, QPoint at, QMimeData* data) {
        // `sendEvent` returns only after the target has handled the event, so the three arrive
        // strictly in order and nothing still needs `data` when the function ends.
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // The events only point at the data, so this function owns it: callers pass a heap object
        // and must not touch or delete it afterwards.
        delete data;
    }

    // Waits until the picture shows a frame of the timeline (no longer preparing).
    bool pictureShowsTheTimeline() {
        const bool shown = waitUntil(
            [&] {
                // The surface is asked again on each poll, because its kind changes while the
                // preview is being prepared.
                const PreviewSurfaceKind kind = program->workspace().preview()->surface().kind;
                return kind == PreviewSurfaceKind::compositionTexture ||
                       kind == PreviewSurfaceKind::nativeFlatTexture || kind == PreviewSurfaceKind::video;
            },
            30000);
        // The failure is recorded without ending the step, and names the kind the picture was left
        // on. The caller still gets false and decides for itself.
        if (!shown) {
            ADD_FAILURE() << "the picture stayed on surface kind "
                          << static_cast<int>(program->workspace().preview()->surface().kind);
        }
        return shown;
    }

    // How much of the picture in the window is colour (see colouredShare).
    double colouredShareOfPicture() {
        // `pictureRect` is in the preview's own coordinates while the screenshot covers the
        // window, so the preview's corner is added. A picture 10 px inside a preview that starts
        // at x 300 is read from x 310.
        const QImage shot = program->screenshot();
        PreviewArea* preview = program->workspace().preview();
        return colouredShare(shot, preview->pictureRect().toRect().translated(program->regionOf(preview).topLeft()));
    }

    // Searches the timeline as it is now and gives null when no overlay has the id. Callers keep
    // the id and ask again after each edit; a pointer from an earlier call is the overlay as it
    // was then.
    OverlayClip::Ptr overlayClip(const std::string& clipId) {
        for (const OverlayClip::Ptr& clip : *program->project().timeline()->overlayClips) {
            if (clip->clipId == clipId) return clip;
        }
        return nullptr;
    }

    // Asked from the current shell each time, because closeAndReopen replaces the whole program.
    // It may be null, which snackbarShows allows for.
    SnackbarHost* snackbar() { return program->shell().snackbar(); }

    // Waits for this exact text on a visible snackbar, so a message left from an earlier action
    // does not count.
    bool snackbarShows(const QString& text) {
        return waitUntil([&] { return snackbar() && snackbar()->isVisible() && snackbar()->text() == text; });
    }

    // 1. An empty library; File > New Project, then the project is named.
    void createProject() {
        // The list is refreshed and awaited before it is checked; otherwise an empty list could
        // just mean that nothing had been read yet.
        auto* library = program->app().models().find<ProjectLibraryState>();
        ASSERT_TRUE(library);
        QFuture<void> listed = library->refreshProjects();
        ASSERT_TRUE(waitUntil([&] { return listed.isFinished(); }));
        EXPECT_TRUE(library->projects().empty());

        chooseFileMenuEntry(program->shell(), QStringLiteral("New Project"));
        EXPECT_TRUE(snackbarShows(QStringLiteral("New project created.")));

        chooseFileMenuEntry(program->shell(), QStringLiteral("Rename Project..."));
        QDialog* rename = waitForDialog("renameProjectDialog");
        ASSERT_TRUE(rename) << "File > Rename Project... opened no dialog";
        auto* field = rename->findChild<QLineEdit*>(QStringLiteral("projectNameField"));
        ASSERT_TRUE(field);
        // Ctrl+A selects the name the project was created with, so the typing replaces it and is
        // not added to it. Return then confirms the dialog.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QStringLiteral("Coast ride"));
        QTest::keyClick(field, Qt::Key_Return);
        // The name is read from the project and not from the field, so this proves that the
        // dialog's answer was applied. The same name is compared again after reopening, through
        // projectSummary.
        ASSERT_TRUE(waitUntil([&] { return program->project().name() == "Coast ride"; }));

        EXPECT_TRUE(
            stepLooksAsBefore(program->screenshot(), QStringLiteral("1_new_project"),
                              {{"rail", program->regionOf(program->shell().iconRail())},
                               {"header", program->regionOf(program->workspace().headerCard())},
                               {"empty_picture", program->regionOf(program->workspace().preview()->surfaceWidget())}}));
    }

    // 2. "Open Video" on the empty picture for the first clip, the file chooser answered; the
    // second dropped on the picture.
    void importClips() {
        // With no clip on the timeline the surface widget is the empty picture, and a click at its
        // middle asks for a video.
        QWidget* empty = program->workspace().preview()->surfaceWidget();
        ASSERT_TRUE(empty) << "the empty picture offers no Open Video";
        QTest::mouseClick(empty, Qt::LeftButton, {}, empty->rect().center());
        auto* chooser = qobject_cast<QFileDialog*>(waitForDialog("openVideoDialog"));
        ASSERT_TRUE(chooser) << "Open Video showed no file chooser";
        chooser->setDirectory(media.path());
        chooser->selectFile(firstClip);
        ASSERT_TRUE(clickButtonWithText(chooser, QStringLiteral("Open Video")));
        // The first clip must be on the timeline before the second is dropped, or the order
        // checked below would depend on which import finished first.
        ASSERT_TRUE(waitUntil([&] { return program->project().timeline()->videoClips->size() == 1; }, 30000))
            << "the chosen clip never reached the timeline";

        // The drop point is taken from the picture's rectangle, so it is read only after the
        // preview has finished preparing.
        ASSERT_TRUE(waitUntil([&] { return !program->workspace().state().preparingPreview(); }, 30000));

        // The second file comes from the desktop: the platform's drag delivers it to the picture.
        PreviewArea* preview = program->workspace().preview();
        // Handed over to deliverDrop, which deletes it.
        auto* files = new QMimeData();
        files->setUrls({QUrl::fromLocalFile(secondClip)});
        deliverDrop(preview, preview->pictureRect().center().toPoint(), files);
        ASSERT_TRUE(waitUntil([&] { return program->project().timeline()->videoClips->size() == 2; }, 30000))
            << "the dropped clip never reached the timeline";
        ASSERT_TRUE(waitUntil([&] { return !program->workspace().state().preparingPreview(); }, 30000));
        // The clips are put in order for the checks by index below. The vector is copied out of
        // the returned pointer, so it stays valid as a picture of this moment while the timeline
        // changes.
        const std::vector<VideoClip::Ptr> clips = *sortedVideoClips(program->project().timeline()->videoClips);
        ASSERT_EQ(clips.size(), 2u);
        // With the first clip at 0 and 2000 ms long, the second must start at exactly 2000:
        // neither a gap nor an overlap.
        EXPECT_DOUBLE_EQ(clips[1]->timelineStartMs, clips[0]->timelineStartMs + clips[0]->durationMs())
            << "the second clip follows the first";

        // The track is imported when both clips are present, so the offer has to pick one of two.
        // With a single clip, a match by time could not be told from a match with whatever is
        // there.
        ASSERT_NO_FATAL_FAILURE(importGpsTrack());
        // The clip's new telemetry has the picture prepared again.
        ASSERT_TRUE(waitUntil([&] { return !program->workspace().state().preparingPreview(); }, 30000));

        EXPECT_TRUE(stepLooksAsBefore(program->screenshot(), QStringLiteral("2_imported"),
                                      {{"header", program->regionOf(program->workspace().headerCard())},
                                       {"toolbar", program->regionOf(program->timeline().toolbar())}}));
    }

    // The first clip's track through the timeline's "Import GPS": the chooser answered, then the
    // match the import offers combined with the clip.
    void importGpsTrack() {
        QTest::mouseClick(program->timeline().toolbar()->button(QStringLiteral("Import GPS")), Qt::LeftButton);
        auto* chooser = qobject_cast<QFileDialog*>(waitForDialog("timelineImportDialog"));
        ASSERT_TRUE(chooser) << "Import GPS showed no file chooser";
        chooser->setDirectory(media.path());
        chooser->selectFile(gpsTrack);
        ASSERT_NO_FATAL_FAILURE(acceptChooser(chooser));
        // The offer can appear only after the track has been read and compared with the clips,
        // hence the longer limit.
        QDialog* offer = waitForDialog("gpsMatchFoundDialog", 30000);
        ASSERT_TRUE(offer) << "importing a track that covers the first clip offered no match; tracks "
                           << program->project().gpsAssets()->size();
        // The question is looked for among all the dialog's labels by its full text. The "1" in it
        // is part of the check: had the second clip matched too, the count would differ.
        bool asked = false;
        for (const QLabel* label : offer->findChildren<QLabel*>()) {
            asked = asked || label->text() == QLatin1String("Use this GPS file for 1 matching video clip?");
        }
        EXPECT_TRUE(asked) << "the offer does not ask about the one clip the track covers";
        ASSERT_TRUE(clickButtonWithText(offer, QStringLiteral("Combine")));
        EXPECT_TRUE(snackbarShows(QStringLiteral("GPS combined with 1 video clip.")));

        const std::vector<VideoClip::Ptr> clips = *sortedVideoClips(program->project().timeline()->videoClips);
        // Combining gives the project a new version of the clip, so the clip is fetched again by
        // id on each poll. The object in `clips` is the one from before.
        ASSERT_TRUE(waitUntil([&] {
            const VideoClip::Ptr first = program->project().videoClipById(clips[0]->clipId);
            return first && !first->externalTelemetryBindings->empty();
        })) << "combining bound no track to the first clip";
        ASSERT_EQ(program->project().gpsAssets()->size(), 1u);
        const GpsAsset::Ptr track = program->project().gpsAssets()->front();
        EXPECT_EQ(track->displayName, std::optional<std::string>("ride_a"));
        // All five written points must survive the import.
        EXPECT_EQ(track->sampleCount, kTrackPoints);
        const VideoClip::Ptr first = program->project().videoClipById(clips[0]->clipId);
        ASSERT_EQ(first->externalTelemetryBindings->size(), 1u);
        const ExternalTelemetryBinding::Ptr binding = first->externalTelemetryBindings->front();
        EXPECT_EQ(binding->gpsAssetId, track->assetId);
        EXPECT_EQ(first->preferredTelemetryBindingId, std::optional<std::string>(binding->bindingId));
        // The binding spans the clip's source from 0 to (5 - 1) * 500 = 2000 ms, the whole
        // recorded length.
        EXPECT_DOUBLE_EQ(binding->videoSourceInMs, 0);
        EXPECT_DOUBLE_EQ(binding->videoSourceOutMs, kTrackLengthMs);
        EXPECT_TRUE(program->project().videoClipById(clips[1]->clipId)->externalTelemetryBindings->empty());
        // The whole track went to the clip: nothing is left waiting on the GPS row.
        EXPECT_TRUE(program->project().timeline()->gpsStagingClips->empty());
        // One second in is point 2 of the track: 45 + 2 * 0.0001 = 45.000200. Each step is about
        // 11.1 m in half a second, or 22.2 m/s, which rounds to 80 km/h.
        EXPECT_EQ(gpsReadingAt(clips[0]->timelineStartMs + 1000), "45.000200 80")
            << "the first clip's overlays do not read the track";
        // Read 500 ms into the second clip, well away from the first, where any reading would have
        // to come from a binding of its own.
        EXPECT_EQ(gpsReadingAt(clips[1]->timelineStartMs + 500), "none") << "the second clip took the track";
    }

    // What the overlays read from an imported track at a timeline time: the latitude and the
    // speed in km/h, or "none".
    std::string gpsReadingAt(double timelineMs) {
        // A snapshot may exist without a position, so a missing latitude counts as "none" too. The
        // speed is rounded to whole km/h, since it is computed from positions: 80.06 reads as 80.
        const auto snapshot = program->project().telemetrySnapshotAtTimelineMs(TelemetryDataMode::original, timelineMs);
        if (!snapshot || !snapshot->latitudeDeg) return "none";
        return QStringLiteral("%1 %2")
            .arg(*snapshot->latitudeDeg, 0, 'f', 6)
            .arg(std::lround(snapshot->speedKmh))
            .toStdString();
    }

    // Presses the chooser's accept button ("Open", "Choose") with the mouse.
    static void acceptChooser(QFileDialog* chooser) {
        // The button is found by its role because its label changes with the chooser. The
        // assertions here end only this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        auto* buttons = chooser->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        QPushButton* accept = nullptr;
        for (QAbstractButton* button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                accept = qobject_cast<QPushButton*>(button);
        }
        ASSERT_TRUE(accept);
        QTest::mouseClick(accept, Qt::LeftButton);
    }

    // 3. A cross dissolve from the plus at the cut between the clips; the second clip's end
    // dragged one second in.
    void dissolveAndTrim() {
        TimelineTrackView* view = program->timeline().trackView();
        // The list is emptied on every poll, or the same plus would be counted again each time.
        // Hidden ones are skipped, and two adjoining clips have one cut, so exactly one must
        // remain.
        std::vector<CutPointAffordance*> pluses;
        ASSERT_TRUE(waitUntil([&] {
            pluses.clear();
            for (auto* plus : view->findChildren<CutPointAffordance*>()) {
                if (plus->isVisible()) pluses.push_back(plus);
            }
            return pluses.size() == 1;
        })) << "no plus at the cut between the two clips";
        // The kind menu runs its own loop: the choice is made from inside it, as a user would.
        bool chose = false;
        bool shown = false;
        // The handler has to be in place before the click on the plus, because that click does not
        // return until the menu has closed. `shown` and `chose` are kept apart so a missing menu
        // and a missing entry fail with different messages.
        whenMenuShows([&](QMenu& menu) {
            shown = true;
            for (QAction* action : menu.actions()) {
                if (action->text() == QLatin1String("Cross dissolve")) {
                    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
                    chose = true;
                }
            }
            // When the entry is missing the menu is closed by hand, so the click returns and the
            // assertion on `chose` reports it; otherwise the menu's loop would hold the test.
            if (!chose) menu.close();
        });
        QTest::mouseClick(pluses.front(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return shown; })) << "the plus opened no menu";
        ASSERT_TRUE(chose) << "the plus opened no transition menu with a cross dissolve";
        ASSERT_TRUE(waitUntil([&] { return program->project().timeline()->transitions->size() == 1; }));
        EXPECT_EQ(program->project().timeline()->transitions->front()->kind, TimelineTransitionKind::crossDissolve);

        const std::vector<VideoClip::Ptr> clips = *sortedVideoClips(program->project().timeline()->videoClips);
        const std::string secondId = clips[1]->clipId;
        // The old end is copied as a number before the drag, to measure the trim against.
        const double endBefore = clips[1]->sourceOutMs;
        const QRect box = view->hitRegion(QStringLiteral("video-clip-") + QString::fromStdString(secondId));
        ASSERT_FALSE(box.isEmpty());
        // The distance comes from the current zoom: at 0.1 px per ms one second is 100 px.
        const int oneSecondPx = static_cast<int>(std::lround(view->layout().pxPerMs() * 1000.0));
        // Three pixels inside the right edge, so the press takes the clip's end and not its body,
        // which would move the clip.
        const QPoint grab(box.right() - 3, box.center().y());
        QWidget* surface = view->viewport();
        QTest::mousePress(surface, Qt::LeftButton, {}, grab);
        // Moves in quarters, 25, 50, 75 and 100 px for a 100 px second. Multiplying before
        // dividing makes the last move land on the full distance even when it is not a multiple of
        // four.
        for (int step = 1; step <= 4; ++step) {
            QTest::mouseMove(surface, grab - QPoint(oneSecondPx * step / 4, 0));
        }
        QTest::mouseRelease(surface, Qt::LeftButton, {}, grab - QPoint(oneSecondPx, 0));
        // The tolerance covers the rounding to whole pixels: an end at 2000 ms may come out
        // anywhere between 900 and 1100.
        ASSERT_TRUE(waitUntil([&] {
            const auto trimmed = program->project().videoClipById(secondId);
            return trimmed && std::abs(trimmed->sourceOutMs - (endBefore - 1000.0)) < 100.0;
        })) << "dragging the clip's end did not trim it";

        EXPECT_TRUE(pictureShowsTheTimeline());
        // The surface kind says only what sort of surface is shown; the share of colour shows that
        // a frame has really been drawn on it.
        EXPECT_TRUE(waitUntil([&] { return colouredShareOfPicture() > 0.3; }, 15000))
            << "the edited timeline's picture shows no frame: " << colouredShareOfPicture();
        EXPECT_TRUE(stepLooksAsBefore(program->screenshot(), QStringLiteral("3_dissolve_trim"),
                                      {{"toolbar", program->regionOf(program->timeline().toolbar())}}));
    }

    // Opens a left pane from the icon rail by its label.
    void openRailPane(const QString& label) {
        // Stays null when no entry has the label, which the assertion below then reports by name.
        RailEntry* entry = nullptr;
        for (RailEntry* candidate : program->shell().iconRail()->entries()) {
            if (candidate->text() == label) entry = candidate;
        }
        ASSERT_TRUE(entry) << label.toStdString();
        QTest::mouseClick(entry, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return program->shell().leftPane() && program->shell().leftPane()->isVisible(); }))
            << label.toStdString() << " opened no pane";
    }

    // A press and a move past the drag distance on `tile`; the platform's drag is played by
    // delivering the drag's data where it is released. The offscreen platform has none to drive:
    // its QDrag::exec returns Qt::IgnoreAction at once, with no loop of its own and no drag event
    // sent anywhere, so no event played inside it can carry a drop. The desktop run drags the same
    // tiles through the X server with the button held.
    template <typename Tile, typename SetRunner>
    void dragTileTo(Tile* tile, SetRunner setRunner, QWidget* target, QPoint at) {
        // Set from inside the runner, so a gesture that never became a drag is told apart from a
        // drop that placed nothing.
        bool ran = false;
        setRunner([&](QDrag& drag) {
            ran = true;
            // The drag keeps its own mime data, while deliverDrop deletes what it is given. The
            // formats are therefore copied into a new object; passing the original on would delete
            // it twice.
            auto* copy = new QMimeData();
            for (const QString& format : drag.mimeData()->formats()) {
                copy->setData(format, drag.mimeData()->data(format));
            }
            deliverDrop(target, at, copy);
        });
        const QPoint from = tile->rect().center();
        QTest::mousePress(tile, Qt::LeftButton, {}, from);
        // The 40 px in each direction only have to start the drag. Where the drop lands is decided
        // by `target` and `at`, not by this movement.
        QTest::mouseMove(tile, from + QPoint(40, 40));
        QTest::mouseRelease(tile, Qt::LeftButton, {}, from + QPoint(40, 40));
        EXPECT_TRUE(ran) << "the tile started no drag";
        drainEvents();
    }

    // 4. Three gauges and a text overlay dragged from the panes onto the picture; one gauge moved
    // and resized there; the title typed in the text editor with a style preset and an entrance.
    void placeOverlays() {
        PreviewArea* preview = program->workspace().preview();
        ASSERT_NO_FATAL_FAILURE(openRailPane(QStringLiteral("Gauges")));
        auto* gauges = qobject_cast<OverlayPanel*>(program->shell().leftPane());
        ASSERT_TRUE(gauges) << "the Gauges entry did not open the gauges pane";
        // The pane narrowed the picture: its place is read after it opened.
        drainEvents();
        // Turns fractions of the picture into a point in the preview: 0.5 across a picture that
        // starts at 100 and is 800 wide gives 500. The rectangle is read on every call, since
        // panels opening beside the picture change it.
        const auto pictureAt = [preview](double x, double y) {
            const QRectF picture = preview->pictureRect();
            return QPointF(picture.left() + x * picture.width(), picture.top() + y * picture.height()).toPoint();
        };
        // Airspeed, attitude and altimeter draw without telemetry; the map (first) would not.
        const QPointF places[] = {{0.15, 0.3}, {0.45, 0.3}, {0.75, 0.3}};
        // `index + 1` steps over the map at tile 0 and takes tiles 1, 2 and 3, which is why at
        // least four are required.
        for (int index = 0; index < 3; ++index) {
            ASSERT_GE(gauges->cardList()->library()->tiles().size(), 4u);
            OverlayLibraryTile* tile = gauges->cardList()->library()->tiles().at(index + 1);
            dragTileTo(
                tile, [tile](auto runner) { tile->setDragRunner(runner); }, preview,
                pictureAt(places[index].x(), places[index].y()));
            // Each gauge has to reach the project before the next is dragged, so a failure names
            // the gauge that was lost.
            ASSERT_TRUE(waitUntil([&] {
                return program->project().timeline()->overlayClips->size() == static_cast<std::size_t>(index + 1);
            })) << "dropping gauge "
                << index + 1 << " on the picture placed nothing";
        }

        // The last gauge is moved down and made larger from its bottom-right handle.
        ASSERT_TRUE(waitUntil([&] { return preview->overlayLayer()->cards().size() == 3; }));
        // The last card is the one worked on. Its id is copied below, because the project is later
        // asked by id for the overlay's new place and size.
        VideoOverlayCard* card = preview->overlayLayer()->cards().back();
        ASSERT_TRUE(card->inputs().card.clipId);
        const std::string movedId = *card->inputs().card.clipId;
        const double topBefore = overlayClip(movedId)->offset.dy;
        // The pointer moves on the screen while the card follows it: each point is placed in the
        // card's coordinates of the moment.
        const QPoint grab = card->mapToGlobal(card->cardRect().center());
        QTest::mousePress(card, Qt::LeftButton, {}, card->mapFromGlobal(grab));
        // Five moves of 10 px, 50 px down in all, each mapped from the screen again because the
        // card has moved since the last one.
        for (int step = 1; step <= 5; ++step) {
            QTest::mouseMove(card, card->mapFromGlobal(grab + QPoint(0, 10 * step)));
        }
        QTest::mouseRelease(card, Qt::LeftButton, {}, card->mapFromGlobal(grab + QPoint(0, 50)));
        ASSERT_TRUE(waitUntil([&] {
            const OverlayClip::Ptr moved = overlayClip(movedId);
            // Offsets are fractions of the picture's height. On a picture 600 px high the 50 px
            // come to about 0.083, clearly over the 0.03 that counts as moved.
            return moved && moved->offset.dy > topBefore + 0.03;
        })) << "moving the gauge on the picture did not reach the project";
        // The pointer is put back over the card before its handles are looked for, as only visible
        // ones are accepted.
        QTest::mouseMove(card, card->cardRect().center());
        ResizeAnchorHandle* corner = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The handle is recognised by its place: it must lie both right of and below the
            // card's centre, which the other three corners do not.
            for (auto* handle : card->findChildren<ResizeAnchorHandle*>()) {
                if (handle->isVisible() && handle->geometry().center().x() > card->cardRect().center().x() &&
                    handle->geometry().center().y() > card->cardRect().center().y()) {
                    corner = handle;
                }
            }
            return corner != nullptr;
        })) << "the gauge shows no bottom-right handle";
        // Like the offset, the width is a fraction, here of the picture's width. The drag below
        // goes 30 px outward, which is over 0.01 on any picture narrower than 3000 px.
        const double widthBefore = overlayClip(movedId)->size.w;
        // Kept in screen coordinates, because the handle travels with the corner while the card
        // grows.
        const QPoint handleAt = corner->mapToGlobal(corner->rect().center());
        QTest::mousePress(corner, Qt::LeftButton, {}, corner->mapFromGlobal(handleAt));
        for (int step = 1; step <= 5; ++step) {
            QTest::mouseMove(corner, corner->mapFromGlobal(handleAt + QPoint(6 * step, 6 * step)));
        }
        QTest::mouseRelease(corner, Qt::LeftButton, {}, corner->mapFromGlobal(handleAt + QPoint(30, 30)));
        ASSERT_TRUE(waitUntil([&] {
            const OverlayClip::Ptr resized = overlayClip(movedId);
            return resized && resized->size.w > widthBefore + 0.01;
        })) << "resizing the gauge on the picture did not reach the project";
        EXPECT_TRUE(stepLooksAsBefore(program->screenshot(), QStringLiteral("4_gauges"),
                                      {{"gauges_pane", program->regionOf(program->shell().leftPane())},
                                       {"settings", program->regionOf(program->shell().rightPanel())}}));

        // A text overlay from the Text pane, then its title, style preset and entrance.
        ASSERT_NO_FATAL_FAILURE(openRailPane(QStringLiteral("Text")));
        auto* textPane = qobject_cast<TextPanel*>(program->shell().leftPane());
        ASSERT_TRUE(textPane) << "the Text entry did not open the text pane";
        ASSERT_TRUE(textPane->presets() && !textPane->presets()->tiles().empty());
        TextCreationPresetTile* textTile = textPane->presets()->tiles().front();
        // This tile keeps its runner in a drag source, while a gauge tile takes it directly. That
        // is why dragTileTo is given a callable that installs the runner.
        dragTileTo(
            textTile, [textTile](auto runner) { textTile->dragSource().setDragRunner(runner); }, preview,
            pictureAt(0.5, 0.15));
        std::string textId;
        ASSERT_TRUE(waitUntil([&] {
            // The new overlay is recognised by having text data, which the gauges lack.
            for (const auto& clip : *program->project().timeline()->overlayClips) {
                if (clip->text) textId = clip->clipId;
            }
            return !textId.empty();
        })) << "dropping the text preset on the picture placed no text overlay";
        TextClipSettingsEditor* editor = nullptr;
        // The editor must be visible and already bound to the new overlay; otherwise the typing
        // below could go to an editor showing something else.
        ASSERT_TRUE(waitUntil([&] {
            editor = program->app().findChild<TextClipSettingsEditor*>();
            return editor && editor->isVisible() && editor->clipId() == textId;
        })) << "the new text overlay opened no text editor";
        // The title as dropped, then after each of the three edits that step 5 undoes and redoes.
        titleAfterEdits.clear();
        // The index in this list is the number of edits made: 0 as dropped, 1 after typing, 2
        // after the style preset, 3 after the entrance. scrubPlayUndoRedo counts on that order.
        // Keeping pointers works because an edit gives the overlay new text data and leaves the
        // old as it was.
        titleAfterEdits.push_back(overlayClip(textId)->text);
        QPlainTextEdit* content = editor->contentField();
        QTest::mouseClick(content->viewport(), Qt::LeftButton, {}, content->viewport()->rect().center());
        // Selects the preset's own words, so the typed title replaces them.
        QTest::keyClick(content, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(content, QStringLiteral("Coast ride"));
        // Waits for the complete title. Recording it after only some letters had arrived would
        // leave entry 1 with a half-typed text that no single undo or redo returns to.
        ASSERT_TRUE(waitUntil([&] {
            const OverlayClip::Ptr clip = overlayClip(textId);
            return clip && clip->text && clip->text->content() == "Coast ride";
        })) << "the typed title never reached the project";
        titleAfterEdits.push_back(overlayClip(textId)->text);

        ASSERT_TRUE(clickButtonWithText(editor, QStringLiteral("Style")));
        ASSERT_TRUE(waitUntil([&] { return editor->styleTab()->isVisible(); }));
        ASSERT_GE(editor->styleTab()->presetTiles().size(), 2u);
        // The id before the click is kept because the wait below only asks for a change. Tile 1
        // therefore has to be a different preset from the one the title was dropped with.
        const auto presetBefore = overlayClip(textId)->text->presetId();
        QTest::mouseClick(editor->styleTab()->presetTiles()[1], Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return overlayClip(textId)->text->presetId() != presetBefore; }))
            << "choosing a style preset changed nothing";
        titleAfterEdits.push_back(overlayClip(textId)->text);

        ASSERT_TRUE(clickButtonWithText(editor, QStringLiteral("Motion")));
        ASSERT_TRUE(waitUntil([&] { return editor->motionTab()->isVisible(); }));
        ASSERT_GE(editor->motionTab()->slotPage(AnimSlot::animIn)->tiles().size(), 2u);
        // The old animations are compared by value below, so a fresh object with the same content
        // does not pass as a change.
        const TextOverlayAnimations::Ptr animationsBefore = overlayClip(textId)->text->animations();
        TextAnimPreviewTile* entrance = nullptr;
        // Any entrance not yet selected will do, since choosing the selected one again would
        // change nothing. With several, the loop ends on the last.
        for (TextAnimPreviewTile* tile : editor->motionTab()->slotPage(AnimSlot::animIn)->tiles()) {
            if (!tile->isSelected()) entrance = tile;
        }
        ASSERT_TRUE(entrance);
        QTest::mouseClick(entrance, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !(*overlayClip(textId)->text->animations() == *animationsBefore); }))
            << "choosing an entrance changed nothing";
        titleAfterEdits.push_back(overlayClip(textId)->text);

        EXPECT_TRUE(stepLooksAsBefore(program->screenshot(), QStringLiteral("4_title"),
                                      {{"text_editor", program->regionOf(editor)}}));
    }

    // 5. The playhead scrubbed along the ruler, a second of playback, then the last three edits
    // undone and redone from the toolbar.
    void scrubPlayUndoRedo() {
        TimelineTrackView* view = program->timeline().trackView();
        const QRect ruler = view->hitRegion(QStringLiteral("timeline-ruler"));
        ASSERT_FALSE(ruler.isEmpty());
        // Uses the layout's present scale and the middle of the ruler. The x is rounded to a whole
        // pixel, so a seek lands near the time asked for, and the checks allow 60 ms.
        const auto rulerAtMs = [&](double ms) {
            return QPoint(static_cast<int>(std::lround(view->layout().xForMs(ms))), ruler.center().y());
        };
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, rulerAtMs(500));
        // Moves to 750, 1000 and so on up to 2000 ms, so the playhead is dragged along and does
        // not jump to the end in one go.
        for (double ms = 750; ms <= 2000; ms += 250) {
            QTest::mouseMove(view->viewport(), rulerAtMs(ms));
        }
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, rulerAtMs(2000));
        ASSERT_TRUE(waitUntil([&] { return std::abs(program->project().playheadMs() - 2000) < 60; }))
            << "scrubbing left the playhead at " << program->project().playheadMs();
        EXPECT_TRUE(pictureShowsTheTimeline());
        // The clock and the slider under the picture follow the timeline, like the seeks they make.
        PlaybackControlsBar* controls = program->workspace().preview()->controlsBar();
        EXPECT_TRUE(waitUntil([&] { return controls->positionLabel()->text() == QLatin1String("00:02"); }))
            << "the clock reads " << controls->positionLabel()->text().toStdString() << " at the playhead's 2 s";
        // The slider counts in milliseconds, so it can be held to the same 60 ms as the playhead.
        EXPECT_NEAR(controls->seekSlider()->value(), 2000, 60);

        QTest::mouseClick(controls->playButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return program->workspace().state().isPlaying(); })) << "Play did not play";
        // A second of playback, longer where a small, busy machine shows the frames late: Pause
        // comes once the playhead has gone on at least 300 ms and a second has passed.
        QElapsedTimer playing;
        playing.start();
        // The playhead starts within 60 ms of 2000, so passing 2300 needs real playback. The
        // result is kept and checked only after Pause, so playback is stopped even when it did not
        // advance.
        const bool advanced =
            waitUntil([&] { return playing.elapsed() >= 1000 && program->project().playheadMs() > 2300; }, 15000);
        QTest::mouseClick(controls->playButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !program->workspace().state().isPlaying(); })) << "Pause did not pause";
        EXPECT_TRUE(advanced) << "playing left the playhead at " << program->project().playheadMs();

        // The last three edits: the entrance, the style preset and the title's text. Each Undo
        // takes back exactly one of them, newest first, and each Redo brings one back; the gauges'
        // places, edited before, stay as they are.
        const std::string textId = titleClipId();
        // The title as dropped and its three edits. A different count means that the indexes used
        // below do not match the undo history.
        ASSERT_EQ(titleAfterEdits.size(), 4u);
        // True when the title equals, by value, what it was after that many edits.
        const auto titleIs = [&](std::size_t edits) {
            const OverlayClip::Ptr clip = overlayClip(textId);
            return clip && clip->text && *clip->text == *titleAfterEdits[edits];
        };
        // Taken before the first Undo, to show later that no overlay's place or size changed on
        // the way back and forth.
        const std::string gaugesBefore = overlayPlaces();
        TimelineToolbar* toolbar = program->timeline().toolbar();
        // Undo 1 must give state 2 (entrance gone), Undo 2 state 1 (preset gone too) and Undo 3
        // state 0 (the title as dropped). Each is awaited before the next click, so an Undo that
        // takes back two edits, or half of one, is caught at once.
        for (std::size_t edits = 3; edits > 0; --edits) {
            QTest::mouseClick(toolbar->button(QStringLiteral("Undo")), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return titleIs(edits - 1); }))
                << "Undo number " << 4 - edits << " did not take back exactly the title's edit " << edits;
        }
        EXPECT_EQ(overlayClip(textId)->text->content(), titleAfterEdits[0]->content());
        // Goes back up through states 1, 2 and 3, leaving the title complete for the export and
        // the reopening.
        for (std::size_t edits = 1; edits <= 3; ++edits) {
            QTest::mouseClick(toolbar->button(QStringLiteral("Redo")), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return titleIs(edits); }))
                << "Redo number " << edits << " did not bring back exactly the title's edit " << edits;
        }
        EXPECT_EQ(overlayPlaces(), gaugesBefore) << "undoing the title's edits moved an overlay";

        EXPECT_TRUE(stepLooksAsBefore(program->screenshot(), QStringLiteral("5_scrub_play_undo"),
                                      {{"text_pane", program->regionOf(program->shell().leftPane())},
                                       {"toolbar", program->regionOf(program->timeline().toolbar())}}));
    }

    // 6. The export panel from the header's "Export", the folder chooser answered, the progress
    // waited for; the file read back with ffprobe and a frame checked where the overlays sit.
    void exportAndReadBack() {
        // This button only opens the panel; the export itself is started by the panel's own
        // button.
        QTest::mouseClick(program->workspace().headerCard()->exportButton(), Qt::LeftButton);
        ExportRightPanel* panel = nullptr;
        // The right panel is looked up on each poll, as it may still be another one, for which the
        // cast gives null. The button must be enabled too, or the click would do nothing.
        ASSERT_TRUE(waitUntil([&] {
            panel = qobject_cast<ExportRightPanel*>(program->shell().rightPanel());
            return panel && panel->isVisible() && panel->body()->exportButton()->isVisible() &&
                   panel->body()->exportButton()->isEnabled();
        })) << "Export opened no export panel ready to export";
        QTest::mouseClick(panel->body()->exportButton(), Qt::LeftButton);
        auto* chooser = qobject_cast<QFileDialog*>(waitForDialog("export-folder-dialog"));
        ASSERT_TRUE(chooser) << "exporting asked for no folder";
        chooser->setDirectory(exports.path());
        ASSERT_NO_FATAL_FAILURE(acceptChooser(chooser));
        QString written;
        ASSERT_TRUE(waitUntil(
            [&] {
                const QStringList files = QDir(exports.path()).entryList({QStringLiteral("*.mp4")}, QDir::Files);
                // The file alone is not enough, because it can exist while it is still being
                // written; the done label tells that the export has ended. The folder is used for
                // nothing else, so a single .mp4 in it is this export.
                if (files.size() == 1 && panel->body()->doneLabel()->isVisible()) {
                    written = QDir(exports.path()).filePath(files.front());
                }
                return !written.isEmpty();
            },
            100000))
            << "the export never finished: " << panel->body()->errorLabel()->text().toStdString() << " / "
            << panel->body()->statusLabel()->text().toStdString() << " / files "
            << QDir(exports.path()).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString() << " / done shown "
            << panel->body()->doneLabel()->isVisible() << " / " << panel->body()->doneLabel()->text().toStdString();
        EXPECT_TRUE(stepLooksAsBefore(program->screenshot(), QStringLiteral("6_exported"),
                                      {{"export_button", program->regionOf(panel->body()->exportButton())},
                                       {"export_header", program->regionOf(panel->header())}}));

        // Both length checks come from the timeline's end. For 3000 ms the file must last 3.0 s
        // within 0.1 and hold 90 frames within 2, at 30 frames a second.
        const double endMs = program->project().timeline()->endMs();
        EXPECT_NEAR(probeStream(written, QStringLiteral("format=duration"), QString()).toDouble(), endMs / 1000.0, 0.1);
        EXPECT_NEAR(probeStream(written, QStringLiteral("stream=nb_read_frames")).toDouble(), endMs / 1000.0 * 30.0,
                    2.0);
        EXPECT_EQ(probeStream(written, QStringLiteral("stream=codec_type"), QStringLiteral("a:0")),
                  QStringLiteral("audio"))
            << "the export has no sound";

        // Once the title's entrance is over the second clip plays with the gauges and the title over
        // it: where the project placed them the picture differs from the clip's own frame.
        const VideoClip::Ptr second = sortedVideoClips(program->project().timeline()->videoClips)->back();
        // Looks for a moment that all overlays share: 600 ms after the latest start, but before
        // the earliest end. With the second clip at 2000 ms and overlays running from 0 to 3000,
        // that is 2600.
        double atMs = second->timelineStartMs + 600.0;
        double overlaysEndMs = endMs;
        for (const auto& clip : *program->project().timeline()->overlayClips) {
            atMs = std::max(atMs, clip->timelineStartMs + 600.0);
            overlaysEndMs = std::min(overlaysEndMs, clip->timelineEndMs);
        }
        ASSERT_LT(atMs, overlaysEndMs - 100.0) << "the overlays do not share a moment over the second clip";
        const QImage exported = frameAt(written, atMs / 1000.0);
        // Converts the timeline time into the clip's own: 2600 - 2000 + 0 = 600 ms, so the frame
        // at 0.6 s. Scaling it to the export's size lets both images be read at the same pixel
        // coordinates.
        const QImage source =
            frameAt(secondClip, (atMs - second->timelineStartMs + second->sourceInMs) / 1000.0).scaled(exported.size());
        ASSERT_FALSE(exported.isNull());
        for (const auto& clip : *program->project().timeline()->overlayClips) {
            const QRect region = overlayCentreIn(*clip, exported.size());
            // The average must differ by more than 20 of 255 levels, so the slight changes made by
            // encoding do not pass for an overlay.
            EXPECT_GT(meanDifference(exported, source, region), 20.0)
                << clip->overlayId << " is not in the exported frame where the project placed it";
        }
        exported.save(studioShotFolder() + QStringLiteral("/6_exported_frame.png"));
    }

    // A small box at the middle of an overlay as the project places it on a picture of `size`.
    static QRect overlayCentreIn(const OverlayClip& clip, QSize size) {
        // Sizes and offsets are fractions of the picture. A square overlay takes the longer of its
        // two sides for both: 0.2 by 0.2 on 1920x1080 gives 384 and 216, so it is 384 by 384.
        double width = clip.size.w * size.width();
        double height = clip.size.h * size.height();
        if (isSquareOverlayId(clip.overlayId)) width = height = std::max(width, height);
        // A fifth of the shorter side, at least 4 px: 384 gives 76.8. A box this small stays
        // inside the overlay, clear of its edges.
        const double side = std::max(4.0, std::min(width, height) * 0.2);
        const QPointF centre(clip.offset.dx * size.width() + width / 2.0,
                             clip.offset.dy * size.height() + height / 2.0);
        // Cut to the picture, so the pixel reads in meanDifference stay inside the images.
        return QRectF(centre - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)).toRect() & QRect(QPoint(), size);
    }

    // Averages the absolute difference of red, green and blue over the region. Differences of 100,
    // 0 and 20 make (100 + 0 + 20) / 3 = 40 for that pixel. The region must lie within both
    // images.
    static double meanDifference(const QImage& a, const QImage& b, const QRect& region) {
        double sum = 0;
        int count = 0;
        for (int y = region.top(); y <= region.bottom(); ++y) {
            for (int x = region.left(); x <= region.right(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                sum += (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q))) /
                       3.0;
                ++count;
            }
        }
        // An empty region gives 0, which the caller's threshold treats as an overlay that is not
        // there.
        return count ? sum / count : 0.0;
    }

    // The frame of `path` at `seconds`, decoded by the real ffmpeg.
    static QImage frameAt(const QString& path, double seconds) {
        QProcess ffmpeg;
        // Writes one frame as PNG to standard output, so no temporary file is needed. With `-ss`
        // before `-i` the seek is made on the input, and the time counts from the file's start.
        ffmpeg.start(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), QString::number(seconds),
             QStringLiteral("-i"), path, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
             QStringLiteral("image2pipe"), QStringLiteral("-vcodec"), QStringLiteral("png"), QStringLiteral("-")});
        ffmpeg.waitForFinished(30000);
        // Empty or broken output gives a null image. Both frames are brought to the same format
        // without transparency, so their pixels can be compared directly.
        return QImage::fromData(ffmpeg.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
    }

    // What the user made, as text: the name, the clips with their trims, the transitions and the
    // overlays with their places and the title's words and looks.
    std::string projectSummary() {
        // Plain text can outlive the program it describes, and on failure both versions can be
        // printed side by side. Decimal values are written with the stream's default six
        // significant digits, so 1234.5678 appears as 1234.57 and smaller differences go unseen.
        ProjectState& project = program->project();
        std::ostringstream out;
        out << project.name() << '\n';
        // The sorted list is held in a variable for the whole loop. Looping over the dereferenced
        // result of the call could leave the loop reading a list already freed.
        const VideoClipList sortedClips = sortedVideoClips(project.timeline()->videoClips);
        for (const auto& clip : *sortedClips) {
            out << "clip " << clip->timelineStartMs << ' ' << clip->sourceInMs << ' ' << clip->sourceOutMs << '\n';
            for (const auto& binding : *clip->externalTelemetryBindings) {
                out << " gps " << binding->bindingId << ' ' << binding->gpsAssetId << ' ' << binding->videoSourceInMs
                    << ' ' << binding->videoSourceOutMs << ' ' << binding->gpsSourceInMs << ' '
                    << binding->gpsSourceOutMs << ' ' << binding->enabled << ' '
                    << clip->preferredTelemetryBindingId.value_or("-") << '\n';
            }
            // Goes beyond the stored bindings: the reading is the same after reopening only if the
            // telemetry behind them can be read again.
            out << " reads " << gpsReadingAt(clip->timelineStartMs + 1000) << '\n';
        }
        for (const auto& track : *project.gpsAssets()) {
            // The number of points in the dataset stands beside the stored sample count. A track
            // whose record came back without its data would show 0 there.
            const auto dataset = project.telemetryDatasetFor(track->assetId);
            out << "track " << track->assetId << ' ' << track->displayName.value_or("-") << ' '
                << track->startEpochMs.value_or(0) << ' ' << track->endEpochMs.value_or(0) << ' ' << track->sampleCount
                << ' ' << (dataset ? dataset->gps()->size() : 0) << '\n';
        }
        for (const auto& staged : *project.timeline()->gpsStagingClips) {
            out << "staged " << staged->assetId << ' ' << staged->timelineStartMs << '\n';
        }
        for (const auto& transition : *project.timeline()->transitions) {
            out << "transition " << static_cast<int>(transition->kind) << ' ' << transition->durationMs << '\n';
        }
        for (const auto& clip : *project.timeline()->overlayClips) {
            out << "overlay " << clip->overlayId << ' ' << clip->timelineStartMs << ' ' << clip->timelineEndMs << ' '
                << clip->offset.dx << ' ' << clip->offset.dy << ' ' << clip->size.w << ' ' << clip->size.h;
            // The whole text data is written out as JSON, so the words, style and animations are
            // all compared.
            if (clip->text) out << ' ' << clip->text->toJson().dump();
            out << '\n';
        }
        return out.str();
    }

    // 7. The window closed; the program started again and the project opened from the library
    // with File > Open Project...: everything as it was.
    void closeAndReopen() {
        // Taken while the first program is still open; it is the reference for everything after
        // the restart.
        const std::string before = projectSummary();
        program->close();
        // The old program is destroyed before the new one is built. Assigning directly would build
        // the second while the first still existed.
        program.reset();
        // Starts on the same user folders, which belong to the fixture, so the library finds the
        // project saved by the first program.
        program = std::make_unique<StudioProgram>();
        ASSERT_TRUE(program->started());
        chooseFileMenuEntry(program->shell(), QStringLiteral("Open Project..."));
        ProjectLibraryDialog* library = nullptr;
        QPushButton* open = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<ProjectLibraryDialog*>(widget); dialog && dialog->isVisible()) {
                    library = dialog;
                }
            }
            // Finds the first tile's button; the check for exactly one tile below makes that this
            // project's.
            open = library ? library->findChild<QPushButton*>(QStringLiteral("projectTileOpen")) : nullptr;
            return open && open->isVisible();
        })) << "File > Open Project... showed no library with the project";
        EXPECT_EQ(library->findChildren<ProjectTile*>().size(), 1u);
        QTest::mouseClick(open, Qt::LeftButton);
        // The summary is built anew on each poll until it equals the old one, so the comparison
        // does not depend on the order in which parts of the project are loaded.
        ASSERT_TRUE(waitUntil([&] { return projectSummary() == before; }, 30000))
            << "the reopened project differs:\n"
            << projectSummary() << "\nfrom what was closed:\n"
            << before;
        EXPECT_TRUE(pictureShowsTheTimeline());
        EXPECT_TRUE(waitUntil([&] { return colouredShareOfPicture() > 0.3; }, 15000))
            << "the reopened project's picture shows no frame: " << colouredShareOfPicture();
        // Back near the start along the ruler first, so a busy machine's late Pause cannot meet the
        // timeline's end, where no clip is shown.
        TimelineTrackView* view = program->timeline().trackView();
        const QRect ruler = view->hitRegion(QStringLiteral("timeline-ruler"));
        ASSERT_FALSE(ruler.isEmpty());
        // The place comes from the new program's view and layout; nothing measured before the
        // restart is used.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          QPoint(static_cast<int>(std::lround(view->layout().xForMs(500))), ruler.center().y()));
        ASSERT_TRUE(waitUntil([&] { return std::abs(program->project().playheadMs() - 500) < 60; }))
            << "the ruler left the playhead at " << program->project().playheadMs();
        // The reopened project plays, even when Play comes while its preview is still being set up.
        PlaybackControlsBar* controls = program->workspace().preview()->controlsBar();
        ASSERT_TRUE(waitUntil([&] { return controls->playButton()->isEnabled(); }))
            << "the reopened project cannot play";
        QTest::mouseClick(controls->playButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return program->workspace().state().isPlaying(); })) << "Play did not play";
        // The same button pauses, so it is clicked only after the wait for playback; two quick
        // clicks could otherwise cancel out.
        QTest::mouseClick(controls->playButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !program->workspace().state().isPlaying(); })) << "Pause did not pause";
        // Asked again after pausing, because playback may change what the picture is drawn from.
        EXPECT_TRUE(waitUntil([&] { return colouredShareOfPicture() > 0.3; }, 15000))
            << "after Play and Pause the reopened project's picture shows no frame: " << colouredShareOfPicture();
        EXPECT_TRUE(stepLooksAsBefore(program->screenshot(), QStringLiteral("7_reopened"),
                                      {{"rail", program->regionOf(program->shell().iconRail())},
                                       {"header", program->regionOf(program->workspace().headerCard())},
                                       {"toolbar", program->regionOf(program->timeline().toolbar())}}));
    }

    // Every overlay's place and size on the picture, as text.
    std::string overlayPlaces() {
        // The title's words and looks are left out on purpose of the comparison: text edits keep
        // this string the same, while a moved, resized, added or reordered overlay changes it.
        std::ostringstream out;
        for (const auto& clip : *program->project().timeline()->overlayClips) {
            out << clip->clipId << ' ' << clip->offset.dx << ' ' << clip->offset.dy << ' ' << clip->size.w << ' '
                << clip->size.h << '\n';
        }
        return out.str();
    }

    // placeOverlays makes one text overlay, so the first found is the title. With none the id is
    // empty, overlayClip finds nothing and titleIs stays false.
    std::string titleClipId() {
        for (const auto& clip : *program->project().timeline()->overlayClips) {
            if (clip->text) return clip->clipId;
        }
        return {};
    }

    // Members are destroyed in reverse order, so the program goes before the folders and
    // environment it runs on. Keep `program` below them.
    ScopedUserFolders folders;
    ScopedEnvironment environment;
    TempFolder media;
    TempFolder exports;
    QString firstClip;
    QString secondClip;
    QString gpsTrack;
    // Empty until the test body fills it, and replaced in closeAndReopen; widgets taken from the
    // earlier program must not be used after that.
    std::unique_ptr<StudioProgram> program;
    std::vector<TextOverlayData::Ptr> titleAfterEdits;

    static constexpr int64_t kRecordingStartEpochMs = 1714557600000;  // 2024-05-01 10:00:00 UTC
    static constexpr int kTrackPoints = 5;
    // Five points leave four gaps of 500 ms, 2000 ms in all, as long as the clip itself.
    static constexpr double kTrackLengthMs = (kTrackPoints - 1) * 500.0;
    // The reading "45.000200 80" expected in importGpsTrack follows from this start, the step and
    // the 500 ms spacing, so a change here needs a new text there.
    static constexpr double kTrackStartLat = 45.0;
    // 11.1 m north every half second: about 80 km/h.
    static constexpr double kTrackStepLat = 0.0001;
};

}  // namespace

// Runs the steps in the only order their state allows. A fatal failure inside a step ends just
// that step, so each call is wrapped to stop the test there; otherwise the following steps would
// work on a project missing what they need.
TEST_F(StudioEndToEnd, AUserImportsEditsPreviewsExportsAndReopensAProject) {
    ASSERT_NO_FATAL_FAILURE(makeClips());
    program = std::make_unique<StudioProgram>();
    ASSERT_TRUE(program->started());
    ASSERT_NO_FATAL_FAILURE(createProject());
    ASSERT_NO_FATAL_FAILURE(importClips());
    ASSERT_NO_FATAL_FAILURE(dissolveAndTrim());
    ASSERT_NO_FATAL_FAILURE(placeOverlays());
    ASSERT_NO_FATAL_FAILURE(scrubPlayUndoRedo());
    ASSERT_NO_FATAL_FAILURE(exportAndReadBack());
    ASSERT_NO_FATAL_FAILURE(closeAndReopen());
}
