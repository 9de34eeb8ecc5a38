/*
 * Runs a real StudioShell against a recorded window manager and frames that end on demand, and
 * checks its sizes, the life of its panes, full screen and closing. The fixture owns the state and
 * services a shell points to, and makeShell() wires them up; a test then changes studioState_ or
 * calls the shell, and reads the outcome from the shell or from window_. Work put off to a frame's
 * end waits in frames_ until endFrame(), so minimum sizes and stored heights are checked after
 * that call. Sliding slots and the close sequence take real time and are awaited with waitUntil().
 */
#include "shell/view/studio_shell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include "diagnostics/model/crash_reporting.h"
#include "map/model/map_cache_registry.h"
#include "project/model/project_library_state.h"
#include "project/project_storage_test_support.h"
#include "shell/view/timeline_divider.h"
#include "shell/window_manager_double.h"
#include "analytics/model/desktop_analytics.h"
#include "main/model/http_client_factory.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {
namespace {

using testing::RecordedWindowManager;

// Frames end when the test says so.
struct ManualFrames {
    // The object a task was deferred for sits beside it as a QPointer, which turns null when that
    // object is destroyed, so endFrame() can skip work for a shell that is gone.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> tasks;
    AfterThisFrame deferral() {
        // The returned function keeps a pointer to this object, which therefore has to outlive the
        // shells that defer through it.
        return [this](QObject* context, std::function<void()> task) { tasks.emplace_back(context, std::move(task)); };
    }
    void endFrame() {
        // Taken out before running, so a task that defers more work adds it to the next frame
        // instead of growing the vector while it is being walked.
        auto pending = std::move(tasks);
        tasks.clear();
        for (auto& [context, task] : pending) {
            if (context) {
                task();
            }
        }
    }
};

// Tests hold their shells in local variables, so a shell is destroyed before the fixture's members
// whose addresses it was given.
class StudioShellTest : public ::testing::Test {
protected:
    // The shell comes back already shown, so tasks from its first layout may be waiting in
    // frames_; tests that need a known starting point end the frame or clear the list.
    std::unique_ptr<StudioShell> makeShell(StudioScreens screens = {}) {
        StudioShellServices services;
        services.studio = &studioState_;
        services.windowManager = &window_;
        services.afterThisFrame = frames_.deferral();
        services.subprocesses = &registry_;
        // Reads library_ at the time of the call, so it gives null unless the test has created a
        // library, even after the shell was built.
        services.existingProjectLibrary = [this] { return library_.get(); };
        auto shell = std::make_unique<StudioShell>(std::move(services), std::move(screens));
        shell->resize(1100, 760);
        shell->show();
        return shell;
    }

