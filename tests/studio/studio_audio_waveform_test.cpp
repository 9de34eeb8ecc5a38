// The studio as a new user meets it: a rising tone imported through the timeline's "Import audio"
// is decoded by the real FFmpeg, and its box on the timeline draws the tone's own peaks (short
// bars at its quiet start, bars taller than any placeholder's at its loud end). With a video
// under it, a press on the ruler gives the tone its own player.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>

#include "audio/model/timeline_audio_players.h"
#include "core/app_data_folders.h"
#include "main/view/orvelle_desktop_app.h"
#include "shell/view/studio_shell.h"
#include "state/model/project_state.h"
#include "studio/studio_program.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/test_folders.h"
#include "timeline/model/timeline.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The tallest run of the waveform's teal in each pixel column of `box`, as a share of its height.
std::vector<double> waveBarShares(const QImage& shot, const QRect& box) {
    std::vector<double> shares;
    for (int x = box.left() + 12; x < box.right() - 12; ++x) {
        int run = 0;
        int tallest = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            const QColor pixel = shot.pixelColor(x, y);
            const bool teal = pixel.green() > 140 && pixel.blue() > 120 && pixel.red() < 110;
            run = teal ? run + 1 : 0;
            tallest = std::max(tallest, run);
        }
        shares.push_back(static_cast<double>(tallest) / box.height());
    }
    return shares;
}

void acceptFileChooser(QFileDialog* chooser) {
    auto* buttons = chooser->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    QAbstractButton* accept = nullptr;
    for (QAbstractButton* button : buttons->buttons()) {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) accept = button;
    }
    ASSERT_TRUE(accept);
    QTest::mouseClick(accept, Qt::LeftButton);
}

double tallestOf(const std::vector<double>& shares, std::size_t from, std::size_t to) {
    return *std::max_element(shares.begin() + static_cast<std::ptrdiff_t>(from),
                             shares.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST(StudioAudioWaveform, AnImportedTonesBoxDrawsItsOwnPeaks) {
    ScopedUserFolders folders;
    ScopedEnvironment environment;
    environment.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
    TempFolder media;
    const QString tone = QString::fromStdString(makeFfmpegClip(
        media, "rising_tone.wav", {"-f", "lavfi", "-i", "aevalsrc=0.95*t/6*sin(2*PI*440*t):s=44100:d=6"}));

    StudioProgram program;
    ASSERT_TRUE(program.started());
    chooseFileMenuEntry(program.shell(), QStringLiteral("New Project"));
    ASSERT_TRUE(waitUntil([&] { return !program.project().projectId().empty(); }));

    QTest::mouseClick(program.timeline().toolbar()->button(QStringLiteral("Import audio")), Qt::LeftButton);
    auto* chooser = qobject_cast<QFileDialog*>(waitForDialog("timelineImportDialog"));
    ASSERT_TRUE(chooser) << "Import audio showed no file chooser";
    chooser->setDirectory(media.path());
    chooser->selectFile(tone);
    ASSERT_NO_FATAL_FAILURE(acceptFileChooser(chooser));
    ASSERT_TRUE(waitUntil([&] { return program.project().timeline()->audioClips->size() == 1; }, 30000))
        << "the tone never reached the timeline";
    const std::string clipId = program.project().timeline()->audioClips->front()->id;

    // The decoder's answer lands in the new user's cache folder.
    const QDir cacheFolder(appDataSubdirectory(QStringLiteral("waveform_cache")));
    ASSERT_TRUE(waitUntil([&] { return cacheFolder.entryList({QStringLiteral("*.json")}, QDir::Files).size() == 1; },
                          30000))
        << "no waveform was stored";

    TimelineTrackView* view = program.timeline().trackView();
    QRect box;
    std::vector<double> shares;
    const bool drawn = waitUntil([&] {
        const QRect inView = view->hitRegion(QStringLiteral("audio-clip-") + QString::fromStdString(clipId));
        box = inView.translated(program.regionOf(view->viewport()).topLeft());
        if (box.width() < 120) return false;
        shares = waveBarShares(program.screenshot(), box);
        const std::size_t tenth = shares.size() / 10;
        return tallestOf(shares, shares.size() - tenth, shares.size()) > 0.62 && tallestOf(shares, 0, tenth) < 0.2;
    });
    const QImage shot = program.screenshot();
    shot.save(QDir(studioShotFolder()).filePath(QStringLiteral("audio_waveform.png")));
    ASSERT_TRUE(drawn) << "the box at " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height()
                       << " does not show the rising tone";
    // Rising all along: each fifth's tallest bar above the one before.
    const std::size_t fifth = shares.size() / 5;
    for (std::size_t part = 1; part < 5; ++part) {
        EXPECT_GT(tallestOf(shares, part * fifth, (part + 1) * fifth), tallestOf(shares, (part - 1) * fifth, part * fifth))
            << "fifth " << part;
    }

    // A video from the empty picture's Open Video, then a press on the ruler a second in.
    const QString video = QString::fromStdString(makeFfmpegClip(
        media, "ride.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=3", "-c:v", "libx264", "-preset", "ultrafast",
         "-pix_fmt", "yuv420p"}));
    QWidget* empty = program.workspace().preview()->surfaceWidget();
    ASSERT_TRUE(empty);
    QTest::mouseClick(empty, Qt::LeftButton, {}, empty->rect().center());
    auto* openVideo = qobject_cast<QFileDialog*>(waitForDialog("openVideoDialog"));
    ASSERT_TRUE(openVideo) << "Open Video showed no file chooser";
    openVideo->setDirectory(media.path());
    openVideo->selectFile(video);
    ASSERT_NO_FATAL_FAILURE(acceptFileChooser(openVideo));
    ASSERT_TRUE(waitUntil([&] { return program.project().timeline()->videoClips->size() == 1; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !program.workspace().state().preparingPreview(); }, 30000));
    TimelineAudioPlayers* audio = program.app().audioPreview();
    ASSERT_TRUE(audio);
    const QRect ruler = view->hitRegion(QStringLiteral("timeline-ruler"));
    const double rulerX = view->layout().xForMs(1000.0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(rulerX), ruler.center().y()));
    EXPECT_TRUE(waitUntil([&] { return audio->playerClipIds() == std::vector<std::string>{clipId}; }, 30000))
        << "the seek gave the tone no player";
}

}  // namespace
