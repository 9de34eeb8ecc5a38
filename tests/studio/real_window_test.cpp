// The real `orvelle` program under a real X server (xvfb-run): what the offscreen platform hides
// (the window system, fonts, GL surfaces) shows here. A project is prepared offscreen through the
// studio itself; the program then reopens it at start, and its window is compared region by region
// with the offscreen goldens of the same state.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <map>
#include <memory>

#include "main/model/shared_model_rows.h"
#include "main/view/orvelle_desktop_app.h"
#include "shell/view/icon_rail.h"
#include "shell/view/studio_shell.h"
#include "state/model/project_state.h"
#include "support/process_support.h"
#include "support/studio_program.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/golden_image.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "timeline/model/timeline.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Starts `orvelle` on a fresh X server and grabs the screen with ffmpeg's x11grab until the test
// has seen a settled one (the file "stop" appears), then ends the program as the system would
// (SIGTERM). Grab N is grab-N.png with grab-N.txt beside it, written last: the main window's
// geometry (the first window of desktop size: its size and place in its parent, then its place on
// the screen), read before and after the grab and kept only when both agree, so the geometry is
// the window's own at the time of its screenshot.
const char* const kRealWindowScript = R"script(
program="$1"; folder="$2"
"$program" & app=$!
window() {
  xwininfo -root -tree 2>/dev/null | grep '"Orvelle"' |
    grep -o '[0-9]*x[0-9]*+-*[0-9]*+-*[0-9]* *+-*[0-9]*+-*[0-9]*' | awk -F'x' '$1 >= 640 { print; exit }'
}
grabs=0
tries=0
while [ ! -e "$folder/stop" ] && [ $tries -lt 600 ]; do
  tries=$((tries + 1))
  before=$(window)
  [ -n "$before" ] || { sleep 0.2; continue; }
  ffmpeg -v error -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 -y "$folder/grab.png"
  if [ "$(window)" = "$before" ]; then
    mv "$folder/grab.png" "$folder/grab-$grabs.png"
    echo "$before" > "$folder/grab.txt" && mv "$folder/grab.txt" "$folder/grab-$grabs.txt"
    grabs=$((grabs + 1))
  fi
  sleep 0.5
done
kill -TERM $app
wait $app
)script";

// The main window's place on the screen from a grab's geometry line; empty when it has none.
QRect windowOfGrab(const QString& geometryFile) {
    QFile file(geometryFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QRegularExpressionMatch geometry =
        QRegularExpression(QStringLiteral("(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"))
            .match(QString::fromLatin1(file.readAll()));
    if (!geometry.hasMatch()) {
        return {};
    }
    return QRect(geometry.captured(3).toInt(), geometry.captured(4).toInt(), geometry.captured(1).toInt(),
                 geometry.captured(2).toInt());
}

}  // namespace