    // The order of declaration matters: the folders are in place before anything else is built,
    // clients_ feeds analytics_, analytics_ feeds studioState_, and crash_ feeds registry_. Moving
    // one above its source would hand out an object not yet constructed.
    testing::ScopedUserFolders folders_;
    HttpClientFactory clients_{QString()};
    DesktopAnalytics analytics_{clients_};
    StudioState studioState_{analytics_};
    RecordedWindowManager window_;
    ManualFrames frames_;
    CrashReporting crash_;
    SubprocessRegistry registry_{crash_};
    std::unique_ptr<ProjectLibraryState> library_;
};

TEST(StudioShellRules, MaximumTimelineHeightAndPanes) {
    // Available height first, then the tallest timeline allowed. The results run from a floor of
    // 220 to 520, and the share is not constant: 900 gives 432, which is 48 percent, while 600
    // gives 272, about 45 percent.
    const std::pair<double, double> heights[] = {{900, 432}, {500, 220}, {600, 272}, {1200, 520}, {0, 220}};
    for (const auto& [available, maximum] : heights) {
        EXPECT_DOUBLE_EQ(StudioShell::maxTimelineHeight(available), maximum) << available;
    }
    // The first flag is the left pane, the second the right panel. Alone they add 172 and 192 to
    // 1024, but together they add 512, so the width for both is not the sum of the two.
    EXPECT_EQ(StudioShell::minimumWindowWidth(false, false), 1024);
    EXPECT_EQ(StudioShell::minimumWindowWidth(true, false), 1196);
    EXPECT_EQ(StudioShell::minimumWindowWidth(false, true), 1216);
    EXPECT_EQ(StudioShell::minimumWindowWidth(true, true), 1536);
    EXPECT_EQ(StudioShell::leftPaneKind("text"), "text");
    // An unknown id falls back to a fixed kind, gauges on the left and account on the right,
    // rather than failing.
    EXPECT_EQ(StudioShell::leftPaneKind("somethingElse"), "gauges");
    EXPECT_EQ(StudioShell::rightPanelKind("transition"), "transition");
    EXPECT_EQ(StudioShell::rightPanelKind("account"), "account");
    EXPECT_EQ(StudioShell::rightPanelKind("unknown"), "account");
}

TEST_F(StudioShellTest, SettingTheTimelineHeight) {
    auto shell = makeShell();
    struct Case {
        double start, wanted, available, expected;
    };
    // With 900 available the limit is 432, so 1000 is cut to it, and 100 is raised to the floor of
    // 220. With 500 available the limit is itself 220, so asking for 400 ends below the starting
    // 260.
    const Case cases[] = {
        {260, 260.4, 900, 260},  // less than 0.5 changes nothing
        {260, 300, 900, 300},   {260, 1000, 900, 432},
        {260, 100, 900, 220},   {300, 260, 600, 260},  // the double tap's height fits under 272
        {260, 400, 500, 220},
    };
    for (const auto& c : cases) {
        // Stores the start with 2000 available, so that no limit touches it and the previous case
        // leaves no trace.
        shell->setTimelineHeight(c.start, 2000);
        ASSERT_DOUBLE_EQ(shell->timelineHeight(), c.start);
        shell->setTimelineHeight(c.wanted, c.available);
        EXPECT_DOUBLE_EQ(shell->timelineHeight(), c.expected) << c.wanted << " in " << c.available;
    }

    // A window laid out short for a moment and grown again before the frame ends (a busy start)
    // keeps the height the user had.
    shell->setTimelineHeight(400, 2000);
    // Drops work queued so far, so that the frame ended below runs what these two resizes
    // deferred.
    frames_.tasks.clear();
    shell->resize(1100, 500);
    QApplication::processEvents();
    EXPECT_EQ(shell->timeline()->height(), 220);
    shell->resize(1100, 1000);
    QApplication::processEvents();
    // The short layout may have left a task behind, but by now the window has room again, so the
    // task must go by the present layout and not by the 220 shown earlier.
    frames_.endFrame();
    EXPECT_DOUBLE_EQ(shell->timelineHeight(), 400);

    // A layout pass on a short window shows 220 and stores it after the frame.
    shell->resize(1100, 2000);
    QApplication::processEvents();
    shell->setTimelineHeight(400, 2000);
    // Discards what growing to 2000 queued; the endFrame() below then belongs to the short layout
    // alone.
    frames_.tasks.clear();
    shell->resize(1100, 500);
    QApplication::processEvents();
    EXPECT_EQ(shell->timeline()->height(), 220);
    // The shown and the stored height differ until the frame ends: 220 on screen, 400 still
    // remembered.
    EXPECT_DOUBLE_EQ(shell->timelineHeight(), 400);
    frames_.endFrame();
    EXPECT_DOUBLE_EQ(shell->timelineHeight(), 220);

    // Dragging the divider up makes the timeline taller; a double tap goes back to 260.
    shell->resize(1100, 900);
    QApplication::processEvents();
    QTest::mousePress(shell->divider(), Qt::LeftButton, {}, QPoint(10, 4));
    // The press was at y 4 and the pointer goes to y -76, 80 pixels up, so the stored 220 becomes
    // 300. The event carries the left button as held, which makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, -76), shell->divider()->mapToGlobal(QPointF(10, -76)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(shell->divider(), &move);
    EXPECT_DOUBLE_EQ(shell->timelineHeight(), 300);
    QTest::mouseDClick(shell->divider(), Qt::LeftButton, {}, QPoint(10, 4));
    EXPECT_DOUBLE_EQ(shell->timelineHeight(), 260);
}

TEST_F(StudioShellTest, MinimumWindowSizeFollowsTheOpenPanes) {
    // Set before the shell exists, so the shell meets a window below the minimum in both
    // directions.
    window_.currentSize = QSizeF(968, 568);
    auto shell = makeShell();
    frames_.endFrame();
    EXPECT_EQ(window_.minimumSize, QSizeF(1024, 640));
    EXPECT_EQ(window_.currentSize, QSizeF(1024, 640)) << "a small first window is widened and made 640 tall";

    window_.currentSize = QSizeF(1100, 760);
    studioState_.toggleGaugesPanel();
    frames_.endFrame();
    EXPECT_EQ(window_.minimumSize, QSizeF(1196, 640));
    // The width grows by 96 to reach the new minimum of 1196, while the height of 760 is already
    // above 640 and stays.
    EXPECT_EQ(window_.currentSize, QSizeF(1196, 760));
    studioState_.toggleRightPanel("export");
    frames_.endFrame();
    EXPECT_EQ(window_.minimumSize, QSizeF(1536, 640));
    EXPECT_EQ(window_.currentSize, QSizeF(1536, 760));

    // Another left pane keeps the pair: nothing is applied again.
    window_.log.clear();
    studioState_.toggleTextPanel();
    frames_.endFrame();
    EXPECT_TRUE(window_.log.empty());
    EXPECT_EQ(shell->shownLeftPaneKind(), std::optional<std::string>("text"));
    EXPECT_EQ(shell->shownRightPanelKind(), std::optional<std::string>("export"));

    // Where the grown window would leave the screen, it keeps its width and the panes share it.
    studioState_.closeRightPanel();
    frames_.endFrame();
    // Text pane and export panel together want 1536, but there is room for 1518. The window is not
    // stretched to 1518 either: it stays at 1440, and the minimum comes down to that width, since
    // a minimum above the real size could not be met.
    window_.currentSize = QSizeF(1440, 868);
    window_.roomToScreenEdge = 1518;
    studioState_.toggleRightPanel("export");
    frames_.endFrame();
    EXPECT_EQ(window_.minimumSize, QSizeF(1440, 640));
    EXPECT_EQ(window_.currentSize, QSizeF(1440, 868)) << "the window grew past its screen's edge";
    window_.roomToScreenEdge = 0;
    window_.log.clear();

    // A shell that left the screen before the frame ended applies nothing.
    studioState_.closeRightPanel();
    // Hidden but still alive, so its queued tasks do run in endFrame(). It is the shell that has
    // to notice it is off screen; the null check in ManualFrames does not help here.
    shell->hide();
    frames_.endFrame();
    EXPECT_TRUE(window_.log.empty());
}

// A pane that counts its openings: each show() after a hide().
class CountedPane : public QLabel {
public:
    CountedPane(const QString& text, int& openings, QWidget* parent) : QLabel(text, parent), openings_(openings) {}
    // Qt's show() and hide() both go through this virtual method, so overriding it catches each of
    // them.
    void setVisible(bool visible) override {
        // isHidden() reads the widget's own flag, whereas isVisible() is also false when just a
        // parent is hidden. It must be asked before the base call clears the flag. A new child
        // starts hidden, so its first showing counts as one.
        if (visible && isHidden()) {
            ++openings_;
        }
        QLabel::setVisible(visible);
    }

private:
    // Refers to a counter in the test's map, which must outlive the pane.
    int& openings_;
};

// Every pane and panel, whichever side: built at its first opening and never again, hidden while
// closed and shown again as it was; the slot's closing keeps it on screen until it is shut.
TEST_F(StudioShellTest, EveryPaneIsBuiltOnceAndShownAgainAsItWasWhenItReopens) {
    // Member pointers and callbacks let one script run for the left and the right side alike.
    struct Side {
        const char* kind;
        const char* other;
        std::function<void(StudioState&, const char*)> open;
        std::function<void(StudioState&)> close;
        QWidget* (StudioShell::*pane)() const;
        QWidget* (StudioShell::*slot)() const;
    };
    // The left side has a toggle per pane where the right side has one that takes the kind.
    // Toggles close a pane that is already open, so the script calls open just for a kind that is
    // not showing.
    const auto openLeft = [](StudioState& studio, const char* kind) {
        if (std::string(kind) == "aiAudio") {
            studio.toggleAiAudioPanel();
        } else if (std::string(kind) == "transitions") {
            studio.toggleTransitionsPanel();
        } else if (std::string(kind) == "text") {
            studio.toggleTextPanel();
        } else {
            studio.toggleGaugesPanel();
        }
    };
    const auto closeLeft = [](StudioState& studio) { studio.closePanel(); };
    const auto openRight = [](StudioState& studio, const char* kind) { studio.toggleRightPanel(kind); };
    const auto closeRight = [](StudioState& studio) { studio.closeRightPanel(); };
    const Side sides[] = {
        {"aiAudio", "text", openLeft, closeLeft, &StudioShell::leftPane, &StudioShell::leftPaneSlot},
        {"audio", "record", openRight, closeRight, &StudioShell::rightPanel, &StudioShell::rightPanelSlot},
        {"transition", "insta360", openRight, closeRight, &StudioShell::rightPanel, &StudioShell::rightPanelSlot},
        {"account", "export", openRight, closeRight, &StudioShell::rightPanel, &StudioShell::rightPanelSlot},
    };
    for (const Side& side : sides) {
        SCOPED_TRACE(side.kind);
        std::map<std::string, int> built;
        std::map<std::string, int> openings;
        StudioScreens screens;
        for (const char* kind : {side.kind, side.other}) {
            auto& factories = side.pane == &StudioShell::leftPane ? screens.leftPanes : screens.rightPanels;
            // kind is copied, and it points to a string literal, so it stays valid after this
            // loop. The counter is handed out by reference, which is sound because a std::map does
            // not move its entries when others are added.
            factories[kind] = [&built, &openings, kind](QWidget* parent) {
                ++built[kind];
                return new CountedPane(QString::fromLatin1(kind), openings[kind], parent);
            };
        }
        auto shell = makeShell(std::move(screens));
        QWidget* slot = ((*shell).*side.slot)();
        side.open(studioState_, side.kind);
        const QPointer<QWidget> first = ((*shell).*side.pane)();
        // CountedPane has no Q_OBJECT macro, so a dynamic_cast is used to tell it from a plain
        // label.
        ASSERT_NE(dynamic_cast<CountedPane*>(first.data()), nullptr);
        EXPECT_TRUE(first->isVisible());
        // Waits until the slot has some width; closing it at zero would leave no slide for the
        // next checks to observe.
        ASSERT_TRUE(testing::waitUntil([&] { return slot->width() > 0 && first->width() > 0; }));

        side.close(studioState_);
        // The getter names the open pane and not the visible one: it is null as soon as closing
        // starts, while the widget stays on screen for the slide.
        EXPECT_EQ(((*shell).*side.pane)(), nullptr);
        EXPECT_TRUE(first->isVisible()) << "the pane stays on screen while its slot slides shut";
        ASSERT_TRUE(testing::waitUntil([&] { return slot->width() == 0; }));
        ASSERT_FALSE(first.isNull()) << "a closed pane is kept for its next opening";
        // Awaited apart from the width, because the pane may be hidden a little after the slot
        // reaches zero.
        EXPECT_TRUE(testing::waitUntil([&] { return !first->isVisible(); })) << "a shut slot hides its pane";

        side.open(studioState_, side.other);
        EXPECT_FALSE(first->isVisible()) << "another pane shows in its place";
        side.open(studioState_, side.kind);
        EXPECT_EQ(((*shell).*side.pane)(), first.data()) << "the same pane shows again";
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(openings[side.kind], 2);

        // Reopened while its slot still slides shut: the same pane, and a new opening of it.
        side.close(studioState_);
        EXPECT_TRUE(first->isVisible());
        side.open(studioState_, side.kind);
        EXPECT_EQ(((*shell).*side.pane)(), first.data());
        EXPECT_TRUE(first->isVisible());
        // The first opening, the one after a full close and this one make three. CountedPane
        // counts a show only after a hide, so the shell has to hide and show the pane again even
        // though it was still on screen.
        EXPECT_EQ(openings[side.kind], 3);
        side.open(studioState_, side.other);
        EXPECT_EQ(built[side.kind], 1);
        EXPECT_EQ(built[side.other], 1);
        shell.reset();
        EXPECT_TRUE(first.isNull()) << "the panes go with the shell";
    }
}

// The panes built ahead are built once the window has drawn its first frame, so their first
// opening only shows them; the others wait for their first opening.
TEST_F(StudioShellTest, PanesBuiltAheadAreBuiltAfterTheFirstFrameAndTheirOpeningOnlyShowsThem) {
    std::map<std::string, int> built;
    StudioScreens screens;
    for (const char* kind : {"gauges", "transitions", "text"}) {
        screens.leftPanes[kind] = [&built, kind](QWidget* parent) {
            ++built[kind];
            return new QLabel(QString::fromLatin1(kind), parent);
        };
    }
    // The text pane and the export panel are left out on purpose: they show that a factory alone
    // does not get a pane built early.
    screens.builtAheadLeftPanes = {"gauges", "transitions"};
    for (const char* kind : {"overlay", "export"}) {
        screens.rightPanels[kind] = [&built, kind](QWidget* parent) {
            ++built[kind];
            return new QLabel(QString::fromLatin1(kind), parent);
        };
    }
    screens.builtAheadRightPanels = {"overlay"};
    auto shell = makeShell(std::move(screens));
    EXPECT_TRUE(built.empty()) << "nothing is built before the window's first frame";
    // Frames end as they come, until the window has drawn and every kept pane and panel is there.
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            // Ending a frame on each poll lets building spread over several frames, as a finished
            // task may defer the next. Reading with operator[] also adds zero entries, so
            // built.empty() means something only before this wait.
            frames_.endFrame();
            return built["gauges"] + built["transitions"] + built["overlay"] == 3;
        },
        5000));
    EXPECT_EQ(built["gauges"], 1);
    EXPECT_EQ(built["transitions"], 1);
    EXPECT_EQ(built["text"], 0) << "a pane not built ahead is built at its opening";
    EXPECT_EQ(shell->leftPane(), nullptr);
    // findChildren() also returns hidden widgets, so the two panes built ahead are found in the
    // slot although leftPane() is null.
    const QList<QLabel*> hidden = shell->leftPaneSlot()->findChildren<QLabel*>();
    ASSERT_EQ(hidden.size(), 2);
    for (const QLabel* pane : hidden) EXPECT_FALSE(pane->isVisible()) << pane->text().toStdString();

    studioState_.toggleGaugesPanel();
    ASSERT_NE(qobject_cast<QLabel*>(shell->leftPane()), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(shell->leftPane())->text(), QStringLiteral("gauges"));
    EXPECT_TRUE(shell->leftPane()->isVisible());
    EXPECT_EQ(built["gauges"], 1) << "the opening built the pane again";
    studioState_.toggleTextPanel();
    // No waiting in between: a pane not built ahead is built during the toggle itself.
    EXPECT_EQ(built["text"], 1);

    // The right panel built ahead likewise: its opening shows it, another panel hides it, and it
    // comes back as it was; the panel not built ahead is built at its first opening only.
    EXPECT_EQ(built["export"], 0);
    EXPECT_EQ(shell->rightPanel(), nullptr);
    studioState_.openOverlayPanel();
    const QPointer<QWidget> overlay = shell->rightPanel();
    ASSERT_NE(qobject_cast<QLabel*>(overlay.data()), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(overlay.data())->text(), QStringLiteral("overlay"));
    EXPECT_TRUE(overlay->isVisible());
    studioState_.toggleRightPanel("export");
    ASSERT_FALSE(overlay.isNull()) << "a closed kept panel stays for its next opening";
    EXPECT_FALSE(overlay->isVisible());
    studioState_.openOverlayPanel();
    EXPECT_EQ(shell->rightPanel(), overlay.data());
    EXPECT_TRUE(overlay->isVisible());
    studioState_.toggleRightPanel("export");
    EXPECT_EQ(built["overlay"], 1) << "the opening built the panel again";
    EXPECT_EQ(built["export"], 1);
    shell.reset();
    EXPECT_TRUE(overlay.isNull()) << "the kept panel goes with the shell";
}

