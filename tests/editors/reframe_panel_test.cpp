/*
 * Drives the real reframe panel with simulated mouse and keyboard input and checks the project,
 * the undo stack and the notices that result. Each test calls load() first, which puts a
 * three-clip project under the playhead and builds the window on its first call. The panel then
 * picks its body from the clip there: 360 controls, flat controls or a message. Edits go from the
 * widgets into the shared ProjectState, or into the studio state for calibration, and the tests
 * read them back from there as well as from the labels.
 */
#include "editors/view/insta360_reframe_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "editors/view/editor_controls.h"
#include "editors/view/flat_reframe_controls.h"
#include "editors/view/insta360_reframe_controls.h"
#include "editors/view/panel_message.h"
#include "editors/view/reframe_keyframe_row.h"
#include "editors/view/reframe_slider_row.h"
#include "shell/view/snackbar_host.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/studio_state_fixture.h"
#include "support/slider_handle.h"
#include "support/timeline_builders.h"
#include "theme/view/panel_header.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The defaults leave a plain view, so a test's keyframes differ only in yaw and a changed yaw
// shows which one was edited.
SphericalViewport reframePanelView(double yawDeg, double fovDeg = 90) {
    SphericalViewport view;
    view.yawDeg = yawDeg;
    view.fovDeg = fovDeg;
    return view;
}

FlatReframeKeyframe reframePanelFlatKeyframe(double timeMs, NormalizedRect rect) {
    return FlatReframeKeyframe{timeMs, FlatReframeViewport{rect, 0.0}, "smooth", false};
}

// Designated initialisers let a test name only what differs: an empty value gives two clips
// without keyframes, the flat one in crop mode.
struct ReframePanelClips {
    // 360 keyframes of "c" by source time, each with yaw = time / 100; none: static (with its
    // settings, default view).
    std::vector<double> sphereKeyframesMs;
    std::vector<FlatReframeKeyframe> flatKeyframes;
    ClipFrameMode flatMode = ClipFrameMode::crop;
};

