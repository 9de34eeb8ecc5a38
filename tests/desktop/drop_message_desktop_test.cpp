// Files named as video that hold none, dragged in from a file manager onto the real studio's
// picture and onto its timeline on an X server with openbox, as a person does: an empty
// "zero.mp4" and a text file named "text.mov". The window answers each in a snack bar that says
// the video cannot be decoded, never that MP4 or MOV is an unsupported type. A sound file with a
// long name that holds no sound is told of in a bar that wraps the whole message inside the
// window.
//
// The child is this test program again, started with a flag in the environment: then only
// DropMessageChild runs, the studio as the program builds it, reporting on its output where the
// picture and the timeline lie and each message its snack bar shows; the drags are the parent's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <optional>

#include "desktop/file_manager.h"
#include "desktop/screen_checks.h"
#include "desktop/studio_process.h"
#include "desktop/x_session.h"
#include "main/main_window.h"
#include "shell/view/snackbar_host.h"
#include "shell/view/studio_shell.h"
#include "support/event_loop.h"
#include "support/studio_program.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr const char* kDropMessageChild = "ORVELLE_DROP_MESSAGE_CHILD";
// Where the file manager's window shows: left of the studio's picture, above its timeline.
constexpr QPoint kFileManagerAt{20, 20};

void reportFromChild(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString pointWords(const QPoint& point) {
    return QStringLiteral("%1 %2").arg(point.x()).arg(point.y());
}

// What the child reported: "picture x y", "timeline x y", "bar x y w h <text>", "shown <lines>
// <the lines drawn, run together>", "hidden", "closed".
struct DropChildReport {
    std::optional<QPoint> picture;
    std::optional<QPoint> timeline;
    QStringList messages;
    QRect lastBar;
    int lastLines = 0;
    QString lastDrawn;
    bool barShown = false;
    bool closed = false;
};

DropChildReport readDropChildReport(const QByteArray& output) {
    DropChildReport report;
    for (const QByteArray& raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 3 && (words[0] == QLatin1String("picture") || words[0] == QLatin1String("timeline"))) {
            (words[0] == QLatin1String("picture") ? report.picture : report.timeline) =
                QPoint(words[1].toInt(), words[2].toInt());
        } else if (words.size() > 5 && words[0] == QLatin1String("bar")) {
            report.lastBar = QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt());
            report.messages << line.section(QLatin1Char(' '), 5);
            report.barShown = true;
        } else if (words.size() > 2 && words[0] == QLatin1String("shown")) {
            report.lastLines = words[1].toInt();
            report.lastDrawn = line.section(QLatin1Char(' '), 2);
        } else if (words.size() == 1 && words[0] == QLatin1String("hidden")) {
            report.barShown = false;
        } else if (words.size() == 1 && words[0] == QLatin1String("closed")) {
            report.closed = true;
        }
    }
    return report;
}


}  // namespace

// Runs only as the child of DropMessageUnderX.
TEST(DropMessageChild, ShowsTheEmptyStudioUntilItsWindowCloses) {
    if (qEnvironmentVariable(kDropMessageChild).isEmpty()) GTEST_SKIP() << "runs only as the child of the drop test";
    StudioProgram program;
    ASSERT_TRUE(program.started());
    program.window().setQuitWhenDestroyed(true);
    // Right of the file manager and within the 900 px screen with the manager's frame.
    program.window().resize(1360, 820);
    program.window().move(220, 20);

    // Where the picture and the main video row lie, once the window is on the screen.
    QTimer watch;
    bool placed = false;
    QString lastMessage;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!placed && program.window().isVisible()) {
            drainEvents();
            PreviewArea* preview = program.workspace().preview();
            QWidget* surface = preview->surfaceWidget();
            TimelineTrackView* track = program.timeline().trackView();
            if (surface->isVisible() && track->viewport()->isVisible() && track->viewport()->height() > 120) {
                placed = true;
                reportFromChild(QStringLiteral("picture ") +
                                pointWords(surface->mapToGlobal(surface->rect().center())));
                const double rowY = track->layout().videoRowTop(0) + 36.0 + kTimelineRulerHeightPx;
                reportFromChild(QStringLiteral("timeline ") +
                                pointWords(track->viewport()->mapToGlobal(
                                    QPoint(track->viewport()->width() / 2, static_cast<int>(rowY)))));
            }
        }
        SnackbarHost* bar = program.shell().snackbar();
        if (!bar || !bar->isVisible()) {
            if (!lastMessage.isEmpty()) reportFromChild(QStringLiteral("hidden"));
            lastMessage.clear();
            return;
        }
        if (bar->text() == lastMessage) return;
        lastMessage = bar->text();
        const QRect box(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        reportFromChild(QStringLiteral("bar %1 %2 %3 %4 ").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height()) +
                        lastMessage);
        reportFromChild(QStringLiteral("shown %1 ").arg(bar->shownLines().count(QLatin1Char('\n')) + 1) +
                        QString(bar->shownLines()).remove(QLatin1Char('\n')));
    });
    watch.start(20);
    QApplication::exec();
    watch.stop();
    program.waitUntilClosed();
    reportFromChild(QStringLiteral("closed"));
}

