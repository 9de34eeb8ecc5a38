/*
 * Drives crop editing and 360 reframing as a user would and checks what reaches the project.
 * Mouse, touch and wheel events go to the gesture layers, while the reframe drag is also called
 * directly on the workspace. A gesture opens an edit transaction in the project state, shows its
 * live value through the workspace and closes as at most one undo step, even when its widget is
 * hidden or destroyed halfway. Frame callbacks and delays are held by the fixture, so tests run
 * them by hand where a step depends on them.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <tuple>

#include "channels/texture_registrar.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/timeline_builders.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/crop_edit_layer.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/reframe_gesture_layer.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Setting the spherical info, even with default values, is what this asset adds to the ordinary
// one to be a 360 source. The builder's asset is copied so that it can be altered.
MediaAsset::Ptr sphericalTestAsset() {
    auto asset = std::make_shared<MediaAsset>(*mediaAsset("asset-360", 3840, 1920, 0, "/media/ride.360"));
    asset->durationMs = 60000.0;
    asset->spherical = SphericalAssetInfo{};
    return asset;
}

// Drags with real pointer events from `from` by `by` in steps, on the widget under `from`.
void dragOn(QWidget* widget, QPoint from, QPoint by, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mousePress(widget, Qt::LeftButton, modifiers, from);
    // The steps are measured from the press point, so a drag by 100 px passes 25, 50, 75 and 100,
    // and the last move already lies where the button is released.
    for (int step = 1; step <= 4; ++step) {
        // A move event names no button of its own; the held left button is passed in the buttons
        // argument. The event is built by hand because QTest::mouseMove takes no modifiers, which
        // a Shift drag needs.
        QMouseEvent move(QEvent::MouseMove, from + by * step / 4, widget->mapToGlobal(from + by * step / 4),
                         Qt::NoButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, modifiers, from + by);
}

// Two fingers on `widget` 100 px apart around `centre`, spread to 200 px in two steps and lifted:
// real touch events, recognised as a pinch of scale 2 by Qt's gesture recogniser.
void pinchOn(QWidget* widget, QPoint centre) {
    // One touch device is created on first use and shared by later calls.
    static QPointingDevice* const touchScreen = QTest::createTouchDevice();
    const auto apart = [centre](int half) { return std::pair{centre - QPoint(half, 0), centre + QPoint(half, 0)}; };
    auto [first, second] = apart(50);
    QTest::touchEvent(widget, touchScreen).press(0, first).press(1, second);
    // This move without travel gives the recogniser its starting distance, as its first two-finger
    // update counts as scale 1. Without it the step from 100 to 150 px would be lost and the pinch
    // would end at 200 / 150 = 1.33 instead of 2.
    QTest::touchEvent(widget, touchScreen).move(0, first).move(1, second);
    for (const int half : {75, 100}) {
        std::tie(first, second) = apart(half);
        QTest::touchEvent(widget, touchScreen).move(0, first).move(1, second);
    }
    QTest::touchEvent(widget, touchScreen).release(0, first).release(1, second);
    drainEvents();
}

}  // namespace

// The screen over one flat 1920 x 1080 clip V of a minute in crop mode with its crop controls
// open: the picture at (32, 75) 800 x 450.
class CropOnThePicture : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    // The clip needs its crop rect and crop mode before the area is built, and the pending frame
    // callbacks are run so that the crop controls are open by then. The width of 864 is the 800 px
    // picture with a 32 px margin on both sides; in the 600 px above the controls the 450 px
    // picture is centred at y = 75.
    CropOnThePicture() {
        workspace = std::make_unique<VideoWorkspaceState>(testWorkspaceServices(crash, delays, frames));
        workspace->setDependencies({&studio(), nullptr, &state, nullptr, nullptr, nullptr, nullptr});
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        project.timeline = timelineOf({videoClip("V", 0, 60000)});
        state.loadProject(project);
        state.setClipCropRect("V", {0.25, 0.25, 0.5, 0.5});
        workspace->setClipFrameModeFromBar(ClipFrameMode::crop);
        frames.runAll();
        area = std::make_unique<PreviewArea>(*workspace, textures);
        area->resize(864, 600 + PreviewArea::kControlsHeight);
        area->show();
        drainEvents();
    }
    // The area was built on the workspace and has to go before the workspace is disposed. The
    // members' own order of destruction would come too late, as dispose() runs in this body.
    ~CropOnThePicture() override {
        area.reset();
        workspace->dispose();
    }
    StudioState& studio() { return studioFixture.studio(); }
    // Reads the rect stored on the timeline, not the live one in cropPreview(), so tests can tell
    // a saved edit from one that is only shown.
    NormalizedRect cropRect() const { return state.timeline()->videoClips->front()->framing.cropRect; }
    QWidget* handle(CropResizeHandle which) { return area->cropLayer()->handleTarget(which); }

    channels::TextureRegistrar textures{channels.poster};
    std::unique_ptr<VideoWorkspaceState> workspace;
    std::unique_ptr<PreviewArea> area;
};

TEST_F(CropOnThePicture, HandleDragIsOneUndoStepAndAStillReleaseNone) {
    ASSERT_TRUE(area->cropLayer()->isVisible());
    EXPECT_EQ(area->cropLayer()->displayRect(), QRectF(32, 32, 800, 450)) << "the picture inside the box";
    const NormalizedRect before = cropRect();
    const std::size_t undo = state.undoStack().size();

    // Press and release at the same spot open and close a gesture without a move, so the
    // transaction must vanish without a trace in the undo stack.
    QTest::mouseClick(handle(CropResizeHandle::right), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(cropRect(), before);
    EXPECT_EQ(state.undoStack().size(), undo) << "a release without movement leaves no undo step";
    EXPECT_FALSE(state.isEditTransactionOpen());

    dragOn(handle(CropResizeHandle::bottomRight), {12, 12}, {-200, -200});
    drainEvents();
    EXPECT_LT(cropRect().width, before.width);
    // The four moves of the drag fold into a single undo step, which is why one undo() brings back
    // the exact rect from before.
    EXPECT_EQ(state.undoStack().size(), undo + 1);
    EXPECT_FALSE(workspace->cropPreview());
    state.undo();
    EXPECT_EQ(cropRect(), before);
}

TEST_F(CropOnThePicture, TheFrameFollowsTheLiveRectDuringADrag) {
    QWidget* right = handle(CropResizeHandle::right);
    // The press point is in the handle's own coordinates. The move ends 200 px to its left,
    // outside the handle, and is sent straight to it, as a grabbed mouse would deliver it.
    QTest::mousePress(right, Qt::LeftButton, Qt::NoModifier, {11, 21});
    QMouseEvent move(QEvent::MouseMove, QPointF(-189, 21), right->mapToGlobal(QPointF(-189, 21)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(right, &move);
    drainEvents();
    ASSERT_TRUE(workspace->cropPreview());
    // The picture keeps showing the start rect during the drag, so the frame has to shrink inside
    // it: 200 px of 800 take 0.125 off the width of 0.5, which leaves 0.375 / 0.5 * 800 = 600 px.
    const QRectF shown = area->cropLayer()->displayRect();
    EXPECT_LT(shown.width(), 800.0) << "narrower than the picture that shows the start rect";
    EXPECT_NEAR(shown.left(), 32.0, 1.0) << "the left edge stays";
    EXPECT_TRUE(matchesGolden(area->grab().toImage(), QStringLiteral("crop_edit_frame_dragging"), 6, 0.02));
    QTest::mouseRelease(right, Qt::LeftButton, Qt::NoModifier, {-189, 21});
}

// A layer hidden mid-gesture (the playhead left the clip) ends the gesture: no transaction stays
// open and the edit is kept.
TEST_F(CropOnThePicture, HidingTheFrameMidDragEndsTheGesture) {
    QWidget* left = handle(CropResizeHandle::left);
    QTest::mousePress(left, Qt::LeftButton, Qt::NoModifier, {11, 21});
    QMouseEvent move(QEvent::MouseMove, QPointF(111, 21), left->mapToGlobal(QPointF(111, 21)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(left, &move);
    ASSERT_TRUE(state.isEditTransactionOpen());
    // Crop editing ends while the button is still down and no release follows, so hiding the layer
    // is the only thing that can close the transaction.
    workspace->endCropEditing();
    drainEvents();
    EXPECT_FALSE(area->cropLayer()->isVisible());
    EXPECT_FALSE(state.isEditTransactionOpen());
    EXPECT_FALSE(workspace->cropHandleDragRunning());
    // Moving the left handle 100 px to the right had narrowed the rect to about 0.5 - 0.0625 =
    // 0.4375, and that edit survives the interruption.
    EXPECT_LT(cropRect().width, 0.5);
}

TEST_F(CropOnThePicture, TearingDownMidPanEndsTheGesture) {
    QWidget* pan = area->cropLayer()->panSurface();
    QTest::mousePress(pan, Qt::LeftButton, Qt::NoModifier, {400, 200});
    // On the pan surface the press alone opens the transaction, so there is something to close
    // before any move has come.
    ASSERT_TRUE(state.isEditTransactionOpen());
    // Only the area is destroyed; the workspace and the project state are still alive and receive
    // the end of the gesture.
    area.reset();
    EXPECT_FALSE(state.isEditTransactionOpen());
    EXPECT_FALSE(workspace->cropGestureRunning());
}

// During playback the rect stays shown and nothing is saved until playback has stopped.
TEST_F(CropOnThePicture, AGestureWhilePlayingIsSavedOnlyAfterPlaybackStops) {
    state.setPlaying(true);
    // The save revision is the measure here, since cropPreview() shows the new rect whether or not
    // it has been saved.
    const int64_t revision = state.saveRevision();
    dragOn(area->cropLayer()->panSurface(), {400, 200}, {-100, 0});
    drainEvents();
    ASSERT_TRUE(workspace->cropPreview());
    EXPECT_EQ(state.saveRevision(), revision);
    // The flush delay running out during playback must neither save nor drop the rect; it stays
    // pending for the flush after the stop.
    delays.fire(VideoWorkspaceState::kCropFlushDelayMs);
    EXPECT_EQ(state.saveRevision(), revision) << "still playing";
    EXPECT_TRUE(workspace->cropPreview());
    state.setPlaying(false);
    delays.fire(VideoWorkspaceState::kCropFlushDelayMs);
    EXPECT_GT(state.saveRevision(), revision);
    // The live rect is released only with the next frame, after the saved one has taken its place.
    frames.runAll();
    EXPECT_FALSE(workspace->cropPreview());
}

TEST_F(CropOnThePicture, SpreadingTwoFingersHalvesTheCropAsOneUndoStep) {
    const std::size_t undo = state.undoStack().size();
    // The point is the middle of the 800 x 450 pan surface. Scale 2 halves both sides of the 0.5 x
    // 0.5 crop to 0.25, and the centre remains at 0.5.
    pinchOn(area->cropLayer()->panSurface(), {400, 225});
    EXPECT_NEAR(cropRect().width, 0.25, 0.01);
    EXPECT_NEAR(cropRect().height, 0.25, 0.01);
    EXPECT_NEAR(cropRect().centerX(), 0.5, 0.01) << "the fingers' centre did not move";
    EXPECT_FALSE(state.isEditTransactionOpen());
    EXPECT_EQ(state.undoStack().size(), undo + 1);
}

// With a video loaded, the source view leaves the picture box while a crop is edited: the whole
// source lies behind the see-through box, placed so that the crop in use fills the picture, and
// follows a pan.
TEST_F(CropOnThePicture, TheWholeSourceLiesBehindTheCropBox) {
    studio().setLoadedVideoPath(QStringLiteral("/media/clip.mp4"));
    drainEvents();
    area->rebuildPicture();
    QWidget* source = area->surfaceWidget();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->parentWidget(), area.get());
    // The 0.5 x 0.5 crop at (0.25, 0.25) of a 16:9 source on the 800 x 450 picture at (32, 75).
    EXPECT_EQ(source->geometry(), QRect(32 - 400, 75 - 225, 1600, 900));
    // With the live rect's left edge at 0 the source starts exactly at the picture's x = 32. The
    // geometry is read without draining events, so the preview must move the widget at once.
    workspace->setCropPreview("V", {0.0, 0.25, 0.5, 0.5});
    EXPECT_EQ(source->geometry(), QRect(32, 75 - 225, 1600, 900));

    workspace->endCropEditing();
    drainEvents();
    ASSERT_TRUE(area->surfaceWidget());
    EXPECT_NE(area->surfaceWidget()->parentWidget(), area.get()) << "back inside the picture box";
}

TEST_F(CropOnThePicture, APressBesideThePictureBoxEndsCropEditing) {
    // The preview box begins 32 px above the picture, at y = 75 - 32 = 43, so a press at y = 20
    // lands on the area itself.
    QTest::mouseClick(area.get(), Qt::LeftButton, Qt::NoModifier, {400, 20});
    drainEvents();
    EXPECT_FALSE(workspace->cropEditClipId());
    EXPECT_FALSE(area->cropLayer()->isVisible());
}

// A 360 clip S of a minute; the reframe maths on the workspace, then the layer's input forms.
class ReframeOnThePicture : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    // No preview area is built: these tests call the workspace directly, and the playhead at 2000
    // ms decides where a keyframe is written.
    ReframeOnThePicture() {
        workspace = std::make_unique<VideoWorkspaceState>(testWorkspaceServices(crash, delays, frames));
        workspace->setDependencies({&studioFixture.studio(), nullptr, &state, nullptr, nullptr, nullptr, nullptr});
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({sphericalTestAsset()});
        project.timeline = timelineOf({videoClip("S", 0, 60000, 0, 0.0, "asset-360")});
        state.loadProject(project);
        state.setPlayheadMs(2000.0);
        frames.runAll();
    }
    ~ReframeOnThePicture() override { workspace->dispose(); }
    // The clip is read from the timeline on each call, so an edit made in between is seen.
    VideoClip::Ptr clip() const { return state.timeline()->videoClips->front(); }

    std::unique_ptr<VideoWorkspaceState> workspace;
};

TEST_F(ReframeOnThePicture, AFirstDragWritesOneKeyframeAtThePlayhead) {
    const std::size_t undo = state.undoStack().size();
    workspace->beginReframeDrag();
    EXPECT_TRUE(state.reframeGestureActive());
    // The drag starts from the view in effect at the playhead, so the expected values are relative
    // to its yaw and not to a fixed number.
    ASSERT_TRUE(workspace->viewportOverride());
    const double startYaw = workspace->viewportOverride()->yawDeg;
    workspace->updateReframeDrag({100, 0}, 1.0, false);
    // 100 px at 0.2 degrees per pixel make 20 degrees. While the drag runs the result lives in the
    // viewport override; the keyframe is checked after the end.
    EXPECT_DOUBLE_EQ(workspace->viewportOverride()->yawDeg, startYaw - 20.0);
    workspace->updateReframeDrag({std::nan(""), 0}, 1.0, false);
    EXPECT_DOUBLE_EQ(workspace->viewportOverride()->yawDeg, startYaw - 20.0) << "a NaN move changes nothing";
    workspace->endReframeDrag();
    EXPECT_FALSE(state.reframeGestureActive());
    EXPECT_FALSE(state.isEditTransactionOpen());
    ASSERT_TRUE(clip()->insta360);
    ASSERT_EQ(clip()->insta360->keyframes->size(), 1u);
    // The clip starts at 0 on the timeline and in its source, so the playhead's 2000 ms is the
    // source time as well.
    EXPECT_DOUBLE_EQ(clip()->insta360->keyframes->front()->sourceTimeMs, 2000.0);
    EXPECT_DOUBLE_EQ(clip()->insta360->keyframes->front()->viewport.yawDeg, startYaw - 20.0);
    EXPECT_EQ(state.undoStack().size(), undo + 1) << "one undo step for the gesture";

    // The next drag adjusts that keyframe; a wheel notch down widens it by 5 degrees.
    const double fov = clip()->insta360->keyframes->front()->viewport.fovDeg;
    // The playhead has not moved, so the scroll finds the keyframe just written and changes it
    // instead of adding a second one.
    workspace->scrollReframeFov(100.0);
    ASSERT_EQ(clip()->insta360->keyframes->size(), 1u);
    EXPECT_DOUBLE_EQ(clip()->insta360->keyframes->front()->viewport.fovDeg, fov + 5.0);
}

// The reframe panel closed mid-drag: the drag's end writes no keyframe but still closes its
// transaction and clears the gesture flag.
TEST_F(ReframeOnThePicture, APanelClosedMidDragEndsWithoutAKeyframe) {
    studioFixture.studio().openInsta360Panel();
    workspace->beginReframeDrag();
    workspace->updateReframeDrag({50, 0}, 1.0, false);
    studioFixture.studio().closeRightPanel();
    // Closing the panel by itself does not go through the drag, so it is this check that is run to
    // drop the override. The end of the drag then has no view to write.
    workspace->runPreviewColumnChecks();
    EXPECT_FALSE(workspace->viewportOverride());
    workspace->endReframeDrag();
    EXPECT_FALSE(state.isEditTransactionOpen());
    EXPECT_FALSE(state.reframeGestureActive());
    // Both forms of no keyframe are accepted: a clip that never got reframe data, and one whose
    // list is empty.
    EXPECT_TRUE(!clip()->insta360 || clip()->insta360->keyframes->empty());

    // Closed through the bar's reframe toggle: the unwritten view goes at once.
    studioFixture.studio().openInsta360Panel();
    workspace->beginReframeDrag();
    workspace->updateReframeDrag({50, 0}, 1.0, false);
    // Unlike the first half, no column check is run here: the toggle has to close the panel and
    // drop the override itself.
    workspace->toggleClipReframe();
    EXPECT_NE(studioFixture.studio().rightPanelId(), std::optional<std::string>("insta360"));
    EXPECT_FALSE(workspace->viewportOverride());
    workspace->endReframeDrag();
    EXPECT_FALSE(state.isEditTransactionOpen());
    EXPECT_TRUE(!clip()->insta360 || clip()->insta360->keyframes->empty());
}

TEST(ReframeGestureLayerInput, DragShiftAndWheelReachTheCallbacks) {
    struct Update {
        QPointF offset;
        double scale;
        bool roll;
    };
    std::vector<Update> updates;
    std::vector<double> scrolls;
    int starts = 0;
    int ends = 0;
    ReframeGestureLayer::Callbacks callbacks;
    callbacks.onStart = [&] { ++starts; };
    callbacks.onUpdate = [&](QPointF offset, double scale, bool roll) { updates.push_back({offset, scale, roll}); };
    callbacks.onEnd = [&] { ++ends; };
    callbacks.onScroll = [&](double delta) { scrolls.push_back(delta); };
    // The host is declared after the callbacks and the variables they capture, so it and the layer
    // it owns are destroyed first, and a callback made during teardown still finds them valid.
    QWidget host;
    host.resize(800, 450);
    auto* layer = new ReframeGestureLayer(callbacks, &host);
    layer->setGeometry(0, 0, 800, 450);
    host.show();
    drainEvents();

    dragOn(layer, {300, 200}, {100, 0});
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    ASSERT_FALSE(updates.empty());
    // The offset is the travel since the press, not since the previous move, which would have been
    // (25, 0).
    EXPECT_EQ(updates.back().offset, QPointF(100, 0));
    EXPECT_FALSE(updates.back().roll);

    dragOn(layer, {300, 200}, {100, 0}, Qt::ShiftModifier);
    EXPECT_TRUE(updates.back().roll);

    // One wheel notch is 120 units of angle. Turning down, -120, arrives as a positive distance of
    // 100, the value that widens the view by 5 degrees in the workspace.
    QWheelEvent wheel(QPointF(300, 200), layer->mapToGlobal(QPointF(300, 200)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(layer, &wheel);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_DOUBLE_EQ(scrolls.front(), 100.0);

    // Hidden mid-drag: the drag ends as a release would.
    QTest::mousePress(layer, Qt::LeftButton, Qt::NoModifier, {300, 200});
    layer->hide();
    // Two finished drags and this hidden one make three ends; no release event was sent for the
    // last.
    EXPECT_EQ(ends, 3);

    layer->show();
    drainEvents();
    // Two fingers spreading: a pinch of scale 2 with no offset, which never rolls.
    updates.clear();
    pinchOn(layer, {400, 225});
    // The whole pinch counts as one gesture with one end, no matter how many touch updates it
    // took.
    EXPECT_EQ(ends, 4);
    ASSERT_FALSE(updates.empty());
    EXPECT_NEAR(updates.back().scale, 2.0, 0.01);
    EXPECT_EQ(updates.back().offset, QPointF(0, 0));
    EXPECT_TRUE(std::none_of(updates.begin(), updates.end(), [](const Update& update) { return update.roll; }));

    layer->setStatusText(QStringLiteral("Setting the whole-clip view"));
    EXPECT_TRUE(layer->statusChip()->isVisibleTo(layer));
    // The chip lies over the layer, so it lets the mouse through and a drag may begin on top of
    // it.
    EXPECT_TRUE(layer->statusChip()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(layer->statusChip()->y(), 10);
}
