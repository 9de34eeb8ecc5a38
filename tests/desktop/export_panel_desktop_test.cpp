// The export panel of the real `orvelle` on a private X server with openbox, open while the only
// clip of the timeline is deleted from the keyboard and another clip, of another size, is opened
// after it. At each step the panel on the screen shows what the offscreen twin, brought to the
// same timeline, shows: the deleted clip's chips go with it, the refused export says why, and
// the new clip is offered at its own size. Each shot also differs from the panel of the step
// before, so a panel that stayed as it was cannot pass.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QPushButton>
#include <QRegularExpression>

#include <string>

#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "desktop/studio_process.h"
#include "export/view/export_right_panel.h"
#include "shell/view/studio_shell.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/media_probe.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"
#include "timeline/model/timeline.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

namespace orvelle::testing {
namespace {

constexpr QSize kScreen{1600, 900};
// The X server and the offscreen twin draw one state of the panel alike (the bundled fonts, no
// difference measured); two different states of it differ by whole chips and labels (about 9 of
// 255 on average over the panel).
constexpr double kSamePanel = 1.0;
constexpr double kOtherPanel = 3.0;

std::string makeClip(const TempFolder& folder, const char* name, const char* size) {
    const std::string source = std::string("color=c=0x3060A0:s=") + size + ":r=30:d=2";
    return makeFfmpegClip(
        folder, name,
        {"-f", "lavfi", "-i", source.c_str(), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

ExportBody* twinExportBody(StudioProgram& twin) {
    auto* panel = qobject_cast<ExportRightPanel*>(twin.shell().rightPanel());
    return panel && panel->isVisible() ? panel->body() : nullptr;
}

// The real program and its twin started with `clip` open, then the export panel opened from the
// header's button, on the screen and in the twin; `body` is the twin's panel.
void openPanelOverClip(ServedStudio& studio, const QString& clip, ExportBody*& body) {
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    ASSERT_NO_FATAL_FAILURE(studio.openVideoInBoth(clip));
    StudioProgram& twin = studio.twin();
    QWidget* exportButton =
        twin.workspace().headerCard()->findChild<QPushButton*>(QStringLiteral("headerExportButton"));
    ASSERT_NE(exportButton, nullptr);
    studio.session().click(studio.onScreen(exportButton).center());
    twin.studio().toggleRightPanel("export");
    ASSERT_TRUE(waitUntil([&] { return twinExportBody(twin) != nullptr; })) << "the twin shows no export panel";
    body = twinExportBody(twin);
}

}  // namespace

TEST(ExportPanelDesktop, ThePanelFollowsTheTimelineWhenItsOnlyClipGoesAndAnotherComes) {
    TempFolder media;
    const QString small = QString::fromStdString(makeClip(media, "small.mp4", "854x480"));
    const QString wide = QString::fromStdString(makeClip(media, "wide.mp4", "1280x720"));

    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{}; });
    ServedStudio studio(service.baseUrl(), kScreen, QStringLiteral("export_panel_follows_timeline"));
    ExportBody* body = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPanelOverClip(studio, small, body));
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();

    // The panel on the screen against the twin's: the same state, unlike the one before.
    QImage before;
    const auto showsTwinsPanel = [&](const char* step) {
        SCOPED_TRACE(step);
        drainEvents();
        const QRect onScreen = studio.onScreen(body);
        waitForStillScreen(session, onScreen);
        // On a loaded machine the program can still be drawing the step when the screen first
        // stands still: wait until its panel is the twin's, or give up with the last difference.
        QImage shot;
        QImage twins;
        double difference = 255.0;
        const bool same = waitUntil(
            [&] {
                // The window can still move or resize under the manager on a loaded machine.
                if (!studio.followWindow()) return false;
                shot = session.screenshot().copy(studio.onScreen(body));
                twins = twin.screenshot().copy(twin.regionOf(body));
                difference = shot.size() == twins.size() ? meanDifference(shot, twins, shot.rect()) : 255.0;
                return difference < kSamePanel;
            },
            30000);
        studio.keep(QString::fromLatin1(step));
        if (!same) {
            shot.save(testOutputFolder(QStringLiteral("desktop/export_panel_follows_timeline")) +
                      QStringLiteral("/%1_screen_panel.png").arg(QString::fromLatin1(step)));
            twins.save(testOutputFolder(QStringLiteral("desktop/export_panel_follows_timeline")) +
                       QStringLiteral("/%1_twin_panel.png").arg(QString::fromLatin1(step)));
        }
        EXPECT_TRUE(same) << "the screen's panel is not the twin's: mean difference " << difference;
        if (!before.isNull()) {
            EXPECT_GT(meanDifference(shot, before, shot.rect()), kOtherPanel) << "the panel stayed as it was";
        }
        before = shot;
    };
    ASSERT_EQ(body->chips().size(), 1u) << "a 480p clip offers its own size only";
    ASSERT_NO_FATAL_FAILURE(showsTwinsPanel("01_small_clip"));

