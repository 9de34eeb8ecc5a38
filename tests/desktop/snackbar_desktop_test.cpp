// The snack bar as a person reads it on a real X server: the studio (its real main window,
// application and workspace) runs in a child process with one clip open, the framing's reset
// button is clicked through XTest, and the bar that answers, "Framing reset." with its "Undo",
// is read off the screen: its message and its action both readable on the dark bar.
//
// The child is this test program again, started with the clip's path in the environment: then
// only SnackbarChild runs, reporting on its output where the reset button and the bar lie;
// everything else is read from the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "desktop/screen_checks.h"
#include "desktop/studio_process.h"
#include "desktop/x_session.h"
#include "main/main_window.h"
#include "shell/view/snackbar_host.h"
#include "shell/view/studio_shell.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/studio_program.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"
#include "workspace/view/video_workspace.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr const char* kSnackbarChildClip = "ORVELLE_SNACKBAR_CHILD_CLIP";

void reportFromChild(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString rectWords(const QRect& rect) {
    return QStringLiteral("%1 %2 %3 %4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QRect globalRectOf(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// What the child reported: "reset x y", "bar x y w h action x y w h label", "closed".
struct SnackbarChildReport {
    std::optional<QPoint> reset;
    QRect bar;
    QRect action;
    QString actionLabel;
    bool closed = false;
};

SnackbarChildReport readSnackbarChildReport(const QByteArray& output) {
    SnackbarChildReport report;
    for (const QByteArray& raw : output.split('\n')) {
        const QStringList words = QString::fromUtf8(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 3 && words[0] == QLatin1String("reset")) {
            report.reset = QPoint(words[1].toInt(), words[2].toInt());
        } else if (words.size() == 11 && words[0] == QLatin1String("bar") && words[5] == QLatin1String("action")) {
            report.bar = QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
            report.action = QRect(words[6].toInt(), words[7].toInt(), words[8].toInt(), words[9].toInt());
            report.actionLabel = words[10];
        } else if (words.size() == 1 && words[0] == QLatin1String("closed")) {
            report.closed = true;
        }
    }
    return report;
}

}  // namespace

// Runs only as the child of SnackbarUnderX.
TEST(SnackbarChild, ShowsTheStudioWithAClipUntilItsWindowCloses) {
    const QString clipPath = qEnvironmentVariable(kSnackbarChildClip);
    if (clipPath.isEmpty()) GTEST_SKIP() << "runs only as the child of the snack bar test";
    StudioProgram program;
    ASSERT_TRUE(program.started());
    program.window().setQuitWhenDestroyed(true);
    // Within the 900 px screen with the manager's frame: the bar lies at the window's foot.
    program.window().resize(1440, 820);
    Project loaded;
    loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("clip", 640, 360, 0, clipPath.toStdString())});
    loaded.timeline = timelineOf({videoClip("c", 0, 4000, 0, 0, "clip")});
    program.project().loadProject(loaded);

    QToolButton* reset = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            reset = program.workspace().findChild<QToolButton*>(QStringLiteral("clipFrameReset"));
            return reset && reset->isVisible();
        },
        60000))
        << "the workspace never showed the framing's reset button";
    const QPoint centre = reset->mapToGlobal(reset->rect().center());
    reportFromChild(QStringLiteral("reset %1 %2").arg(centre.x()).arg(centre.y()));

    // The bar, reported once it shows with its action, where both lie on the screen.
    QTimer watch;
    bool reported = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        SnackbarHost* bar = program.shell().snackbar();
        if (reported || !bar || !bar->isVisible() || !bar->actionButton()->isVisible()) return;
        reported = true;
        reportFromChild(QStringLiteral("bar ") + rectWords(globalRectOf(bar)) + QStringLiteral(" action ") +
                        rectWords(globalRectOf(bar->actionButton())) + QLatin1Char(' ') + bar->actionButton()->text());
    });
    watch.start(20);
    QApplication::exec();
    watch.stop();
    program.waitUntilClosed();
    reportFromChild(QStringLiteral("closed"));
}

TEST(SnackbarUnderX, TheFramingResetsBarReadsWithItsUndoOnTheDarkBar) {
    ScopedUserFolders folders;
    TempFolder media;
    const QString clip =
        QString::fromStdString(makeFfmpegClip(media, "snackbar_clip.mp4",
                                              {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=4", "-c:v",
                                               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
    const QString shots = testOutputFolder(QStringLiteral("desktop/snackbar"));
    XSession session(WindowManager::openbox, QSize(1600, 900));
    ASSERT_TRUE(session.started()) << session.failure().toStdString();
    TestProgramChild child(session, QStringLiteral("SnackbarChild.*"), QString::fromLatin1(kSnackbarChildClip), clip);
    const auto readChild = [&] { return readSnackbarChildReport(child.output()); };
    const auto errorsText = [&] { return child.errors().toStdString(); };
    ASSERT_TRUE(waitUntil([&] { return readChild().reset || !child.running(); }, 120000));
    const std::optional<QPoint> reset = readChild().reset;
    ASSERT_TRUE(reset) << errorsText();

    // The press a person's hand makes, through the X server.
    waitForStillScreen(session, QRect(QPoint(0, 0), session.screenSize()));
    session.click(*reset);
    const bool shown = waitUntil([&] { return !readChild().bar.isEmpty(); }, 30000);
    if (!shown) child.end();
    ASSERT_TRUE(shown) << "the reset showed no bar with an action; " << errorsText();
    const SnackbarChildReport report = readChild();
    EXPECT_EQ(report.actionLabel.toStdString(), "Undo");

    // The bar as it shows, once drawn: its message and its action each against the bar's surface.
    QImage barShot;
    const bool drawn = waitUntil(
        [&] {
            barShot = session.screenshot().copy(report.bar);
            return !barShot.isNull() && distinctColours(barShot, 16) >= 3;
        },
        30000);
    waitForStillScreen(session, report.bar);
    barShot = session.screenshot().copy(report.bar);
    barShot.save(shots + QStringLiteral("/framing_reset_bar.png"));
    session.screenshot().save(shots + QStringLiteral("/screen.png"));
    EXPECT_TRUE(drawn) << "the bar never drew its words at " << report.bar.x() << "," << report.bar.y() << " "
                       << report.bar.width() << "x" << report.bar.height();
    EXPECT_GT(darkShare(barShot), 0.5) << "the snack bar is drawn dark";
    const QRect actionInBar = report.action.translated(-report.bar.topLeft()) & barShot.rect();
    const QImage actionShot = barShot.copy(actionInBar);
    const QImage messageShot = barShot.copy(0, 0, std::max(1, actionInBar.left()), barShot.height());
    const double actionContrast = inkContrast(actionShot, 6);
    const double messageContrast = inkContrast(messageShot, 6);
    std::printf("snack bar contrast: message %5.2f:1, \"%s\" %5.2f:1 (goal >= 4.5)\n", messageContrast,
                qPrintable(report.actionLabel), actionContrast);
    std::fflush(stdout);
    EXPECT_GE(actionContrast, 4.5) << "the bar's \"Undo\" cannot be read on it";
    EXPECT_GE(messageContrast, 4.5) << "the bar's message cannot be read on it";

    child.end();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errorsText();
    EXPECT_TRUE(readSnackbarChildReport(child.output()).closed) << "the teardown did not finish; " << errorsText();
}
