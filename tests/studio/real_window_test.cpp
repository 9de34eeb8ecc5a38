// The real `orvelle` program under a real X server (xvfb-run): what the offscreen platform hides
// (the window system, fonts, GL surfaces) shows here. A project is prepared offscreen through the
// studio itself; the program then reopens it at start, and its window is compared region by region
// with the offscreen goldens of the same state.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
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

// Starts `orvelle` on a fresh X server, waits for its window, lets it settle (it is centred after it
// shows), grabs the screen
// with ffmpeg's x11grab and ends the program as the system would (SIGTERM). Writes screen.png and
// window.txt (its main window, the first of desktop size: the size and place in its parent, then
// the place on the screen) into `folder`.
const char* const kRealWindowScript = R"(
program="$1"; folder="$2"
"$program" & app=$!
geometry=""
tries=0
while [ -z "$geometry" ] && [ $tries -lt 300 ]; do
  geometry=$(xwininfo -root -tree 2>/dev/null | grep '"Orvelle"' |
    grep -o '[0-9]*x[0-9]*+-*[0-9]*+-*[0-9]* *+-*[0-9]*+-*[0-9]*' | awk -F'x' '$1 >= 640 { print; exit }')
  tries=$((tries + 1)); sleep 0.1
done
sleep 3
# A busy machine opens the project later: the screen is taken once two grabs a second apart agree.
previous=""
grabs=0
while [ $grabs -lt 40 ]; do
  ffmpeg -v error -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 -y "$folder/screen.png"
  current=$(md5sum < "$folder/screen.png")
  [ "$current" = "$previous" ] && break
  previous=$current; grabs=$((grabs + 1)); sleep 1
done
geometry=$(xwininfo -root -tree 2>/dev/null | grep '"Orvelle"' |
  grep -o '[0-9]*x[0-9]*+-*[0-9]*+-*[0-9]* *+-*[0-9]*+-*[0-9]*' | awk -F'x' '$1 >= 640 { print; exit }')
echo "$geometry" > "$folder/window.txt"
kill -TERM $app
wait $app
)";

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
    QFile::remove(folder + QStringLiteral("/screen.png"));
    QProcess run;
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    processEnvironment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    processEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.setProcessEnvironment(processEnvironment);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QStringLiteral("xvfb-run"),
              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1920x1080x24"),
               QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(kRealWindowScript),
               QStringLiteral("real-window"), builtProgram(QStringLiteral("orvelle")), folder});
    ASSERT_TRUE(run.waitForFinished(90000)) << "the real program did not end";
    EXPECT_EQ(run.exitCode(), 0);

    QFile geometryFile(folder + QStringLiteral("/window.txt"));
    ASSERT_TRUE(geometryFile.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch geometry =
        QRegularExpression(QStringLiteral("(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"))
            .match(QString::fromLatin1(geometryFile.readAll()));
    ASSERT_TRUE(geometry.hasMatch()) << "the real program showed no window";
    const QRect window(geometry.captured(3).toInt(), geometry.captured(4).toInt(), geometry.captured(1).toInt(),
                       geometry.captured(2).toInt());
    EXPECT_EQ(window.size(), StudioProgram::kWindowSize) << "the studio window takes its size from the screen";
    const QImage screen =
        QImage(folder + QStringLiteral("/screen.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(screen.isNull());
    const QImage shown = screen.copy(window);
    shown.save(folder + QStringLiteral("/window.png"));
    // The picture is a GL surface under X: it shows the clip's frame, not an empty box.
    EXPECT_GT(colouredShare(shown, picture), 0.3) << "the real window's picture shows no frame";
    for (const auto& [name, rect] : regions) {
        const QString golden = QStringLiteral("studio_real_window_prepared_") + QString::fromStdString(name);
        EXPECT_TRUE(imagesMatch(shown.copy(rect),
                                QImage(sourceFile(QStringLiteral("tests/goldens/") + golden + QStringLiteral(".png")))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                24, 0.03, QStringLiteral("real_") + golden));
    }
}
