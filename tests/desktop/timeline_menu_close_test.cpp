// Closing the studio's window while one of the timeline's menus is open, on a real X server: the
// program (its real main window, application and timeline) runs in a child process, a right-click
// or click through XTest opens the menu, and the window's close request comes from the window
// manager as a person's click on the close button would send it. The child must end normally,
// with its teardown done. The open menu is also looked at: 48 px items on the studio's dark
// palette.
//
// The child is this test program again, started with the case's name in the environment: then
// only TimelineMenuChild runs, building the studio and reporting on its output where the case's
// target lies and what the open menu is; everything else is read from the screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "desktop/screen_checks.h"
#include "desktop/x_session.h"
#include "editors/view/reframe_rail.h"
#include "editors/view/reframe_rail_layers.h"
#include "main/main_window.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/studio_program.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"
#include "timeline_panel/view/cut_point_affordance.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_reframe_lanes.h"
#include "timeline_panel/view/timeline_track_view.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr const char* kMenuChildCase = "ORVELLE_TIMELINE_MENU_CHILD";
constexpr const char* kMenuChildClip = "ORVELLE_TIMELINE_MENU_CLIP";

// The child's edit: a 360 clip "k" (0–6 s) with a reframe keyframe at 2 s, a flat clip "p"
// touching it (6–12 s) so the cut between them offers its plus, and a GPS staging clip "g".
void loadMenuChildProject(ProjectState& project, const QString& clipPath) {
    auto settings = std::make_shared<Insta360ClipSettings>();
    settings->enabled = true;
    auto keyframe = std::make_shared<ReframeKeyframe>();
    keyframe->sourceTimeMs = 2000;
    settings->keyframes = makeSharedList<ReframeKeyframe::Ptr>({keyframe});
    auto spherical = std::make_shared<VideoClip>(*videoClip("k", 0, 6000, 0, 0, "clip"));
    spherical->insta360 = settings;
    auto timeline = std::make_shared<Timeline>(*timelineOf({spherical, videoClip("p", 6000, 6000, 0, 6000, "clip")}));
    timeline->gpsStagingClips = makeSharedList<GpsStagingClip::Ptr>({stagingClip("g", "gps-1", 0, 0, 8000)});
    Project loaded;
    loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("clip", 320, 180, 0, clipPath.toStdString())});
    loaded.timeline = timeline;
    project.loadProject(loaded);
    project.setTimelinePxPerMs(0.1);
}

// Where the case's press goes, in screen coordinates, once the timeline shows it.
std::optional<QPoint> menuChildTarget(const QString& which, TimelineTrackView& view) {
    if (which == QLatin1String("gps")) {
        const QRect box = view.hitRegion(QStringLiteral("gps-clip-g"));
        if (box.isEmpty()) return std::nullopt;
        return view.viewport()->mapToGlobal(box.center());
    }
    if (which == QLatin1String("keyframe")) {
        ReframeRail* rail = view.reframeLanes()->railFor("k");
        if (!rail || rail->hitAreas().empty()) return std::nullopt;
        ReframeRailHitArea* node = rail->hitAreas().front();
        return node->mapToGlobal(node->rect().center());
    }
    for (CutPointAffordance* plus : view.viewport()->findChildren<CutPointAffordance*>()) {
        // Its right half, over the flat clip that has no lane.
        if (plus->isVisible()) return plus->mapToGlobal(QPoint(CutPointAffordance::kSizePx * 3 / 4, plus->height() / 2));
    }
    return std::nullopt;
}

void reportFromChild(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// What the child reported: "target x y", "menu name x y w h itemHeights...", "closed".
struct MenuChildReport {
    std::optional<QPoint> target;
    QString menuName;
    QRect menuRect;
    QList<int> itemHeights;
    bool closed = false;
};

MenuChildReport readMenuChildReport(const QByteArray& output) {
    MenuChildReport report;
    for (const QByteArray& raw : output.split('\n')) {
        const QStringList words = QString::fromUtf8(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 3 && words[0] == QLatin1String("target")) {
            report.target = QPoint(words[1].toInt(), words[2].toInt());
        } else if (words.size() >= 6 && words[0] == QLatin1String("menu")) {
            report.menuName = words[1];
            report.menuRect = QRect(words[2].toInt(), words[3].toInt(), words[4].toInt(), words[5].toInt());
            for (qsizetype index = 6; index < words.size(); ++index) report.itemHeights << words[index].toInt();
        } else if (words.size() == 1 && words[0] == QLatin1String("closed")) {
            report.closed = true;
        }
    }
    return report;
}

}  // namespace

// Runs only as the child of TimelineMenusUnderX.
TEST(TimelineMenuChild, ShowsTheStudioUntilItsWindowCloses) {
    const QString which = qEnvironmentVariable(kMenuChildCase);
    if (which.isEmpty()) GTEST_SKIP() << "runs only as the child of the close test";
    StudioProgram program;
    ASSERT_TRUE(program.started());
    program.window().setQuitWhenDestroyed(true);
    loadMenuChildProject(program.project(), qEnvironmentVariable(kMenuChildClip));
    auto* view = program.timeline().findChild<TimelineTrackView*>();
    ASSERT_NE(view, nullptr);
    std::optional<QPoint> target;
    ASSERT_TRUE(waitUntil([&] { return (target = menuChildTarget(which, *view)).has_value(); }, 60000))
        << "the timeline never showed the target of " << which.toStdString();
    reportFromChild(QStringLiteral("target %1 %2").arg(target->x()).arg(target->y()));

    // The open menu, reported once: its name, place and the heights of its items.
    QTimer watch;
    bool reported = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (reported || !menu || !menu->isVisible()) return;
        reported = true;
        QStringList words{QStringLiteral("menu"), menu->objectName(), QString::number(menu->x()),
                          QString::number(menu->y()), QString::number(menu->width()),
                          QString::number(menu->height())};
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) words << QString::number(menu->actionGeometry(action).height());
        }
        reportFromChild(words.join(QLatin1Char(' ')));
    });
    watch.start(20);
    QApplication::exec();
    watch.stop();
    EXPECT_EQ(program.window().centralWidget(), nullptr) << "the window's teardown did not finish";
    program.waitUntilClosed();
    reportFromChild(QStringLiteral("closed"));
}