TEST(DropMessageUnderX, AnEmptyMp4AndATextMovDroppedAreSaidToBeVideoThatCannotBeDecoded) {
    ScopedUserFolders folders;
    TempFolder media;
    const QString zero = media.file(QStringLiteral("zero.mp4"));
    const QString text = media.file(QStringLiteral("text.mov"));
    const QString longName = QStringLiteral(
        "voice_over_take_seven_for_the_ridge_descent_with_the_whole_crew_recorded_on_the_chairlift_2026-12-20.mp3");
    const QString voice = media.file(longName);
    {
        QFile notVoice(voice);
        ASSERT_TRUE(notVoice.open(QIODevice::WriteOnly));
        notVoice.write("not audio");
        QFile empty(zero);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        QFile notes(text);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("Shot list: ridge, descent, car park.\n");
    }
    const QString shots = testOutputFolder(QStringLiteral("desktop/drop_message"));
    XSession session(WindowManager::openbox, QSize(1600, 900));
    ASSERT_TRUE(session.started()) << session.failure().toStdString();
    TestProgramChild child(session, QStringLiteral("DropMessageChild.*"), QString::fromLatin1(kDropMessageChild),
                           QStringLiteral("1"));
    const auto readChild = [&] { return readDropChildReport(child.output()); };
    const auto errorsText = [&] { return child.errors().toStdString(); };
    ASSERT_TRUE(waitUntil([&] { return readChild().timeline || !child.running(); }, 120000));
    const DropChildReport placed = readChild();
    ASSERT_TRUE(placed.picture && placed.timeline) << errorsText();

    const QString damaged = QStringLiteral("This video is damaged and cannot be decoded.");
    const QString noAudio = QStringLiteral("Could not import audio from ") + longName +
                            QStringLiteral(". Check that the file has a decodable audio stream.");
    struct Drop {
        const char* name;
        QString file;
        QPoint at;
        QString message;
    };
    for (const Drop& drop : {Drop{"zero.mp4 on the picture", zero, *placed.picture, damaged},
                             Drop{"text.mov on the timeline", text, *placed.timeline, damaged},
                             Drop{"a long-named mp3 on the timeline", voice, *placed.timeline, noAudio}}) {
        SCOPED_TRACE(drop.name);
        // The last message has gone, so that the same words again are a message of their own.
        ASSERT_TRUE(waitUntil([&] { return !readChild().barShown; }, 60000)) << "the last message stayed";
        const qsizetype before = readChild().messages.size();
        waitForStillScreen(session, QRect(QPoint(0, 0), session.screenSize()));
        FileManager manager(session, kFileManagerAt, drop.file);
        ASSERT_TRUE(manager.ready()) << "the file manager never showed";
        EXPECT_EQ(manager.dragTo(session, drop.at), QByteArrayLiteral("dropped copy"))
            << "the window refused the file";
        const bool told = waitUntil([&] { return readChild().messages.size() > before; }, 60000);
        session.screenshot().save(shots + QLatin1Char('/') + QString::fromLatin1(drop.name) + QStringLiteral(".png"));
        if (!told) child.end();
        ASSERT_TRUE(told) << "no message for the dropped file; " << errorsText();
        const DropChildReport report = readChild();
        EXPECT_EQ(report.messages.mid(before).join(QLatin1Char('|')).toStdString(), drop.message.toStdString());

        // The bar lies on the screen, no wider than a bar grows (the screenshot kept above shows
        // it), and draws the whole message, a long one on lines of its own.
        EXPECT_LE(report.lastBar.width(), SnackbarHost::kMaxWidthPx);
        EXPECT_TRUE(QRect(QPoint(0, 0), session.screenSize()).contains(report.lastBar))
            << report.lastBar.x() << "," << report.lastBar.y() << " " << report.lastBar.width() << "x"
            << report.lastBar.height();
        EXPECT_EQ(report.lastDrawn.toStdString(), drop.message.toStdString());
        if (drop.message.size() > 100) {
            EXPECT_GT(report.lastLines, 1) << "a long message on one line";
        }
    }

    child.end();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errorsText();
    EXPECT_TRUE(readDropChildReport(child.output()).closed) << "the teardown did not finish; " << errorsText();
}