TEST(StudioRealWindow, TheProgramUnderXShowsTheStudioAsTheOffscreenRunDoes) {
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) {
        GTEST_SKIP() << "xvfb-run and xwininfo come with scripts/bootstrap";
    }
    ScopedUserFolders folders;
    ScopedEnvironment environment;
    environment.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
    TempFolder media;
    const QString clip = QString::fromStdString(
        makeFfmpegClip(media, "ride.mp4",
                       {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}));

    // The project, made in the studio offscreen: named, one clip opened.
    std::map<std::string, QRect> regions;
    QRect picture;
    {
        StudioProgram program;
        ASSERT_TRUE(program.started());
        chooseFileMenuEntry(program.shell(), QStringLiteral("Rename Project..."));
        QDialog* rename = waitForDialog("renameProjectDialog");
        ASSERT_TRUE(rename);
        auto* field = rename->findChild<QLineEdit*>(QStringLiteral("projectNameField"));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QStringLiteral("Real window"));
        QTest::keyClick(field, Qt::Key_Return);
        QWidget* empty = program.workspace().preview()->surfaceWidget();
        ASSERT_TRUE(empty);
        QTest::mouseClick(empty, Qt::LeftButton, {}, empty->rect().center());
        auto* chooser = qobject_cast<QFileDialog*>(waitForDialog("openVideoDialog"));
        ASSERT_TRUE(chooser);
        chooser->setDirectory(media.path());
        chooser->selectFile(clip);
        ASSERT_TRUE(clickButtonWithText(chooser, QStringLiteral("Open Video")));
        ASSERT_TRUE(waitUntil([&] { return program.project().timeline()->videoClips->size() == 1; }, 30000));
        ASSERT_TRUE(waitUntil([&] { return !program.workspace().state().preparingPreview(); }, 30000));
        PreviewArea* preview = program.workspace().preview();
        picture = preview->pictureRect().toRect().translated(program.regionOf(preview).topLeft());
        regions = {{"rail", program.regionOf(program.shell().iconRail())},
                   {"header", program.regionOf(program.workspace().headerCard())},
                   {"toolbar", program.regionOf(program.timeline().toolbar())}};
        std::vector<ShotRegion> shots;
        for (const auto& [name, rect] : regions) {
            shots.push_back({name.c_str(), rect});
        }
        EXPECT_TRUE(stepLooksAsBefore(program.screenshot(), QStringLiteral("real_window_prepared"), shots));
        program.close();
    }

    // The real program reopens it at start.
    const QString folder = testOutputFolder(QStringLiteral("studio/real_window"));
    QDir outputs(folder);
    for (const QString& old : outputs.entryList({QStringLiteral("grab*"), QStringLiteral("stop")}, QDir::Files)) {
        outputs.remove(old);
    }
    QProcess run;
    startScriptUnderX(run, kRealWindowScript,
                      {QStringLiteral("real-window"), builtProgram(QStringLiteral("orvelle")), folder});

    // Settled: the window at its desktop size shows the clip's frame, and the grab after it shows
    // the same picture at the same place. A busy machine opens the project late; this waits for it.
    QRect window;
    QImage screen;
    QImage previous;
    QRect previousWindow;
    int next = 0;
    const bool settled = waitUntil(
        [&] {
            const QString grab = QStringLiteral("%1/grab-%2").arg(folder).arg(next);
            if (!QFileInfo::exists(grab + QStringLiteral(".txt"))) {
                return false;
            }
            ++next;
            const QRect grabbedWindow = windowOfGrab(grab + QStringLiteral(".txt"));
            const QImage grabbed =
                QImage(grab + QStringLiteral(".png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const bool same = !previous.isNull() && grabbedWindow == previousWindow && grabbed == previous;
            previous = grabbed;
            previousWindow = grabbedWindow;
            if (same && grabbedWindow.size() == StudioProgram::kWindowSize &&
                colouredShare(grabbed.copy(grabbedWindow), picture) > 0.3) {
                window = grabbedWindow;
                screen = grabbed;
                return true;
            }
            return false;
        },
        120000);
    QFile stop(folder + QStringLiteral("/stop"));
    ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
    stop.close();
    ASSERT_TRUE(run.waitForFinished(90000)) << "the real program did not end";
    EXPECT_EQ(run.exitCode(), 0);
    if (!settled) {
        // What the last grab showed, for a person to look at.
        previous.save(folder + QStringLiteral("/screen.png"));
        FAIL() << "the real window never settled at " << StudioProgram::kWindowSize.width() << "x"
               << StudioProgram::kWindowSize.height() << " with the clip's frame; last window "
               << previousWindow.width() << "x" << previousWindow.height();
    }
    screen.save(folder + QStringLiteral("/screen.png"));
    const QImage shown = screen.copy(window);
    shown.save(folder + QStringLiteral("/window.png"));
    // The picture is a GL surface under X: it shows the clip's frame, not an empty box (the
    // settled grab was chosen so).
    for (const auto& [name, rect] : regions) {
        const QString golden = QStringLiteral("studio_real_window_prepared_") + QString::fromStdString(name);
        EXPECT_TRUE(imagesMatch(shown.copy(rect),
                                QImage(sourceFile(QStringLiteral("tests/goldens/") + golden + QStringLiteral(".png")))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                24, 0.03, QStringLiteral("real_") + golden));
    }
}