// A pane whose teardown changes the studio, as a closing conversation or composer does.
class PaneThatClosesOnTeardown : public QLabel {
public:
    PaneThatClosesOnTeardown(StudioState& studio, int& freed, QWidget* parent)
        : QLabel(QStringLiteral("pane"), parent), studio_(studio), freed_(freed) {}
    // These calls change the studio while the shell is still taking its panes apart. With gauges
    // open, the first pane to go switches the studio to transitions and the second closes that
    // again, so the shell must neither build a pane nor touch a freed one in response.
    ~PaneThatClosesOnTeardown() override {
        ++freed_;
        studio_.toggleRightPanel("export");
        studio_.toggleTransitionsPanel();
    }

private:
    StudioState& studio_;
    int& freed_;
};

TEST_F(StudioShellTest, TheShellsTeardownFreesEveryKeptPaneOnceEvenWhenTheirTeardownChangesTheStudio) {
    int freed = 0;
    int built = 0;
    StudioScreens screens;
    for (const char* kind : {"text", "gauges"}) {
        screens.leftPanes[kind] = [&](QWidget* parent) {
            ++built;
            return new PaneThatClosesOnTeardown(studioState_, freed, parent);
        };
    }
    screens.rightPanels["export"] = [](QWidget* parent) { return new QLabel(QStringLiteral("export"), parent); };
    auto shell = makeShell(std::move(screens));
    studioState_.toggleTextPanel();
    studioState_.toggleGaugesPanel();
    studioState_.toggleRightPanel("export");
    // Opening gauges hides the text pane but keeps it, so two live panes are waiting when the
    // shell goes.
    ASSERT_EQ(built, 2);
    const QPointer<QWidget> shown = shell->leftPane();
    ASSERT_NE(shown, nullptr);
    shell.reset();
    EXPECT_EQ(freed, 2) << "the shown pane and the hidden one, each once";
    EXPECT_TRUE(shown.isNull());
}