TEST(TimelineMenusUnderX, ClosingTheWindowWithAMenuOpenEndsTheProgramCleanly) {
    TempFolder media;
    const QString clip = QString::fromStdString(
        makeFfmpegClip(media, "menu_clip.mp4",
                       {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=12", "-c:v", "libx264", "-preset",
                        "ultrafast", "-pix_fmt", "yuv420p"}));
    const QString shots = testOutputFolder(QStringLiteral("desktop/timeline_menus"));
    struct Case {
        const char* which;
        Qt::MouseButton button;
        const char* menu;
    };
    for (const Case& menuCase : {Case{"gps", Qt::RightButton, "gpsClipMenu"},
                                 Case{"keyframe", Qt::RightButton, "reframeKeyframeMenu"},
                                 Case{"plus", Qt::LeftButton, "transitionKindMenu"}}) {
        SCOPED_TRACE(menuCase.which);
        // Each case's program on folders of its own: the children's edits are made up, and one
        // case's saved project must not be the next case's previous version.
        ScopedUserFolders folders;
        XSession session(WindowManager::openbox, QSize(1600, 900));
        ASSERT_TRUE(session.started()) << session.failure().toStdString();
        QProcessEnvironment environment = session.environment();
        environment.insert(QString::fromLatin1(kMenuChildCase), QString::fromLatin1(menuCase.which));
        environment.insert(QString::fromLatin1(kMenuChildClip), clip);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setReadChannel(QProcess::StandardOutput);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=TimelineMenuChild.*"), QStringLiteral("--gtest_brief=1")});
        QByteArray output;
        QByteArray errors;
        const auto readChild = [&] {
            output += child.readAllStandardOutput();
            errors += child.readAllStandardError();
            return readMenuChildReport(output);
        };
        ASSERT_TRUE(waitUntil([&] { return readChild().target || child.state() == QProcess::NotRunning; }, 120000));
        const MenuChildReport shown = readChild();
        ASSERT_TRUE(shown.target) << errors.toStdString();

        // The press a person's hand makes, through the X server.
        session.moveTo(*shown.target);
        const auto pressed = [&] { return !readChild().menuName.isEmpty(); };
        if (menuCase.button == Qt::RightButton) {
            session.rightClick(*shown.target);
        } else {
            session.click(*shown.target);
        }
        ASSERT_TRUE(waitUntil(pressed, 30000)) << "no menu opened; " << errors.toStdString();
        const MenuChildReport open = readChild();
        EXPECT_EQ(open.menuName.toStdString(), menuCase.menu);
        for (const int height : open.itemHeights) EXPECT_EQ(height, 48) << "every item of the menu is 48 px high";

        // The menu as it shows: the studio's dark surface with readable text. Read once it has
        // drawn: mostly dark, its labels' part inked and standing still for a while (a menu
        // caught mid-draw holds a few colours already). The kind menu's rows lead with their
        // moving previews, so only the labels' part must stand still.
        const auto labelsOf = [](const QImage& menu) {
            return menu.copy(menu.width() * 45 / 100, 0, menu.width() * 55 / 100, menu.height());
        };
        QImage menuShot;
        QImage settled;
        QElapsedTimer since;
        const bool drawn = waitUntil(
            [&] {
                menuShot = session.screenshot().copy(open.menuRect);
                if (menuShot.isNull()) return false;
                const QImage labels = labelsOf(menuShot);
                if (settled.isNull() || changedShare(settled, labels) > 0.0) {
                    settled = labels;
                    since.restart();
                }
                return darkShare(menuShot) > 0.6 && distinctColours(labels, 16) >= 3 && since.elapsed() >= 400;
            },
            30000);
        menuShot.save(shots + QStringLiteral("/") + QString::fromLatin1(menuCase.which) + QStringLiteral(".png"));
        ASSERT_TRUE(drawn) << "the menu never drew its dark surface and labels";
        EXPECT_GT(darkShare(menuShot), 0.6) << "the menu is drawn on the studio's dark palette";
        const QImage labels = labelsOf(menuShot);
        // A menu's 13 px labels have fewer solid pixels than a dialog's.
        EXPECT_GE(inkContrast(labels, 6), 4.5) << "the labels read on the menu's surface";

        std::optional<ShownWindow> window;
        for (const ShownWindow& candidate : session.windows()) {
            if (candidate.title == QLatin1String("Orvelle") && candidate.rect.width() >= 640) window = candidate;
        }
        ASSERT_TRUE(window) << "the studio's window is not on the screen";
        session.closeWindow(window->id);
        ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 60000))
            << "the program did not end after its window closed";
        readChild();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << errors.toStdString();
        EXPECT_TRUE(readMenuChildReport(output).closed) << "the teardown did not finish; " << errors.toStdString();
    }
}
