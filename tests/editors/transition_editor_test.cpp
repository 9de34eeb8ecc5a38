/*
 * Drives the transition inspector, the transitions panel and the preview painter through mouse and
 * key events, and checks what reaches the project and the screen. The fixture builds a small
 * project around one transition, opens the right panel on it and turns milliseconds into mouse
 * positions on the duration slider. A drag lives as a preview in ProjectState until the release
 * turns it into one stored edit, so the tests compare inspector, preview and timeline side by
 * side. The painter test needs no fixture: it paints frames into images and compares probe pixels
 * with the two scene pictures they are made from.
 */
#include "editors/view/transition_editor.h"

#include <gtest/gtest.h>

#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include "audio_panels/view/no_audio_selection.h"
#include "editors/paint/transition_preview_frame.h"
#include "editors/view/editor_controls.h"
#include "theme/view/panel_header.h"
#include "editors/view/transition_preview.h"
#include "editors/view/transitions_panel.h"
#include "state/model/project_state.h"
#include "theme/paint/studio_theme.h"
#include "support/studio_state_fixture.h"
#include "support/slider_handle.h"
#include "support/timeline_builders.h"
#include "theme/view/tile_drag_source.h"
#include "timeline/model/transition_timeline_drag_payload.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

using enum TimelineTransitionKind;

// The members are public because the case tables below hold lambdas that reach them through a
// TransitionInspectorTest reference from inside derived TEST_F classes, which protected access
// would forbid. Call load before the slider helpers: they go through panel_, which is empty until
// then.
class TransitionInspectorTest : public ::testing::Test {
public:
    // Two 10 s clips with one transition "t1" between them, selected, in the right panel.
    void load(TimelineTransitionKind kind, int64_t durationMs,
              std::optional<TimelineTransitionDirection> direction = std::nullopt) {
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        // A fade touches one clip: a fade in leaves the first clip id empty and a fade out the
        // second. The other kinds join "a" to "b".
        const bool fade = kind == fadeIn || kind == fadeOut;
        auto stored = transition("t1", kind, fade && kind == fadeIn ? std::nullopt : std::optional<std::string>("a"),
                                 fade && kind == fadeOut ? std::nullopt : std::optional<std::string>("b"))
                          ->copyWith({.durationMs = durationMs, .direction = direction});
        project.timeline = timelineOf({videoClip("a", 0, 10000), videoClip("b", 10000, 10000)})
                               ->copyWith({.transitions = makeSharedList<TimelineTransition::Ptr>({stored})});
        project_.loadProject(project);
        project_.selectTransition("t1");
        // On a repeated load the new panel is built before the assignment destroys the old one, so
        // the old panel also lives through loadProject and selectTransition above.
        panel_ = std::make_unique<TransitionSettingsRightPanel>(studio_.studio(), project_);
        panel_->resize(340, 600);
        panel_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    }

    // Dereferences without a check, so it needs a selected transition. Tests that expect no
    // inspector ask panel_->inspector() for null instead.
    TransitionInspector& inspector() { return *panel_->inspector(); }
    int64_t storedDurationMs() const { return project_.timeline()->transitionById("t1")->durationMs; }