TEST_F(StudioShellTest, PanesComeFromTheirFactoriesAndUnbuiltOnesAreEmptyBoxes) {
    StudioScreens screens;
    screens.leftPanes["text"] = [](QWidget* parent) { return new QLabel(QStringLiteral("text pane"), parent); };
    auto shell = makeShell(std::move(screens));
    EXPECT_EQ(shell->leftPane(), nullptr);
    studioState_.toggleTextPanel();
    ASSERT_NE(qobject_cast<QLabel*>(shell->leftPane()), nullptr);
    // The pane has its final width before the slot does, so its contents are not laid out anew at
    // each step of the slide.
    EXPECT_EQ(shell->leftPane()->width(), 320) << "laid out at full width while the slot slides";
    EXPECT_TRUE(testing::waitUntil([&] { return shell->leftPaneSlot()->width() == 320; }, 2000));
    studioState_.toggleTransitionsPanel();
    ASSERT_NE(shell->leftPane(), nullptr);
    // The getter still returns a widget for a kind without a factory, so a non-null pane does not
    // prove that a real one was built.
    EXPECT_EQ(qobject_cast<QLabel*>(shell->leftPane()), nullptr) << "no transitions pane built yet: an empty box";
    studioState_.toggleTransitionsPanel();
    EXPECT_EQ(shell->leftPane(), nullptr);
    EXPECT_TRUE(testing::waitUntil([&] { return shell->leftPaneSlot()->width() == 0; }, 2000));
}

