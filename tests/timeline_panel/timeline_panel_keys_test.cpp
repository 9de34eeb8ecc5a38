#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"

namespace orvelle {
namespace {

using namespace testing;

// Counts the keys that reach the window around the panel: the ones the panel passed on.
class PassedOnKeys : public QObject {
public:
    std::vector<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        // The modifier keys of a chord arrive as presses of their own.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Meta) keys.push_back(key);
        return false;
    }
};

// The panel in a window, focused, over clips "a" 0–3 s and "b" 3–6 s of one asset, an overlay
// "g" 1–2 s and a transition "x" between a and b; the playhead at 1 s.
class TimelinePanelKeysTest : public ::testing::Test {
protected:
    TimelinePanelKeysTest() {
        load(30.0);
        ProjectWorkspaceHooks hooks;
        hooks.seekTimelineMs = [](double) { return QtFuture::makeReadyFuture(); };
        hooks.togglePlayPause = [this] {
            ++toggles;
            return QtFuture::makeReadyFuture();
        };
        project.setWorkspaceHooks(std::move(hooks));
        auto* column = new QVBoxLayout(&window);
        panel = new TimelinePanel(project, nullptr, {}, &window);
        column->addWidget(panel);
        window.installEventFilter(&passedOn);
        window.resize(900, 320);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        panel->setFocus();
        drainEvents();
    }
    void load(std::optional<double> frameRate) {
        Project loaded;
        if (frameRate) {
            auto asset = std::make_shared<MediaAsset>(*mediaAsset("asset-1", 1920, 1080));
            asset->frameRate = *frameRate;
            loaded.assets = makeSharedList<MediaAsset::Ptr>({asset});
        }
        const Timeline::Ptr timeline =
            timelineOf({videoClip("a", 0, 3000), videoClip("b", 3000, 3000)}, {overlayClip("g", 0, 1000, 2000)});
        loaded.timeline = timeline->copyWith({.transitions = makeSharedList<TimelineTransition::Ptr>(
                                                  {transition("x", TimelineTransitionKind::crossDissolve, "a", "b")})});
        project.loadProject(loaded);
        project.setPlayheadMs(1000);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(panel, static_cast<Qt::Key>(key), modifiers);
    }

    ProjectState project{nullptr};
    int toggles = 0;
    QWidget window;
    PassedOnKeys passedOn;
    TimelinePanel* panel = nullptr;
};

TEST_F(TimelinePanelKeysTest, ArrowsStepOneFrameOfTheClipUnderThePlayhead) {
    struct Case {
        const char* what;
        std::optional<double> frameRate;
        double fromMs;
        int arrow;
        double toMs;
    };
    const std::vector<Case> cases = {
        {"25 fps", 25.0, 1000, Qt::Key_Right, 1040},
        {"59.94 fps", 59.94, 1000, Qt::Key_Right, 1000 + 1000 / 59.94},
        {"no asset: 30 fps", std::nullopt, 1000, Qt::Key_Right, 1000 + 1000 / 30.0},
        {"back from 10 ms stops at 0", 30.0, 10, Qt::Key_Left, 0},
        {"forward at the end stays there", 30.0, 6000, Qt::Key_Right, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.frameRate);
        project.setPlayheadMs(c.fromMs);
        key(c.arrow);
        EXPECT_NEAR(project.playheadMs(), c.toMs, 1e-6);
    }
    EXPECT_TRUE(passedOn.keys.empty());
}

TEST_F(TimelinePanelKeysTest, KeysThePanelDoesNotTakeGoOnToTheWindow) {
    // Arrows during playback, Escape without the split tool, Z without the command key.
    project.setPlaying(true);
    key(Qt::Key_Right);
    EXPECT_EQ(project.playheadMs(), 1000);
    project.setPlaying(false);
    key(Qt::Key_Escape);
    key(Qt::Key_Z);
    EXPECT_EQ(passedOn.keys, (std::vector<int>{Qt::Key_Right, Qt::Key_Escape, Qt::Key_Z}));
    // Holding an arrow steps once: its repeats are dropped.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(panel, &repeat);
    EXPECT_EQ(project.playheadMs(), 1000);
    // Space toggles playback through the workspace.
    key(Qt::Key_Space);
    EXPECT_EQ(toggles, 1);
}

TEST_F(TimelinePanelKeysTest, UndoAndRedoAreTakenEvenWithNothingToDo) {
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(passedOn.keys.empty());
    // With a transition and a clip selected, Ctrl+Z undoes; it deletes nothing.
    project.selectVideoClip("a");
    project.removeOverlayClip("g");
    project.selectTransition("x");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(project.timeline()->overlayClips->size(), 1u);
    EXPECT_EQ(project.timeline()->transitions->size(), 1u);
    EXPECT_EQ(project.timeline()->videoClips->size(), 2u);
    key(Qt::Key_Z, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_TRUE(project.timeline()->overlayClips->empty());
}

TEST_F(TimelinePanelKeysTest, DeleteTakesTheFirstSelectedKindOnly) {
    // Only one thing is selected at a time; each goes with one key and one undo step.
    project.selectTransition("x");
    key(Qt::Key_Delete);
    EXPECT_TRUE(project.timeline()->transitions->empty());
    project.selectOverlayClip("g");
    key(Qt::Key_Backspace);
    EXPECT_TRUE(project.timeline()->overlayClips->empty());
    project.selectVideoClip("b");
    key(Qt::Key_Delete);
    EXPECT_EQ(project.timeline()->videoClips->size(), 1u);
    EXPECT_EQ(project.undoStack().size(), 3u);
    // With nothing selected the key goes on.
    key(Qt::Key_Delete);
    EXPECT_EQ(passedOn.keys, (std::vector<int>{Qt::Key_Delete}));
}

TEST_F(TimelinePanelKeysTest, TypingInAFieldInsideThePanelNeverEditsTheTimeline) {
    auto* field = new QLineEdit(QStringLiteral("Voice"), panel);
    field->show();
    field->setFocus();
    project.selectOverlayClip("g");
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(field->text(), "Voic");
    EXPECT_EQ(project.timeline()->overlayClips->size(), 1u);
    EXPECT_EQ(project.playheadMs(), 1000);
}

TEST_F(TimelinePanelKeysTest, EscapeLeavesTheSplitTool) {
    panel->state().enterSplitTool();
    key(Qt::Key_Escape);
    EXPECT_FALSE(panel->state().splitToolActive());
    EXPECT_TRUE(passedOn.keys.empty());
}

}  // namespace
}  // namespace orvelle