    // The only clip clicked on the timeline and deleted from the keyboard.
    const VideoClip::Ptr clip = twin.project().resolver().sortedVideoClips()->front();
    TimelineTrackView* track = twin.timeline().trackView();
    const QRect box = track->hitRegion(QStringLiteral("video-clip-%1").arg(QString::fromStdString(clip->clipId)))
                          .translated(studio.onScreen(track->viewport()).topLeft());
    ASSERT_FALSE(box.isEmpty()) << "the twin shows no box for the clip";
    session.click(box.center());
    waitForStillScreen(session, studio.onScreen(&twin.timeline()));
    session.key("Delete");
    ASSERT_TRUE(waitUntil(
        [&] { return savedTimeline(studio.projectsFolder()).value(QLatin1String("videoClips")).toArray().isEmpty(); },
        30000))
        << "Delete on the selected clip removed nothing";
    twin.project().removeVideoClip(clip->clipId);
    ASSERT_TRUE(waitUntil([&] { return !twin.studio().videoPath().has_value(); }, 30000)) << "the twin kept its video";
    ASSERT_EQ(body->chips().size(), 3u) << "no source: the chips of 1080p";
    ASSERT_FALSE(body->exportButton()->isEnabled());
    ASSERT_TRUE(body->sourceHint()->isVisible());
    ASSERT_NO_FATAL_FAILURE(showsTwinsPanel("02_clip_deleted"));

    // Another clip opened on the emptied timeline is offered at its own size.
    ASSERT_NO_FATAL_FAILURE(studio.openVideoInBoth(wide));
    ASSERT_EQ(body->chips().size(), 2u) << "a 720p clip: its own size and 480p";
    ASSERT_TRUE(body->exportButton()->isEnabled());
    ASSERT_NO_FATAL_FAILURE(showsTwinsPanel("03_wide_clip"));
}

// A clip whose name is long but legal (236 letters and ".mp4", 240 bytes) opened and exported from
// the panel into a folder typed into the real chooser: the video arrives under a name the folder
// takes, the clip's name cut so that the export's suffix fits in the 255 bytes of a folder entry.
TEST(ExportPanelDesktop, AClipWithALongNameExportsUnderANameTheFolderTakes) {
    TempFolder media;
    TempFolder exports;
    const QString clip =
        QString::fromStdString(makeClip(media, std::string(236, 'x').append(".mp4").c_str(), "320x180"));

    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{}; });
    ServedStudio studio(service.baseUrl(), kScreen, QStringLiteral("export_panel_long_name"));
    ExportBody* body = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPanelOverClip(studio, clip, body));
    XSession& session = studio.session();
    QWidget* exportVideo = body->exportButton();
    waitForStillScreen(session, studio.onScreen(exportVideo));
    session.click(studio.onScreen(exportVideo).center());
    ASSERT_TRUE(waitUntil([&] { return focusedChooser(session).has_value(); }, 30000))
        << "Export Video asked for no folder";
    session.type(exports.path());
    session.key("Return");

    QStringList written;
    ASSERT_TRUE(waitUntil(
        [&] {
            written = QDir(exports.path()).entryList({QStringLiteral("*.mp4")}, QDir::Files);
            return !written.isEmpty();
        },
        180000))
        << "the export never arrived";
    studio.keep(QStringLiteral("01_exported"));
    ASSERT_EQ(written.size(), 1);
    const QString name = written.front();
    EXPECT_EQ(name.toUtf8().size(), 255) << "the name is cut to the limit, no further: " << name.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^x+_timeline_composite_180p\\.mp4$")).match(name).hasMatch())
        << name.toStdString();
    EXPECT_EQ(probeStream(QDir(exports.path()).filePath(name), "stream=width,height", "v:0"),
              QStringLiteral("320,180"));
}

}  // namespace orvelle::testing