TEST_F(StudioShellTest, FullScreenShowsTheSameWorkspaceAlone) {
    StudioScreens screens;
    screens.workspace = [](QWidget* parent) { return new QLabel(QStringLiteral("workspace"), parent); };
    auto shell = makeShell(std::move(screens));
    // The shell registers itself as a listener when it is built, and sets preventClose so that a
    // close request does not end the window before the saving is done.
    ASSERT_EQ(window_.listeners.size(), 1u);
    EXPECT_TRUE(window_.preventClose);
    QWidget* workspace = shell->workspace();
    shell->onWindowEnterFullScreen();
    EXPECT_TRUE(shell->fullScreen());
    // The same widget is kept, so the workspace's own state survives the switch.
    EXPECT_EQ(shell->workspace(), workspace);
    EXPECT_TRUE(workspace->isVisible());
    EXPECT_FALSE(shell->divider()->isVisible());
    EXPECT_FALSE(shell->timeline()->isVisible());

    // The shell is not told of the change by an event; syncFullScreenState() has to take it from
    // the window manager.
    window_.fullScreen = false;
    shell->syncFullScreenState();
    EXPECT_FALSE(shell->fullScreen());
    EXPECT_TRUE(workspace->isVisible());
    EXPECT_TRUE(shell->divider()->isVisible());
    shell.reset();
    // A listener left behind would be a pointer to a destroyed shell.
    EXPECT_TRUE(window_.listeners.empty());
}