    // Presses the slider's handle, drags it to the position of `ms` and holds it there.
    QPoint handleCentre() { return sliderHandleRect(inspector().durationSlider()).center(); }
    // Maps 100..5000 ms linearly onto the handle's travel, which leaves 10 px free at either end.
    // On a slider 300 px wide, 2000 ms is 1900 / 4900 = 0.388 of 280 px, so x = 10 + 108 = 118.
    // The cast drops the fraction, so the slider need not land exactly on the value asked for.
    QPoint pointOf(int ms) {
        QSlider* slider = inspector().durationSlider();
        const double fraction = (ms - 100) / 4900.0;
        const int span = slider->width() - 20;
        return QPoint(10 + static_cast<int>(fraction * span), slider->height() / 2);
    }
    void pressHandle() { QTest::mousePress(inspector().durationSlider(), Qt::LeftButton, {}, handleCentre()); }
    void dragTo(int ms) {
        // Built by hand so that the event states the left button as held. The button that caused
        // the event is NoButton, as for any move.
        QMouseEvent move(QEvent::MouseMove, pointOf(ms), inspector().durationSlider()->mapToGlobal(pointOf(ms)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(inspector().durationSlider(), &move);
    }
    void release(int ms) { QTest::mouseRelease(inspector().durationSlider(), Qt::LeftButton, {}, pointOf(ms)); }

    StudioFixture studio_;
    ProjectState project_{nullptr};
    // Declared last so that it is destroyed first, while the studio and project it was built with
    // still exist.
    std::unique_ptr<TransitionSettingsRightPanel> panel_;
};

TEST_F(TransitionInspectorTest, ShowsStoredDurationsOutsideTheSliderRange) {
    struct Case {
        int64_t storedMs;
        const char* text;
        int sliderPosition;
    };
    // Positions count steps of 100 ms, held to 1..50: 80 ms goes up to 1, 6000 ms down to 50, and
    // 1250 ms, halfway between 12 and 13, goes to 13. The text follows the stored duration, not
    // the handle: 6000 ms reads 6.0 s although the handle stops at 5.0 s.
    for (const Case c : {Case{80, "0.1 s", 1}, Case{6000, "6.0 s", 50}, Case{1250, "1.3 s", 13}}) {
        load(crossDissolve, c.storedMs);
        // Opening the inspector must not write the handle's limited position back to the project.
        ASSERT_EQ(storedDurationMs(), c.storedMs) << "kept as stored";
        EXPECT_EQ(inspector().durationText()->text(), QString::fromLatin1(c.text)) << c.storedMs;
        EXPECT_EQ(inspector().durationSlider()->value(), c.sliderPosition) << c.storedMs;
    }
}

TEST_F(TransitionInspectorTest, ADragPreviewsAndOnlyTheReleaseWrites) {
    load(crossDissolve, 80);
    const std::size_t undoBefore = project_.undoStack().size();
    pressHandle();
    dragTo(2000);
    ASSERT_TRUE(inspector().dragDurationMs());
    // Read back instead of taken as 2000, because the pixel position is rounded. The checks below
    // then hold for whichever step the handle reached.
    const double dragged = *inspector().dragDurationMs();
    EXPECT_EQ(std::fmod(dragged, 100.0), 0.0) << "whole 100 ms steps";
    EXPECT_EQ(project_.transitionPreviewId(), std::optional<std::string>("t1"));
    EXPECT_EQ(project_.transitionPreviewDurationMs(), dragged);
    EXPECT_EQ(inspector().durationText()->text(), QString::number(dragged / 1000, 'f', 1) + " s");
    EXPECT_EQ(storedDurationMs(), 80) << "dragging never edits the project";

    // Released where the last move ended, so the release itself does not change the value being
    // compared.
    release(2000);
    EXPECT_FALSE(inspector().dragDurationMs());
    EXPECT_FALSE(project_.transitionPreviewId());
    EXPECT_FALSE(project_.transitionPreviewDurationMs());
    EXPECT_EQ(storedDurationMs(), static_cast<int64_t>(dragged));
    // The whole gesture, press, move and release, makes one undo entry.
    EXPECT_EQ(project_.undoStack().size(), undoBefore + 1);
}

TEST_F(TransitionInspectorTest, ReleasingAtTheStoredValueWritesNothingButAt80Writes100) {
    load(crossDissolve, 500);
    const std::size_t undoBefore = project_.undoStack().size();
    pressHandle();
    // The handle really moves away and comes back, so the unchanged undo stack shows that the
    // release compares the final value with the stored one, rather than asking whether a drag took
    // place.
    dragTo(3000);
    dragTo(500);
    release(500);
    EXPECT_EQ(storedDurationMs(), 500);
    EXPECT_EQ(project_.undoStack().size(), undoBefore);
    EXPECT_FALSE(project_.transitionPreviewId());

    // Resting at 100 with 80 stored: a press and release without moving writes the rest value.
    load(crossDissolve, 80);
    pressHandle();
    QTest::mouseRelease(inspector().durationSlider(), Qt::LeftButton, {}, handleCentre());
    QSlider* slider = inspector().durationSlider();
    // Arrow keys are whole changes of their own: up one step and back.
    slider->setFocus();
    // With the handle at position 1, Right goes to 2 (200 ms) and Left back to 1, which stores 100
    // ms and not the 80 ms that was loaded.
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(storedDurationMs(), 100);
    EXPECT_FALSE(project_.transitionPreviewId());
}

TEST_F(TransitionInspectorTest, APreviewIsClearedWhenTheInspectorGoesMidDrag) {
    struct Case {
        const char* name;
        std::function<void(TransitionInspectorTest&)> takeAway;
    };
    // Each case takes the inspector away with the button still down, so no release event comes to
    // end the preview. No transition in the project has the id "other", so selecting it leaves the
    // panel with nothing to adjust.
    const Case cases[] = {
        {"transition deleted", [](TransitionInspectorTest& t) { t.project_.removeTransition("t1"); }},
        {"selection changed", [](TransitionInspectorTest& t) { t.project_.selectTransition("other"); }},
        {"panel closed", [](TransitionInspectorTest& t) { t.panel_.reset(); }},
        {"panel kept hidden", [](TransitionInspectorTest& t) { t.panel_->hide(); }},
    };
    for (const Case& c : cases) {
        // Starts every case afresh: a deleted transition, a changed selection and a closed panel
        // are all put back here.
        load(wipe, 500);
        pressHandle();
        dragTo(2500);
        ASSERT_EQ(project_.transitionPreviewId(), std::optional<std::string>("t1")) << c.name;
        c.takeAway(*this);
        // Objects given to deleteLater wait for the event loop, which does not run here.
        // Delivering the deferred deletes now lets the checks see the state after the inspector is
        // really gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(project_.transitionPreviewId()) << c.name;
        EXPECT_FALSE(project_.transitionPreviewDurationMs()) << c.name;
        // Reached by the first two cases. After "panel closed" panel_ is null, and after "panel
        // kept hidden" the panel is not visible.
        if (panel_ && panel_->isVisible()) {
            EXPECT_EQ(panel_->inspector(), nullptr) << c.name;
            EXPECT_TRUE(panel_->noSelection()->isVisible()) << c.name;
        }
        if (panel_ && panel_->isHidden()) {
            // Opened again, a new inspector of the selected transition, its stored value.
            panel_->show();
            ASSERT_NE(panel_->inspector(), nullptr) << c.name;
            EXPECT_FALSE(panel_->inspector()->durationSlider()->isSliderDown()) << c.name;
            EXPECT_EQ(storedDurationMs(), 500) << c.name;
        }
    }
}

TEST_F(TransitionInspectorTest, HeaderDirectionAndRemovalByKind) {
    struct Case {
        TimelineTransitionKind kind;
        std::optional<TimelineTransitionDirection> direction;
        const char* title;
        bool preview;
        int selectedDirection;  // -1: no control
        const char* removeText;
    };
    // A wipe without a stored direction shows segment 0, and down is segment 3. Cross dissolve has
    // a preview but no direction control, while the fades have neither.
    const Case cases[] = {
        {wipe, std::nullopt, "Wipe", true, 0, "Remove transition"},
        {push, TimelineTransitionDirection::down, "Push", true, 3, "Remove transition"},
        {crossDissolve, std::nullopt, "Cross dissolve", true, -1, "Remove transition"},
        {fadeIn, std::nullopt, "Fade in from black", false, -1, "Remove fade"},
        {fadeOut, std::nullopt, "Fade out to black", false, -1, "Remove fade"},
    };
    for (const Case& c : cases) {
        load(c.kind, 500, c.direction);
        EXPECT_EQ(inspector().title()->text(), QString::fromLatin1(c.title));
        EXPECT_EQ(inspector().preview() != nullptr, c.preview) << c.title;
        if (inspector().preview()) {
            EXPECT_EQ(inspector().preview()->size(), QSize(84, 46));
            EXPECT_TRUE(inspector().preview()->animate());
        }
        // Fatal, because the next check relies on the control being there exactly when an index is
        // expected.
        ASSERT_EQ(inspector().directionControl() != nullptr, c.selectedDirection >= 0) << c.title;
        if (inspector().directionControl()) {
            EXPECT_EQ(inspector().directionControl()->selectedIndex(), c.selectedDirection) << c.title;
        }
        EXPECT_EQ(inspector().removeButton()->text(), QString::fromLatin1(c.removeText));
    }

    // Choosing a direction stores it; removing turns the panel into its note.
    load(wipe, 500);
    // Segment 2 stands for up, between the 0 shown for an unset direction and the 3 for down in
    // the table above.
    QTest::mouseClick(inspector().directionControl()->segment(2), Qt::LeftButton);
    EXPECT_EQ(project_.timeline()->transitionById("t1")->direction, TimelineTransitionDirection::up);
    EXPECT_EQ(inspector().directionControl()->selectedIndex(), 2);
    QTest::mouseClick(inspector().removeButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(project_.timeline()->transitionById("t1"));
    EXPECT_EQ(panel_->inspector(), nullptr);
    EXPECT_TRUE(panel_->noSelection()->isVisible());
    EXPECT_EQ(panel_->noSelection()->text(), "Select a transition or fade on the timeline to adjust it.");
}

// Each channel within 3 of the expected colour.
void expectFramePixel(const QImage& image, QPoint at, QColor expected, const std::string& what) {
    const QColor got = image.pixelColor(at);
    EXPECT_NEAR(got.red(), expected.red(), 3) << what << " at " << at.x() << "," << at.y();
    EXPECT_NEAR(got.green(), expected.green(), 3) << what << " at " << at.x() << "," << at.y();
    EXPECT_NEAR(got.blue(), expected.blue(), 3) << what << " at " << at.x() << "," << at.y();
}

// Blends channel by channel as under * (1 - opacity) + over * opacity: 0.2 under 0.8 at 0.5 gives
// 0.5. Calls are nested from the bottom layer up to predict a stack of layers.
QColor mixed(QColor under, QColor over, double overOpacity) {
    const auto channel = [&](double a, double b) { return a * (1 - overOpacity) + b * overOpacity; };
    return QColor::fromRgbF(channel(under.redF(), over.redF()), channel(under.greenF(), over.greenF()),
                            channel(under.blueF(), over.blueF()));
}

// The panels' "nothing selected" messages keep 24 px around them inside the studio's style sheet,
// which resets a label's own contents margins when it polishes it: the text wraps inside the inset.
TEST_F(TransitionInspectorTest, NothingSelectedMessagesKeepTheirSpaceAroundUnderTheStudioStyle) {
    QWidget studioWindow;
    studioWindow.setStyleSheet(theme::studioStyleSheet());
    auto* column = new QVBoxLayout(&studioWindow);
    column->setContentsMargins(0, 0, 0, 0);
    // An empty project leaves no transition to select, so the panel shows its message.
    project_.loadProject(Project{});
    // The window owns both widgets. It is local to the test, so they are destroyed before the
    // fixture's project_ and studio_.
    auto* transitionPanel = new TransitionSettingsRightPanel(studio_.studio(), project_, &studioWindow);
    auto* audioHint = new NoAudioSelection(&studioWindow);
    column->addWidget(transitionPanel);
    column->addWidget(audioHint);
    studioWindow.resize(340, 900);
    studioWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&studioWindow));
    for (QLabel* message : std::initializer_list<QLabel*>{transitionPanel->noSelection(), audioHint}) {
        SCOPED_TRACE(message->text().toStdString());
        ASSERT_TRUE(message->isVisible());
        EXPECT_EQ(message->contentsRect(), message->rect().adjusted(24, 24, -24, -24));
        const QFontMetrics metrics(message->font());
        // The text is wider than one line of the inset area, so it has to wrap. The height must
        // then hold the 24 px above and below, 48 in all, plus at least two lines.
        EXPECT_GT(metrics.horizontalAdvance(message->text()), message->contentsRect().width());
        EXPECT_GE(message->height(), 48 + 2 * metrics.lineSpacing());
    }
}

TEST(TransitionPreviewFrame, LayersByKindAtStartMiddleAndEnd) {
    constexpr int w = 160;
    constexpr int h = 90;
    TransitionScenePictures pictures;
    // The expected colours come from the same pictures object that the frames are painted with, at
    // the same size and a pixel ratio of 1, so a probe point means the same place in both.
    const auto& scenes = pictures.scenesFor(QSize(w, h), 1.0);
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    const auto hills = [&](QPoint at) { return scenes.hills.pixelColor(at); };
    const auto beach = [&](QPoint at) { return scenes.beach.pixelColor(at); };
    const QPoint probes[] = {QPoint(20, 70), QPoint(120, 30), QPoint(60, 50)};
    struct Case {
        TimelineTransitionKind kind;
        double t;
        std::function<QColor(QPoint)> expected;
    };
    // Half of an additive dissolve is a stack: black, beach, hills, then white, each at 0.5. A
    // channel that is 0.8 in the beach and 0.2 in the hills goes 0.4, 0.3, 0.65. Push and wipe
    // have only their ends here, because halfway the expected scene depends on the side of the
    // frame; they are probed separately below.
    const Case cases[] = {
        {crossDissolve, 0, hills},
        {crossDissolve, 0.5, [&](QPoint p) { return mixed(beach(p), hills(p), 0.5); }},
        {crossDissolve, 1, beach},
        {dipToBlack, 0, hills},
        {dipToBlack, 0.5, [&](QPoint) { return black; }},
        {dipToBlack, 1, beach},
        {dipToWhite, 0.5, [&](QPoint) { return white; }},
        {dipToWhite, 1, beach},
        {additiveDissolve, 0, hills},
        {additiveDissolve, 0.5,
         [&](QPoint p) { return mixed(mixed(mixed(black, beach(p), 0.5), hills(p), 0.5), white, 0.5); }},
        {additiveDissolve, 1, beach},
        {fadeIn, 0, [&](QPoint) { return black; }},
        {fadeIn, 0.5, [&](QPoint p) { return mixed(black, beach(p), 0.5); }},
        {fadeIn, 1, beach},
        {fadeOut, 0, hills},
        {fadeOut, 0.5, [&](QPoint p) { return mixed(black, hills(p), 0.5); }},
        {fadeOut, 1, [&](QPoint) { return black; }},
        {push, 0, hills},
        {push, 1, beach},
        {wipe, 0, hills},
        {wipe, 1, beach},
    };
    for (const Case& c : cases) {
        QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        TransitionPreviewFrame(c.kind, c.t, QSizeF(w, h)).paint(painter, pictures);
        painter.end();
        // The enum's value is the index into the names, so that array has to keep the order of the
        // enum.
        const std::string what =
            std::string(kTimelineTransitionKindNames[static_cast<std::size_t>(c.kind)]) + " t " + std::to_string(c.t);
        for (const QPoint at : probes) {
            expectFramePixel(image, at, c.expected(at), what);
        }
    }

    // Halfway, the wipe shows the beach on the right half behind a light seam ending 1 px past the cut.
    QImage wiped(w, h, QImage::Format_RGBA8888_Premultiplied);
    // The image starts uninitialised, so each pixel read below has to be painted by the frame
    // itself.
    QPainter painter(&wiped);
    TransitionPreviewFrame(wipe, 0.5, QSizeF(w, h)).paint(painter, pictures);
    painter.end();
    expectFramePixel(wiped, QPoint(40, 60), hills(QPoint(40, 60)), "wipe left");
    expectFramePixel(wiped, QPoint(120, 60), beach(QPoint(120, 60)), "wipe right");
    // The cut is at x = 80, so 79 is the last column of hills and 80 the first of beach. Both lie
    // under the seam, white at 0.55: a channel of 0.4 becomes 0.4 * 0.45 + 0.55 = 0.73.
    expectFramePixel(wiped, QPoint(79, 60), mixed(hills(QPoint(79, 60)), white, 0.55), "wipe seam");
    expectFramePixel(wiped, QPoint(80, 60), mixed(beach(QPoint(80, 60)), white, 0.55), "wipe seam");
    // Halfway, the push has moved each scene half a width to the left.
    QImage pushed(w, h, QImage::Format_RGBA8888_Premultiplied);
    QPainter pushPainter(&pushed);
    TransitionPreviewFrame(push, 0.5, QSizeF(w, h)).paint(pushPainter, pictures);
    pushPainter.end();
    // Half the width is 80 px: x = 30 shows hills column 110, and x = 130 shows beach column 50.
    expectFramePixel(pushed, QPoint(30, 40), hills(QPoint(110, 40)), "push left");
    expectFramePixel(pushed, QPoint(130, 40), beach(QPoint(50, 40)), "push right");
}

TEST(TransitionsPanel, TilesDragTheirKindAndAnimateUnderThePointer) {
    StudioFixture studio;
    // Opens the pane in the studio's state first, so that the empty leftPanelId at the end is the
    // work of the close button.
    studio.studio().toggleTransitionsPanel();
    TransitionsPanel panel(studio.studio());
    panel.resize(320, 700);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Fatal, because the tiles are indexed up to 5 below.
    ASSERT_EQ(panel.tiles().size(), 6u);
    const TimelineTransitionKind order[] = {crossDissolve, dipToBlack, dipToWhite, additiveDissolve, wipe, push};
    for (std::size_t index = 0; index < 6; ++index) {
        TransitionTile* tile = panel.tiles()[index];
        EXPECT_EQ(tile->entry().kind, order[index]);
        // Whole pixel sizes cannot hit the ratio exactly, hence the tolerance.
        EXPECT_NEAR(static_cast<double>(tile->width()) / tile->height(), 1.35, 0.02);
        std::unique_ptr<QMimeData> mime(tile->makeMimeData());
        const auto payload = readTransitionTimelineDragPayload(*mime);
        ASSERT_TRUE(payload);
        EXPECT_EQ(payload->kind, order[index]);
    }

    // The pointer over a tile animates its preview only; the drag keeps the tile at 45 %.
    TransitionTile* wipeTile = panel.tiles()[4];
    // Parks the pointer in the panel's corner first, so the next move is a real entry into the
    // tile.
    QTest::mouseMove(&panel, QPoint(5, 5));
    QTest::mouseMove(wipeTile, wipeTile->rect().center());
    EXPECT_TRUE(wipeTile->hovered());
    EXPECT_TRUE(wipeTile->preview()->animate());
    EXPECT_FALSE(panel.tiles()[0]->preview()->animate());
    std::optional<TimelineTransitionKind> dragged;
    bool fadedWhileDragging = false;
    // Stands in for the drag's own blocking loop and looks at the tile while the drag is under
    // way. It captures locals of this test by reference, so no drag may start after they are gone.
    wipeTile->dragSource().setDragRunner([&](QDrag& drag) {
        dragged = readTransitionTimelineDragPayload(*drag.mimeData())->kind;
        fadedWhileDragging = wipeTile->graphicsEffect() != nullptr;
        EXPECT_EQ(drag.hotSpot(), QPoint(0, 0));
    });
    QTest::mousePress(wipeTile, Qt::LeftButton, {}, QPoint(20, 20));
    // 40 px across and 20 down from the press is far enough to count as a drag and not a click.
    QTest::mouseMove(wipeTile, QPoint(60, 40));
    EXPECT_EQ(dragged, wipe);
    EXPECT_TRUE(fadedWhileDragging);
    // The fading goes as soon as the runner returns, before the button is released.
    EXPECT_EQ(wipeTile->graphicsEffect(), nullptr);
    QTest::mouseRelease(wipeTile, Qt::LeftButton, {}, QPoint(60, 40));
    QTest::mouseMove(&panel, QPoint(5, 5));
    EXPECT_FALSE(wipeTile->preview()->animate());

    // Its header closes the pane.
    QTest::mouseClick(panel.header()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(studio.studio().leftPanelId());
}

}  // namespace
