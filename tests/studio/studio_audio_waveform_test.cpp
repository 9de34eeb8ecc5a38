// The studio as a new user meets it: a rising tone imported through the timeline's "Import audio"
// is decoded by the real FFmpeg, and its box on the timeline draws the tone's own peaks (short
// bars at its quiet start, bars taller than any placeholder's at its loud end). With a video
// under it, a press on the ruler gives the tone its own player. The real `orvelle` under a real X
// server does the same import from the pointer and the keyboard.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <algorithm>

#include "audio/model/timeline_audio_players.h"
#include "core/app_data_folders.h"
#include "main/view/orvelle_desktop_app.h"
#include "shell/view/studio_shell.h"
#include "state/model/project_state.h"
#include "support/process_support.h"
#include "support/studio_program.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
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

// What a person does in the real program, as the X server's pointer and keyboard: starts it on a
// fresh X server with a window manager, clicks "Import audio" (at its place in the window, given),
// types the tone's path into the file chooser, and once the waveform file is in the cache folder
// grabs the screen when two grabs a second apart agree (the click waits for that too). Writes screen.png and window.txt (size,
// place in its parent, place on the screen) into the folder.
const char* const kImportToneScript = R"script(
program="$1"; folder="$2"; buttonX="$3"; buttonY="$4"; tone="$5"; cache="$6"
# Grabs the screen until two grabs a second apart agree: a busy machine draws later.
settle() {
  previous=""
  grabs=0
  while [ $grabs -lt 40 ]; do
    sleep 1
    ffmpeg -v error -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 -y "$folder/screen.png"
    current=$(md5sum < "$folder/screen.png")
    [ "$current" = "$previous" ] && break
    previous=$current; grabs=$((grabs + 1))
  done
}
openbox >/dev/null 2>&1 &
"$program" & app=$!
geometry=""
tries=0
while [ -z "$geometry" ] && [ $tries -lt 300 ]; do
  geometry=$(xwininfo -root -tree 2>/dev/null | grep '"Orvelle"' |
    grep -o '[0-9]*x[0-9]*+-*[0-9]*+-*[0-9]* *+-*[0-9]*+-*[0-9]*' | awk -F'x' '$1 >= 640 { print; exit }')
  tries=$((tries + 1)); sleep 0.1
done
settle
geometry=$(xwininfo -root -tree 2>/dev/null | grep '"Orvelle"' |
  grep -o '[0-9]*x[0-9]*+-*[0-9]*+-*[0-9]* *+-*[0-9]*+-*[0-9]*' | awk -F'x' '$1 >= 640 { print; exit }')
echo "$geometry" > "$folder/window.txt"
left=$(echo "$geometry" | sed -E 's/.* \+(-?[0-9]+)\+(-?[0-9]+)$/\1/')
top=$(echo "$geometry" | sed -E 's/.* \+(-?[0-9]+)\+(-?[0-9]+)$/\2/')
main=$(xdotool getactivewindow 2>/dev/null)
xdotool mousemove $((left + buttonX)) $((top + buttonY)) click 1
tries=0
while [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ] && [ $tries -lt 300 ]; do
  tries=$((tries + 1)); sleep 0.1
done
sleep 1
xdotool type --delay 10 "$tone"
xdotool key Return
tries=0
while ! ls "$cache"/*.json >/dev/null 2>&1 && [ $tries -lt 600 ]; do
  tries=$((tries + 1)); sleep 0.1
done
xdotool mousemove $((left + 700)) $((top + 300))
settle
kill -TERM $app
wait $app
)script";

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

namespace {

TEST(StudioAudioWaveform, TheRealProgramUnderXDrawsAnImportedTonesPeaks) {
    for (const char* tool : {"xvfb-run", "xwininfo", "xdotool", "openbox"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            GTEST_SKIP() << tool << " comes with scripts/bootstrap";
        }
    }
    ScopedEnvironment environment;
    environment.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
    TempFolder media;
    const QString tone = QString::fromStdString(makeFfmpegClip(
        media, "rising_tone.wav", {"-f", "lavfi", "-i", "aevalsrc=0.95*t/6*sin(2*PI*440*t):s=44100:d=6"}));

    // Where the button and, once imported, the tone's box lie in the window, from the same steps
    // offscreen for another new user.
    QRect button;
    QRect box;
    {
        ScopedUserFolders offscreenUser;
        StudioProgram program;
        ASSERT_TRUE(program.started());
        QToolButton* importAudio = program.timeline().toolbar()->button(QStringLiteral("Import audio"));
        button = program.regionOf(importAudio);
        QTest::mouseClick(importAudio, Qt::LeftButton);
        auto* chooser = qobject_cast<QFileDialog*>(waitForDialog("timelineImportDialog"));
        ASSERT_TRUE(chooser);
        chooser->selectFile(tone);
        ASSERT_NO_FATAL_FAILURE(acceptFileChooser(chooser));
        ASSERT_TRUE(waitUntil([&] { return program.project().timeline()->audioClips->size() == 1; }, 30000));
        TimelineTrackView* view = program.timeline().trackView();
        box = view->hitRegion(QStringLiteral("audio-clip-") +
                              QString::fromStdString(program.project().timeline()->audioClips->front()->id))
                  .translated(program.regionOf(view->viewport()).topLeft());
        program.close();
    }
    ASSERT_GT(box.width(), 120);

    ScopedUserFolders realUser;
    const QString folder = testOutputFolder(QStringLiteral("studio/real_window_audio"));
    QFile::remove(folder + QStringLiteral("/screen.png"));
    QProcess run;
    startScriptUnderX(run, kImportToneScript,
                      {QStringLiteral("import-tone"), builtProgram(QStringLiteral("orvelle")), folder,
                       QString::number(button.center().x()), QString::number(button.center().y()), tone,
                       appDataSubdirectory(QStringLiteral("waveform_cache"))});
    ASSERT_TRUE(run.waitForFinished(150000)) << "the real program did not end";
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_EQ(QDir(appDataSubdirectory(QStringLiteral("waveform_cache"))).entryList({QStringLiteral("*.json")}).size(),
              1)
        << "the real program stored no waveform";

    QFile geometryFile(folder + QStringLiteral("/window.txt"));
    ASSERT_TRUE(geometryFile.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch geometry =
        QRegularExpression(QStringLiteral("(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"))
            .match(QString::fromLatin1(geometryFile.readAll()));
    ASSERT_TRUE(geometry.hasMatch()) << "the real program showed no window";
    const QRect window(geometry.captured(3).toInt(), geometry.captured(4).toInt(), geometry.captured(1).toInt(),
                       geometry.captured(2).toInt());
    const QImage screen = QImage(folder + QStringLiteral("/screen.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(screen.isNull());
    const QImage shown = screen.copy(window);
    shown.save(folder + QStringLiteral("/window.png"));
    const std::vector<double> shares = waveBarShares(shown, box);
    ASSERT_FALSE(shares.empty());
    const std::size_t tenth = shares.size() / 10;
    EXPECT_GT(tallestOf(shares, shares.size() - tenth, shares.size()), 0.62) << "no loud end in the real window";
    EXPECT_LT(tallestOf(shares, 0, tenth), 0.2) << "no quiet start in the real window";
}

}  // namespace