TEST_F(StudioShellTest, ClosingSavesThenKillsEveryChildThenDestroysTheWindow) {
    testing::TempFolder projects;
    MapCacheRegistry mapCache;
    library_ = std::make_unique<ProjectLibraryState>(crash_, mapCache, projects.path());
    auto shell = makeShell();

    // A child with a grandchild, both sleeping.
    const QString pidFile = projects.file(QStringLiteral("grandchild.pid"));
    SubprocessStartOptions options;
    // The sleep of 30 seconds is longer than the 15 second wait below, so a process found dead
    // then was killed and did not simply finish.
    options.environment = {{QStringLiteral("FAKE_FFMPEG_GRANDCHILD_PID_FILE"), pidFile},
                           {QStringLiteral("FAKE_FFMPEG_SLEEP_MS"), QStringLiteral("30000")}};
    options.reportFailure = false;
    const auto child = testing::awaitFuture(
        registry_.start(testing::builtProgram(QStringLiteral("fake_ffmpeg")), {}, SubprocessTag::export_, options));
    const pid_t grandchild = testing::readPidFile(pidFile);
    // Without a real pid the check for a living grandchild would prove nothing.
    ASSERT_GT(grandchild, 0);
    // Noted while the child runs, because it is looked up again when the child should be gone.
    const pid_t childPid = static_cast<pid_t>(child->processId());

    // The workspace's pending autosave: queued by the hook, written by the library's worker.
    shell->setBeforeCloseHook([this] {
        library_->saveProject(testing::storageTestProject("closing", "Closing", {"a"}));
        return QtFuture::makeReadyFuture();
    });
    std::vector<std::string> order;
    // Records the state at the moment of destruction. Checking afterwards could not tell whether
    // the file and the kills came before the window went or after it.
    window_.onDestroy = [&] {
        order.push_back(QFile::exists(projects.file(QStringLiteral("closing.json"))) ? "saved" : "not saved");
        order.push_back(testing::processAlive(childPid) || testing::processAlive(grandchild) ? "alive" : "dead");
        order.push_back("window_destroyed");
    };
    shell->onWindowClose();
    shell->onWindowClose();  // a second request while closing does nothing more
    EXPECT_TRUE(testing::waitUntil([&] { return !order.empty(); }, 15000));
    EXPECT_EQ(order, (std::vector<std::string>{"saved", "dead", "window_destroyed"}));
    EXPECT_EQ(std::count(window_.log.begin(), window_.log.end(), "destroy"), 1);
}