// On the main track: a flat clip "f" on timeline [0, 10000) from source 0; a 360 clip "c" on
// [10000, 20000) from source 3000 (source s plays at timeline s + 7000); a clip "m" on
// [20000, 25000) whose media asset is missing. The panel sits in a window with the snack bar.
class ReframePanelTest : public ::testing::Test {
protected:
    // Replaces the whole project but keeps the panel from the first call, so a second load() in a
    // test also exercises the panel's switch from the old clips to the new ones.
    void load(const ReframePanelClips& clips, double playheadMs) {
        auto sphere = std::make_shared<MediaAsset>(*mediaAsset("sphere", 5760, 2880));
        sphere->spherical = SphericalAssetInfo{};
        auto sphereClip = std::make_shared<VideoClip>(*videoClip("c", 10000, 10000, 0, 3000, "sphere"));
        auto settings = std::make_shared<Insta360ClipSettings>();
        std::vector<ReframeKeyframe::Ptr> keyframes;
        for (const double timeMs : clips.sphereKeyframesMs) {
            keyframes.push_back(std::make_shared<const ReframeKeyframe>(
                ReframeKeyframe{timeMs, reframePanelView(timeMs / 100), "smooth", false}));
        }
        // Set even when no keyframes are given, so the accessors below can go through insta360 on
        // a static clip too.
        settings->keyframes = makeSharedList(keyframes);
        sphereClip->insta360 = settings;
        auto flatClip = std::make_shared<VideoClip>(*videoClip("f", 0, 10000, 0, 0, "flat"));
        flatClip->framing.mode = clips.flatMode;
        flatClip->framing.cropRect = NormalizedRect{0.25, 0.1, 0.5, 0.8};
        // Without keyframes the clip has no flatReframe at all, so a test must check the pointer
        // before it reads the list.
        if (!clips.flatKeyframes.empty()) {
            flatClip->flatReframe = FlatClipReframeSettings{}.withKeyframes(clips.flatKeyframes);
        }
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({sphere, mediaAsset("flat", 1920, 1080)});
        project.timeline = timelineOf({flatClip, sphereClip, videoClip("m", 20000, 5000, 0, 0, "gone")});
        project_.loadProject(project);
        project_.setPlayheadMs(playheadMs);
        // Built only after the project and playhead are set, so the panel's first body already
        // belongs to the clip under test.
        if (!panel_) {
            window_.resize(Insta360ReframePanel::kWidth, 900);
            auto* column = new QVBoxLayout(&window_);
            column->setContentsMargins(0, 0, 0, 0);
            // The snack bar is handed over as a function because it does not exist yet; the lambda
            // reads the member when it is called.
            panel_ = new Insta360ReframePanel(
                studio_.studio(), project_, [this] { return snackbar_; }, &window_);
            column->addWidget(panel_);
            // Created after the panel, its sibling, so it stacks above it in the window.
            snackbar_ = new SnackbarHost(&window_);
            window_.show();
            // A failed ASSERT here returns from load() only; the calling test goes on.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        }
        drainEvents();
    }

    // Asks the panel at every call because a change of clip can replace the controls. A slider
    // pointer kept across a load() must be fetched again.
    Insta360ReframeControls& sphere() {
        EXPECT_TRUE(panel_->insta360Controls());
        return *panel_->insta360Controls();
    }
    FlatReframeControls& flat() {
        EXPECT_TRUE(panel_->flatControls());
        return *panel_->flatControls();
    }
    // Looks the clip up in the project at every call, so a check after an edit or an undo sees the
    // current keyframe.
    ReframeKeyframe::Ptr sphereKeyframe(std::size_t index) const {
        return project_.videoClipById("c")->insta360->keyframes->at(index);
    }
    std::size_t sphereKeyframeCount() const { return project_.videoClipById("c")->insta360->keyframes->size(); }
    std::size_t undoSteps() const { return project_.undoStack().size(); }
    // Visibility counts as well as the text, so words left on a hidden bar do not pass for a
    // notice.
    bool noticeShows(const QString& text) const { return snackbar_->isVisible() && snackbar_->text() == text; }

    static QPoint handleCentre(QSlider* slider) { return sliderHandleRect(slider).center(); }
    static void moveMouse(QSlider* slider, QPoint point) {
        // A move names no button of its own but reports the left one as held, as during a real
        // drag. sendEvent delivers it at once, so the edit it causes can be checked on the next
        // line.
        QMouseEvent move(QEvent::MouseMove, point, slider->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
    // Takes the thumb, moves it through the given pixel offsets from where it was taken, lets go.
    static void drag(QSlider* slider, std::initializer_list<int> offsets) {
        // Taken once, before the press: the offsets all count from here, not from each other. {10,
        // 25, 40} ends 40 pixels to the right, and {20, 35, 0} ends where it began.
        const QPoint start = handleCentre(slider);
        QTest::mousePress(slider, Qt::LeftButton, {}, start);
        QPoint last = start;
        for (const int offset : offsets) {
            last = start + QPoint(offset, 0);
            moveMouse(slider, last);
        }
        // Released at the last point moved to, so the release adds no movement of its own.
        QTest::mouseRelease(slider, Qt::LeftButton, {}, last);
    }

    // The order matters: members are destroyed in reverse, so window_ goes first and takes the
    // panel and the snack bar, its children, with it while the project and studio they refer to
    // still exist.
    StudioFixture studio_;
    ProjectState project_{nullptr};
    QWidget window_;
    Insta360ReframePanel* panel_ = nullptr;
    SnackbarHost* snackbar_ = nullptr;
};

}  // namespace

// Covers the choice of body for each kind of place on the timeline, and that moving the preview
// playhead alone is enough to change it.
TEST_F(ReframePanelTest, ShowsTheControlsOfTheClipAtThePlayhead) {
    struct Case {
        double playheadMs;
        const char* body;
        const char* message;
    };
    // 30000 lies past every clip, while 21000 is on "m", whose asset is missing, so the two
    // messages differ.
    const Case cases[] = {
        {30000, "message", "Select a video clip on the timeline to reframe."},
        {25000.3, "message", "Reframe is available for video clips."},  // the end of the last clip still counts
        {21000, "message", "Reframe is available for video clips."},
        {12000, "360", nullptr},
        {3000, "flat", nullptr},
    };
    for (const Case& c : cases) {
        load({}, c.playheadMs);
        // The message is asked for first, then the 360 controls; "flat" is what remains, and the
        // next checks compare that name with the table.
        const std::string body = panel_->message() ? "message" : panel_->insta360Controls() ? "360" : "flat";
        EXPECT_EQ(body, c.body) << c.playheadMs;
        if (c.message) {
            EXPECT_EQ(panel_->message()->text(), QString::fromUtf8(c.message)) << c.playheadMs;
        }
    }
    EXPECT_EQ(panel_->header()->titleLabel()->text(), "Clip Reframe");
    // The panel follows the preview playhead.
    load({}, 3000);
    // The preview goes from the flat clip to the 360 clip without a load, and the controls are
    // expected as soon as the call returns.
    project_.setPreviewPlayheadMs(12000);
    EXPECT_TRUE(panel_->insta360Controls());
}

TEST_F(ReframePanelTest, StatusHintAndButtonsFollowTheKeyframes) {
    load({}, 12000);
    ReframeKeyframeRow* row = sphere().keyframeRow();
    EXPECT_EQ(row->statusText()->text(), "Static view");
    EXPECT_EQ(sphere().viewHeader()->resetButton()->toolTip(), "Reset static view");
    EXPECT_TRUE(sphere().hint()->text().startsWith("Drag to pan"));
    // isVisibleTo asks about the button's own state within the panel: with no keyframe there is
    // nothing to lock or clear.
    EXPECT_FALSE(row->lockButton()->isVisibleTo(panel_));
    EXPECT_FALSE(row->clearButton()->isVisibleTo(panel_));

    // One keyframe 65.9 s after the in-point, far from the playhead: still the one highlighted.
    load({.sphereKeyframesMs = {3000 + 65900}}, 12000);
    EXPECT_EQ(row = sphere().keyframeRow(), sphere().keyframeRow());
    EXPECT_EQ(sphere().keyframeRow()->statusText()->text(), "Editing keyframe");
    // The hint counts from the clip's in-point, not from the start of the source: 68900 - 3000 =
    // 65900 ms, shown as 1:05.
    EXPECT_EQ(sphere().hint()->text(), "Editing the keyframe at 1:05 · drag adjusts it, ◆ adds a new one.");
    EXPECT_EQ(sphere().viewHeader()->resetButton()->toolTip(), "Reset highlighted keyframe view");
    EXPECT_EQ(sphere().keyframeRow()->deleteButton()->toolTip(), "Delete the highlighted keyframe");
    EXPECT_TRUE(sphere().keyframeRow()->lockButton()->isVisibleTo(panel_));
    EXPECT_EQ(sphere().keyframeRow()->lockButton()->toolTip(), "Lock position — hold this view, then cut");
    EXPECT_TRUE(sphere().keyframeRow()->clearButton()->isVisibleTo(panel_));

    // The lock is stored on the highlighted keyframe itself, and the tooltip then offers the
    // opposite action.
    QTest::mouseClick(sphere().keyframeRow()->lockButton(), Qt::LeftButton);
    EXPECT_TRUE(sphereKeyframe(0)->lockAfter);
    EXPECT_EQ(sphere().keyframeRow()->lockButton()->toolTip(), "Unlock position (resume gliding)");
}

// The moves of a drag are gathered in one edit transaction that the release closes, so undo takes
// back the whole drag and not its last few pixels.
TEST_F(ReframePanelTest, AYawDragIsOneUndoStepAndADragBackNone) {
    load({.sphereKeyframesMs = {4000, 6000}}, 11000);  // source 4000: the first keyframe, yaw 40
    const std::size_t before = undoSteps();
    QSlider* yaw = sphere().yawRow()->slider();
    drag(yaw, {10, 25, 40});
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_GT(sphereKeyframe(0)->viewport.yawDeg, 40);
    // The label rounds to whole degrees while the keyframe keeps the fraction, so the expected
    // text is rounded the same way.
    EXPECT_EQ(sphere().yawRow()->valueLabel()->text(),
              QString::number(std::lround(sphereKeyframe(0)->viewport.yawDeg)));
    EXPECT_FALSE(project_.isEditTransactionOpen());
    project_.undo();
    EXPECT_EQ(sphereKeyframe(0)->viewport.yawDeg, 40);

    // Counted again after the undo, since that changes the stack the next drag is measured
    // against.
    const std::size_t afterUndo = undoSteps();
    drag(sphere().yawRow()->slider(), {20, 35, 0});
    // An exact comparison: a yaw worked out again from the slider position and off by a fraction
    // would fail, and would also leave an undo step.
    EXPECT_EQ(sphereKeyframe(0)->viewport.yawDeg, 40) << "back where it was taken";
    EXPECT_EQ(undoSteps(), afterUndo) << "a drag that changed nothing leaves no step";

    // Keyboard steps are ordinary edits, one step each.
    sphere().pitchRow()->slider()->setFocus();
    QTest::keyClick(sphere().pitchRow()->slider(), Qt::Key_Right);
    QTest::keyClick(sphere().pitchRow()->slider(), Qt::Key_Right);
    EXPECT_EQ(undoSteps(), afterUndo + 2);
}

// The panel edits the clip it shows, yet the time of the new keyframe comes from the playhead,
// which here lies outside that clip.
TEST_F(ReframePanelTest, FirstMoveOnAStaticClipBeforeItsStartKeysTheInPoint) {
    load({}, 5000);
    project_.setPreviewPlayheadMs(12000);  // the panel follows the preview; the playhead lies before "c"
    const std::size_t before = undoSteps();
    drag(sphere().yawRow()->slider(), {15, 30});
    ASSERT_EQ(sphereKeyframeCount(), 1u);
    // Playhead 5000 would map to source 5000 - 7000 = -2000, so it is held at the in-point 3000.
    // The preview's 12000, source 5000, is not used.
    EXPECT_EQ(sphereKeyframe(0)->sourceTimeMs, 3000) << "the clip's in-point";
    EXPECT_GT(sphereKeyframe(0)->viewport.yawDeg, 0);
    // Creating the keyframe and both moves of the drag make up a single step.
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_EQ(sphere().keyframeRow()->statusText()->text(), "Editing keyframe");
}

// The chips follow the stored preset id, not the width of the view, so a view can be 170 degrees
// wide and still count as linear.
TEST_F(ReframePanelTest, GlobeThenPitchKeepsTheWideViewUnderLinear) {
    load({}, 12000);
    // Fetches the chips at each use, so the checks after an edit look at the panel's current ones.
    auto chip = [&](int index) { return sphere().presetChips()[static_cast<std::size_t>(index)]; };
    ASSERT_EQ(chip(3)->text(), "Globe");
    EXPECT_TRUE(chip(0)->isChecked()) << "the default view is linear";
    QTest::mouseClick(chip(3), Qt::LeftButton);
    // The clip was static: choosing a preset creates its first keyframe, which then holds the wide
    // view.
    ASSERT_EQ(sphereKeyframeCount(), 1u);
    EXPECT_EQ(sphereKeyframe(0)->viewport.fovDeg, 170);
    EXPECT_TRUE(chip(3)->isChecked());
    EXPECT_FALSE(chip(0)->isChecked());

    // A pitch edit keeps the width but turns the preset id to "linear", so the checked chip moves
    // from the fourth back to the first.
    drag(sphere().pitchRow()->slider(), {-20});
    EXPECT_EQ(sphereKeyframe(0)->viewport.fovDeg, 170);
    EXPECT_EQ(sphereKeyframe(0)->viewport.fovPresetId, "linear");
    EXPECT_LT(sphereKeyframe(0)->viewport.pitchDeg, 0);
    EXPECT_TRUE(chip(0)->isChecked());
    EXPECT_FALSE(chip(3)->isChecked());
    EXPECT_EQ(sphere().fovRow()->valueLabel()->text(), "170");
}

TEST_F(ReframePanelTest, UndoNoticesShowOnlyForTheirOwnEditAndUndoOnlyIt) {
    // Nothing to delete or reset: no notice, so "Undo" cannot take back an older edit.
    load({}, 12000);
    // The clip has no keyframes and already shows the default view, so neither button has anything
    // to change.
    QTest::mouseClick(sphere().keyframeRow()->deleteButton(), Qt::LeftButton);
    EXPECT_FALSE(snackbar_->isVisible());
    QTest::mouseClick(sphere().viewHeader()->resetButton(), Qt::LeftButton);
    EXPECT_FALSE(snackbar_->isVisible());

    load({.sphereKeyframesMs = {4000, 6000}}, 11000);
    // Playhead 11000 is source 4000, so the first of the two keyframes is the one deleted.
    QTest::mouseClick(sphere().keyframeRow()->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(noticeShows("Keyframe deleted"));
    EXPECT_EQ(sphereKeyframeCount(), 1u);
    // A later edit becomes the newest entry: the notice's Undo must leave it alone.
    QTest::mouseClick(sphere().keyframeRow()->addButton(), Qt::LeftButton);
    ASSERT_EQ(sphereKeyframeCount(), 2u);
    const std::size_t steps = undoSteps();
    // The newest undo entry is now the added keyframe, not the deletion, so this click must change
    // neither the keyframes nor the stack.
    snackbar_->actionButton()->click();
    EXPECT_EQ(sphereKeyframeCount(), 2u);
    EXPECT_EQ(undoSteps(), steps);

    load({.sphereKeyframesMs = {4000, 6000}}, 11000);
    QTest::mouseClick(sphere().keyframeRow()->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(noticeShows("Cleared all keyframes"));
    EXPECT_EQ(sphereKeyframeCount(), 0u);
    // No edit came in between this time, so the notice's entry is still the newest: both keyframes
    // return and the notice closes.
    snackbar_->actionButton()->click();
    EXPECT_EQ(sphereKeyframeCount(), 2u) << "Undo takes back its own edit";
    EXPECT_FALSE(snackbar_->isVisible());

    drag(sphere().yawRow()->slider(), {30});
    QTest::mouseClick(sphere().viewHeader()->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(noticeShows("View reset"));
    // Reset keeps the keyframe and puts its whole viewport back to the default, not just the yaw
    // that was dragged.
    EXPECT_EQ(sphereKeyframe(0)->viewport, SphericalViewport());
}

// A transaction left open would swallow later edits, so it has to close whichever way the controls
// disappear: by a change of clip, by hiding the panel or by deleting it.
TEST_F(ReframePanelTest, ControlsThatGoAwayMidDragCloseTheirTransaction) {
    load({.sphereKeyframesMs = {4000}}, 11000);
    QSlider* yaw = sphere().yawRow()->slider();
    const QPoint start = handleCentre(yaw);
    // Press and move without a release, which leaves the drag and its transaction open.
    QTest::mousePress(yaw, Qt::LeftButton, {}, start);
    moveMouse(yaw, start + QPoint(30, 0));
    ASSERT_TRUE(project_.isEditTransactionOpen());
    // Another clip comes under the playhead before the release arrives.
    project_.setPlayheadMs(3000);
    // Objects dropped with deleteLater go only when their deferred delete event is handled;
    // sending those events now makes the old controls' destruction part of what is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(panel_->flatControls());
    EXPECT_FALSE(project_.isEditTransactionOpen());
    // Counted after the transaction has closed, so whatever the broken-off drag left on the stack
    // is not mistaken for a step of the next edit.
    const std::size_t steps = undoSteps();
    project_.addReframeKeyframeAtPlayhead("f");
    EXPECT_EQ(undoSteps(), steps + 2) << "later edits record steps of their own";

    // The panel kept hidden by the shell closes it too, and shows the controls anew when it opens
    // again.
    load({.sphereKeyframesMs = {4000}}, 11000);
    // The controls from before the load may be gone, so the slider is fetched again.
    yaw = sphere().yawRow()->slider();
    QTest::mousePress(yaw, Qt::LeftButton, {}, handleCentre(yaw));
    moveMouse(yaw, handleCentre(yaw) + QPoint(-30, 0));
    ASSERT_TRUE(project_.isEditTransactionOpen());
    panel_->hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(project_.isEditTransactionOpen());
    panel_->show();
    ASSERT_NE(panel_->insta360Controls(), nullptr);
    // The button was never released, so the controls shown now must not believe that the thumb is
    // still held.
    EXPECT_FALSE(panel_->insta360Controls()->dragging());

    // The panel closing mid-drag does the same.
    load({.sphereKeyframesMs = {4000}}, 11000);
    yaw = sphere().yawRow()->slider();
    QTest::mousePress(yaw, Qt::LeftButton, {}, handleCentre(yaw));
    moveMouse(yaw, handleCentre(yaw) + QPoint(-30, 0));
    ASSERT_TRUE(project_.isEditTransactionOpen());
    // panel_ is null before the destructor runs and does not dangle afterwards. This has to be the
    // last part of the test, because sphere() and flat() go through panel_.
    delete std::exchange(panel_, nullptr);
    EXPECT_FALSE(project_.isEditTransactionOpen());
}

// Calibration belongs to the studio state, so these edits are checked through its values and
// notification count, and the undo stack must stay empty.
TEST_F(ReframePanelTest, CalibrationSlidersEditTheStudioAndResetRestoresIt) {
    load({}, 12000);
    const int notificationsBefore = studio_.notifications();
    drag(sphere().radiusRow()->slider(), {-400});  // past the start: the range's end, 0.43
    EXPECT_DOUBLE_EQ(studio_.studio().previewCalibration().radiusScale, 0.43);
    EXPECT_EQ(sphere().radiusRow()->valueLabel()->text(), "0.430");
    EXPECT_TRUE(project_.undoStack().empty()) << "calibration is not part of the project";

    QTest::mouseClick(sphere().calibrationHeader()->resetButton(), Qt::LeftButton);
    EXPECT_EQ(studio_.studio().previewCalibration(), (NativeSphericalPreviewCalibration{0.529, 102, 0.1, -1}));
    EXPECT_EQ(sphere().radiusRow()->valueLabel()->text(), "0.529");
    EXPECT_EQ(sphere().rearRow()->valueLabel()->text(), "-1");

    // Taken after the reset, so the two calls below are measured on their own: one passes the
    // current value, the other a NaN radius.
    const int notifications = studio_.notifications();
    EXPECT_GT(notifications, notificationsBefore);
    studio_.studio().clampNativeCalibration(studio_.studio().previewCalibration());
    studio_.studio().clampNativeCalibration(
        studio_.studio().previewCalibration().copyWith({.radiusScale = std::nan("")}));
    EXPECT_EQ(studio_.notifications(), notifications) << "an equal or not finite value notifies no one";
    EXPECT_EQ(studio_.studio().previewCalibration().radiusScale, 0.529);

    // A stored value outside the slider's range: thumb at the end, the true value in the text.
    studio_.studio().clampNativeCalibration(studio_.studio().previewCalibration().copyWith({.radiusScale = 0.40}));
    // 0.40 lies below the slider's lowest value, 0.43. The text comes from the stored value; read
    // from the thumb it would say 0.430.
    EXPECT_EQ(sphere().radiusRow()->slider()->value(), 0);
    EXPECT_EQ(sphere().radiusRow()->valueLabel()->text(), "0.400");
}

TEST_F(ReframePanelTest, FlatSlidersMoveTheStaticCropOrTheHighlightedKeyframe) {
    // A static clip in fit mode: X switches it to crop and stores the moved rectangle, no keyframe.
    load({.flatMode = ClipFrameMode::fit}, 3000);
    // The crop rectangle is kept while the clip is in fit mode, so the key press moves the stored
    // one.
    QTest::keyClick(flat().xRow()->slider(), Qt::Key_Right);
    const VideoClip::Ptr moved = project_.videoClipById("f");
    EXPECT_EQ(moved->framing.mode, ClipFrameMode::crop);
    // A clip without flatReframe and one with an empty list both count as having no keyframes.
    EXPECT_FALSE(moved->flatReframe && !moved->flatReframe->keyframes.empty());
    // The stored rectangle's centre is 0.25 + 0.5 / 2 = 0.5, and one key press moves it by 0.01.
    EXPECT_NEAR(moved->framing.cropRect.centerX(), 0.51, 1e-9);

    // Keyframes at 1000 and 5000, playhead between: Y rewrites the earlier one.
    const NormalizedRect rect{0.2, 0.2, 0.5, 0.5};
    load({.flatKeyframes = {reframePanelFlatKeyframe(1000, rect), reframePanelFlatKeyframe(5000, rect)}}, 3000);
    EXPECT_EQ(flat().keyframeRow()->statusText()->text(), "Editing keyframe");
    drag(flat().yRow()->slider(), {25});
    // The reference points into the clip the project holds now, so it is used up before the next
    // load replaces that project.
    const auto& keyframes = project_.videoClipById("f")->flatReframe->keyframes;
    ASSERT_EQ(keyframes.size(), 2u);
    // Both keyframes start with their centre at 0.2 + 0.5 / 2 = 0.45; only the earlier one may
    // move.
    EXPECT_GT(keyframes[0].viewport.cropRect.centerY(), 0.45);
    EXPECT_EQ(keyframes[1].viewport.cropRect, rect);
    EXPECT_EQ(flat().keyframeRow()->lockButton()->toolTip(), "Lock position");

    // A zoom past the slider's range shows at the end with the true zoom in the text.
    load({.flatKeyframes = {reframePanelFlatKeyframe(1000, NormalizedRect{0.4, 0.4, 0.0625, 0.0625})}}, 3000);
    // Zoom is 1 / width: 1 / 0.0625 = 16. The thumb can only stand at its last position, so the
    // text alone gives the real zoom.
    EXPECT_EQ(flat().zoomRow()->valueLabel()->text(), "16.0x");
    EXPECT_EQ(flat().zoomRow()->slider()->value(), ReframeSliderRow::kPositions);
}

// Fitting the source makes two separate edits, clearing the keyframes and changing the mode, so
// taking it back needs two undos.
TEST_F(ReframePanelTest, FitSourceClearsKeyframesInTwoSteps) {
    const NormalizedRect rect{0.2, 0.2, 0.5, 0.5};
    load({.flatKeyframes = {reframePanelFlatKeyframe(1000, rect), reframePanelFlatKeyframe(5000, rect)}}, 3000);
    const std::size_t before = undoSteps();
    QTest::mouseClick(flat().fitSourceButton(), Qt::LeftButton);
    const VideoClip::Ptr clip = project_.videoClipById("f");
    EXPECT_TRUE(clip->flatReframe->keyframes.empty());
    EXPECT_EQ(clip->framing.mode, ClipFrameMode::fit);
    EXPECT_EQ(undoSteps(), before + 2);
    // The clear button announces its edit with an Undo notice; this button clears keyframes too
    // but stays silent.
    EXPECT_FALSE(snackbar_->isVisible()) << "no notice";
    EXPECT_EQ(flat().keyframeRow()->statusText()->text(), "Static view");

    QTest::mouseClick(flat().fillCanvasButton(), Qt::LeftButton);
    EXPECT_EQ(project_.videoClipById("f")->framing.mode, ClipFrameMode::crop);
}

TEST_F(ReframePanelTest, LooksAsDesigned) {
    // Events are drained first so that pending layout and paint work is in the picture, and the
    // fixed pixel format gives every grab the same layout in memory.
    const auto grabPanel = [this] {
        drainEvents();
        return panel_->grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    };
    // Three states that look different: a 360 clip without keyframes, one standing on its first
    // keyframe, and a flat clip with a keyframe highlighted.
    load({}, 12000);
    EXPECT_TRUE(matchesGolden(grabPanel(), "reframe_panel_static", 24, 0.01));
    load({.sphereKeyframesMs = {4000, 6000}}, 11000);
    EXPECT_TRUE(matchesGolden(grabPanel(), "reframe_panel_keyframed", 24, 0.01));
    const NormalizedRect rect{0.2, 0.2, 0.5, 0.5};
    load({.flatKeyframes = {reframePanelFlatKeyframe(1000, rect)}}, 3000);
    EXPECT_TRUE(matchesGolden(grabPanel(), "reframe_panel_flat", 24, 0.01));
}