// A project whose save failed is not closed away on Enter: the question keeps the window open
// until "Close Anyway" is clicked.
TEST_F(StudioShellTest, ClosingOverAFailedSaveAsksAndEnterKeepsTheWindow) {
    auto shell = makeShell();
    std::optional<QString> unsaved = QStringLiteral("Could not create the projects folder.");
    // A message means that the project is unsaved. It is captured by reference and stays set, so
    // the second close request asks again.
    shell->setUnsavedProjectCheck([&unsaved] { return unsaved; });
    bool destroyed = false;
    window_.onDestroy = [&] { destroyed = true; };
    shell->onWindowClose();
    // The question is looked for after onWindowClose() has returned, so the shell must open it
    // without blocking the caller.
    auto* question = qobject_cast<QMessageBox*>(testing::waitForDialog("unsavedCloseDialog"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), QStringLiteral("Close without saving?"));
    EXPECT_EQ(question->text(), QStringLiteral("Your current project could not be saved: Could not create the "
                                               "projects folder. Closing the window will lose its unsaved changes."));
    QTest::keyClick(question, Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([] { return testing::waitForDialog("unsavedCloseDialog", 0) == nullptr; }));
    // Lets a destruction queued by mistake run first, so the check below cannot pass too early.
    testing::drainEvents();
    EXPECT_FALSE(destroyed);
    // The flag has to be reset here, since a request made while closing is ignored and the next
    // one would then do nothing.
    EXPECT_FALSE(shell->isClosing());
    shell->onWindowClose();
    question = qobject_cast<QMessageBox*>(testing::waitForDialog("unsavedCloseDialog"));
    ASSERT_NE(question, nullptr);
    // Found by its label, as the order of a message box's buttons depends on the platform.
    for (QAbstractButton* button : question->buttons()) {
        if (button->text() == QStringLiteral("Close Anyway")) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    EXPECT_TRUE(testing::waitUntil([&] { return destroyed; }));
}

TEST_F(StudioShellTest, ABeforeCloseHookThatNeverEndsHoldsTheCloseOnlyForItsLimit) {
    auto shell = makeShell();
    // The hook shares ownership of the promise. A QPromise destroyed unfinished cancels and
    // finishes its future, which would end the wait early and hide a missing limit.
    auto neverEnds = std::make_shared<QPromise<void>>();
    neverEnds->start();
    shell->setBeforeCloseHook([neverEnds] { return neverEnds->future(); });
    bool destroyed = false;
    window_.onDestroy = [&] { destroyed = true; };
    shell->onWindowClose();
    // Five seconds beyond the shell's own limit leave time for the rest of the close.
    EXPECT_TRUE(testing::waitUntil([&] { return destroyed; }, StudioShell::kCloseSaveWaitMs + 5000));
}

}  // namespace
}  // namespace orvelle
