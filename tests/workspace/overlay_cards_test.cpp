/*
 * Drives the overlay cards of the preview screen with synthetic Qt events and checks what reaches
 * the project and the studio. The fixture joins both states, a workspace and a real PreviewArea,
 * with delays that a test fires by hand. A drag changes the card's preview geometry at once, the
 * clip when the commit delay fires, and the save revision after a further delay. Inline text goes
 * to the project as it is typed, inside one edit transaction that must close when editing ends.
 * Hover, selection and removal settle in drainEvents, so tests drain before they look.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

#include <cmath>
#include <functional>
#include <limits>

#include "channels/texture_registrar.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/timeline_builders.h"
#include "text/model/text_overlay_data.h"
#include "overlays/view/overlay_visual.h"
#include "text/paint/text_overlay_painter.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/model/playback_controls_values.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/overlay_card_layer.h"
#include "workspace/view/overlay_tray.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_overlay_card.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Offset and size are fractions of the picture. The clip covers 0 to 5000 ms, so its card is up
// while the playhead is at the start and gone at 6000. Clips shown at the same time are given
// tracks of their own.
OverlayClip::Ptr placedClip(const std::string& id, const std::string& overlayId, OverlayOffset offset, OverlaySize size,
                            int64_t track = 0, TextOverlayData::Ptr text = nullptr) {
    OverlayClip::Changes changes;
    changes.offset = offset;
    changes.size = size;
    changes.text = std::move(text);
    return overlayClip(id, track, 0, 5000, overlayId)->copyWith(changes);
}

TextOverlayData::Ptr helloWorld() {
    return TextOverlayData::defaultOverlay()->copyWith({.content = std::string("hello world")});
}

// The screen with the picture at (32, 75) 800 × 450 (no tray), driven by real pointer events.
class OverlayCards : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    // The width leaves 864 − 2 × 32 = 800 px for the picture, and the 600 px above the controls
    // leave (600 − 450) / 2 = 75 px over it. The pixel numbers in the tests rest on this size. The
    // workspace is set up first, because the area is built on a reference to it.
    OverlayCards() {
        workspace = std::make_unique<VideoWorkspaceState>(testWorkspaceServices(crash, delays, frames));
        workspace->setDependencies({&studioFixture.studio(), nullptr, &state, nullptr, nullptr, nullptr, nullptr});
        frames.tasks.clear();
        area = std::make_unique<PreviewArea>(*workspace, textures);
        area->resize(864, 600 + PreviewArea::kControlsHeight);
        area->show();
        drainEvents();
    }
    // The area refers to the workspace, and its cards may still hand over a move or an edit as
    // they go, so it has to be destroyed before the workspace is disposed of. Where a test has
    // already reset the area, the first line does nothing.
    ~OverlayCards() override {
        area.reset();
        workspace->dispose();
    }

    // Replaces the whole project and drains, so that the cards are up on return. A card pointer
    // taken before the call may be dangling after it, which is why tests ask for the card again.
    void loadClips(std::vector<OverlayClip::Ptr> clips) {
        Project project;
        project.timeline = timelineOf({videoClip("V", 0, 60000)}, std::move(clips));
        state.loadProject(project);
        drainEvents();
    }
    StudioState& studio() { return studioFixture.studio(); }
    // The key is the clip id for a timeline card and the overlay id for a studio card. Null means
    // that no such card is up, and several tests use that as their check.
    VideoOverlayCard* card(const std::string& key) { return area->overlayLayer()->card(key); }
    OverlayClip::Ptr clip(const std::string& id) {
        for (const OverlayClip::Ptr& each : *state.timeline()->overlayClips) {
            if (each->clipId == id) {
                return each;
            }
        }
        return nullptr;
    }

    // `buttons` is what is still held after the event: the left button for a press or a drag move,
    // nothing for a release or a hover. A move sent with nothing held is also how a lost release
    // is played. The event is delivered before the call returns, but work put off to the next
    // frame still needs drainEvents.
    static void send(QWidget* widget, QEvent::Type type, QPointF local, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(type, local, widget->mapToGlobal(local), Qt::LeftButton, buttons, modifiers);
        QApplication::sendEvent(widget, &event);
    }
    // Presses on `widget` at `from`, moves the pointer by `by` in steps and, unless told,
    // releases. The pointer moves on the screen: a widget that follows it sees local points change.
    static void drag(QWidget* widget, QPointF from, QPointF by, bool release = true, int steps = 4) {
        // A move can destroy the widget, as when a studio card goes to the tray with the button
        // still down. The guarded pointer then turns null, which ends the loop and skips the
        // release.
        const QPointer<QWidget> alive(widget);
        const QPointF globalStart = widget->mapToGlobal(from);
        // The local point is worked out anew from the global one for each event, since the widget
        // may have moved under the pointer in between. Reusing local points would add the card's
        // own travel to the pointer's.
        auto sendAt = [&](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
            QMouseEvent event(type, widget->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(widget, &event);
        };
        sendAt(QEvent::MouseButtonPress, globalStart, Qt::LeftButton);
        // For `by` = (40, 0) and 4 steps the moves land at 10, 20, 30 and 40 px. The last one is
        // already at the target, so the release adds no travel.
        for (int i = 1; i <= steps && alive; ++i) {
            sendAt(QEvent::MouseMove, globalStart + by * (double(i) / steps), Qt::LeftButton);
        }
        if (release && alive) {
            sendAt(QEvent::MouseButtonRelease, globalStart + by, Qt::NoButton);
        }
        drainEvents();
    }
    // No move is sent between press and release, so the widget learns of any travel from the
    // release point alone.
    static void click(QWidget* widget, QPointF at, QPointF releaseAt, Qt::KeyboardModifiers modifiers = {}) {
        send(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        send(widget, QEvent::MouseButtonRelease, releaseAt, Qt::NoButton, modifiers);
        drainEvents();
    }
    static QPointF middleOf(VideoOverlayCard* card) { return QRectF(card->cardRect()).center(); }

    // Members are destroyed in reverse order, so the area goes before the workspace and the
    // registrar it was built with.
    channels::TextureRegistrar textures{channels.poster};
    std::unique_ptr<VideoWorkspaceState> workspace;
    std::unique_ptr<PreviewArea> area;
};

}  // namespace

TEST_F(OverlayCards, ATimelineMoveReachesTheClipOnceAfter180msAndIsSavedAfter700msWithoutUndo) {
    loadClips({placedClip("G", "carSpeed", {0.1, 0.1}, {0.2, 0.2})});
    VideoOverlayCard* g = card("G");
    ASSERT_NE(g, nullptr);
    // The widget reaches above the card by the chrome overhang, so its top lies that much higher
    // than the card's own 75 + 0.1 × 450 = 120.
    EXPECT_EQ(g->geometry().topLeft(), QPoint(32 + 80, 75 + 45 - VideoOverlayCard::kChromeOverhang));
    int notices = 0;
    QObject::connect(&state, &ProjectState::changed, [&] { ++notices; });
    const std::size_t undo = state.undoStack().size();
    drag(g, middleOf(g), QPointF(40, 0));
    notices = 0;  // the press selected the clip
    EXPECT_EQ(g->geometry().left(), 32 + 80 + 40) << "shown at once, from its preview geometry";
    EXPECT_EQ(clip("G")->offset, (OverlayOffset{0.1, 0.1}));
    const int64_t saves = state.saveRevision();
    // 40 px of 800 is 0.05, which takes the offset from 0.1 to 0.15. The count of 1 shows that the
    // drag's four moves left a single commit behind. The save waits for a delay of its own, so the
    // revision still stands after this one.
    EXPECT_EQ(delays.fire(VideoOverlayCard::kCommitDelayMs), 1);
    EXPECT_NEAR(clip("G")->offset.dx, 0.15, 1e-9);
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(state.undoStack().size(), undo);
    EXPECT_EQ(state.saveRevision(), saves);
    EXPECT_EQ(delays.fire(VideoWorkspaceState::kOverlayGeometrySaveMs), 1);
    EXPECT_EQ(state.saveRevision(), saves + 1);

    // Two moves within 180 ms: the second's start reports the first at once.
    drag(g, middleOf(g), QPointF(80, 0));
    // The first drag adds 80 / 800 = 0.1 to the 0.15 and would wait for its delay, but the start
    // of this one commits it. The move down is still held and has not reached the clip, so dy
    // stays at 0.1.
    drag(g, middleOf(g), QPointF(0, 45), false);
    EXPECT_NEAR(clip("G")->offset.dx, 0.25, 1e-9);
    EXPECT_NEAR(clip("G")->offset.dy, 0.1, 1e-9);
    // The card has followed the pointer, so its middle is where the pointer stands and a release
    // there adds no travel. The 45 px moved before are 45 / 450 = 0.1, which takes dy to 0.2.
    send(g, QEvent::MouseButtonRelease, middleOf(g), Qt::NoButton);
    delays.fire(VideoOverlayCard::kCommitDelayMs);  // the first move's cancelled timer fires with it
    EXPECT_NEAR(clip("G")->offset.dx, 0.25, 1e-9);
    EXPECT_NEAR(clip("G")->offset.dy, 0.2, 1e-9);
}

// The user drags the playhead back along the timeline's ruler: every card that shows a time, and
// the playback bar's clock, follows each move, not only the release.
TEST_F(OverlayCards, CardsFollowThePlayheadDraggedAlongTheRuler) {
    // Starting at 1000 ms, T tells a card that shows the time within its clip from one that shows
    // the playhead. S starts at 0, where the two are the same.
    OverlayClip::Ptr text = overlayClip("T", 1, 1000, 30000, "textOverlay")->copyWith({.text = helloWorld()});
    loadClips({overlayClip("S", 0, 0, 30000, "stopwatch"), text});
    TimelinePanelState panel(state);
    TimelineTrackView timeline(state, panel);
    timeline.resize(900, 320);
    timeline.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&timeline));
    // A fixed zoom ties pointer positions to known times: at 0.04 px per ms a step of 20 px is 500
    // ms.
    state.setTimelinePxPerMs(0.04);
    drainEvents();
    QWidget* ruler = timeline.viewport();
    struct Shown {
        const char* key;
        double startMs;
        std::function<std::optional<double>(const OverlayVisual::Fields&)> timeMs;
    };
    const std::vector<Shown> shown = {
        {"S", 0.0, [](const OverlayVisual::Fields& f) { return f.stopwatchTimeMs; }},
        {"T", 1000.0,
         [](const OverlayVisual::Fields& f) {
             return f.textTiming ? std::optional<double>(f.textTiming->localMs) : std::nullopt;
         }},
    };
    // An ASSERT in here returns from the lambda alone, and the test goes on. The times are
    // compared exactly: with the playhead at 9500 ms, S has to show 9500 and T 8500.
    const auto expectFollows = [&](const std::string& step) {
        const double playhead = state.playheadMs();
        for (const Shown& each : shown) {
            VideoOverlayCard* c = card(each.key);
            ASSERT_NE(c, nullptr) << step << " " << each.key;
            EXPECT_EQ(each.timeMs(c->visual()->fields()), std::optional<double>(playhead - each.startMs))
                << step << " " << each.key;
        }
    };
    // From about 10 s (x = 116 + 10000 × 0.04) back to about 2 s, a pointer move at a time.
    const int y = 10;
    send(ruler, QEvent::MouseButtonPress, QPointF(516, y), Qt::LeftButton);
    drainEvents();
    // Infinity lets the first move pass the comparison; after that the playhead has to fall with
    // each move.
    double last = std::numeric_limits<double>::infinity();
    // The moves run from (496 − 116) / 0.04 = 9500 ms down to 2000 ms. That is still past T's
    // start, so both cards stay up to the end of the drag.
    for (int x = 496; x >= 196; x -= 20) {
        send(ruler, QEvent::MouseMove, QPointF(x, y), Qt::LeftButton);
        drainEvents();
        ASSERT_TRUE(state.scrubbing());
        ASSERT_LT(state.playheadMs(), last) << "the drag moves the playhead at x " << x;
        last = state.playheadMs();
        expectFollows("move to x " + std::to_string(x));
        // The playback bar's clock follows too (after the release it shows what the seek lands on).
        EXPECT_EQ(workspace->playbackControlsValues(false).positionText,
                  formatPlaybackClock(std::round(state.playheadMs())))
            << "move to x " << x;
    }
    send(ruler, QEvent::MouseButtonRelease, QPointF(196, y), Qt::NoButton);
    drainEvents();
    EXPECT_FALSE(state.scrubbing());
    expectFollows("release");
}

TEST_F(OverlayCards, DraggedHalfOutACardStopsAtTheOverhangAndIsClippedThere) {
    loadClips({placedClip("G", "carSpeed", {0.1, 0.1}, {0.2, 0.2})});
    VideoOverlayCard* g = card("G");
    // Unchecked, 400 px to the left would take the offset to 0.1 − 0.5 = −0.4. It stops where a
    // quarter of the width, 0.25 × 0.2 = 0.05, hangs out.
    drag(g, middleOf(g), QPointF(-400, 0));
    ASSERT_TRUE(g->previewGeometry());
    EXPECT_NEAR(g->previewGeometry()->offset.x(), -0.05, 1e-9);
    // 160 px wide, 40 px of it outside the picture: the visual shows the inner 120.
    EXPECT_EQ(g->geometry().left(), 32 - 40);
    // The visual's parent does the clipping. The card's left edge is at 32 − 40 = −8, so starting
    // 40 px in puts the shown part exactly at the picture's edge.
    EXPECT_EQ(g->visual()->parentWidget()->geometry(), QRect(40, VideoOverlayCard::kChromeOverhang, 120, 90));
}

TEST_F(OverlayCards, RemovingAGaugeClipTakesEveryClipOfItsKindATextClipOnlyItself) {
    studio().placeOverlayOnVideo("airspeed", {0.5, 0.5});
    loadClips({placedClip("G1", "airspeed", {0.0, 0.0}, {0.15, 0.15}),
               placedClip("G2", "airspeed", {0.5, 0.5}, {0.15, 0.15}, 1),
               placedClip("T1", "textOverlay", {0.3, 0.0}, {0.3, 0.1}, 2, helloWorld()),
               placedClip("T2", "textOverlay", {0.3, 0.3}, {0.3, 0.1}, 3, helloWorld())});
    const struct {
        const char* key;
        std::vector<std::string> left;
    } rows[] = {{"T1", {"G1", "G2", "T2"}}, {"G1", {"T2"}}};
    // The rows run on the same project, so the second starts from what the first left. Removing G1
    // takes G2 with it, because both show airspeed, and it turns airspeed off in the studio too.
    for (const auto& row : rows) {
        VideoOverlayCard* target = card(row.key);
        ASSERT_NE(target, nullptr) << row.key;
        // The release is 20 px from the press, beyond the 18 px within which a text card would
        // start editing. T1 is therefore selected and shows its remove button without an edit
        // being opened.
        click(target, middleOf(target) + QPointF(0, 20), middleOf(target) + QPointF(0, 40));  // selects: chrome
        target = card(row.key);
        ASSERT_TRUE(target->removeButton()->isVisible()) << row.key;
        QTest::mouseClick(target->removeButton(), Qt::LeftButton);
        drainEvents();
        std::vector<std::string> left;
        for (const OverlayClip::Ptr& each : *state.timeline()->overlayClips) {
            left.push_back(each->clipId);
        }
        EXPECT_EQ(left, row.left) << row.key;
    }
    EXPECT_FALSE(studio().isOverlayEnabled("airspeed"));
}

TEST_F(OverlayCards, AStudioCardDraggedOverTheTrayGoesThereBeforeTheRelease) {
    // An overlay parked beforehand gives the tray a card, so that it is visible and can be dragged
    // to.
    studio().placeOverlayOnVideo("airspeed", {0.5, 0.5});
    studio().moveOverlayToTray("airspeed");
    studio().placeOverlayOnVideo("heading", {0.5, 0.3});
    drainEvents();
    ASSERT_NE(area->overlayTray(), nullptr);
    ASSERT_TRUE(area->overlayTray()->isVisible());
    VideoOverlayCard* heading = card("heading");
    ASSERT_NE(heading, nullptr);
    const QPointF start = middleOf(heading);
    // Taken before the drag, in the coordinates of the card where it starts. `drag` fixes the
    // start as a global point and adds the difference, so the target stays put while the card
    // moves.
    const QPointF trayPoint = heading->mapFrom(area.get(), QPointF(400, area->overlayTray()->geometry().top() + 50));
    drag(heading, start, trayPoint - start, false, 8);
    // No release was sent, so the move over the tray did this by itself. `heading` must not be
    // used from here on, since its card is gone from the layer.
    EXPECT_EQ(studio().overlayState("heading").surface, OverlaySurface::tray);
    EXPECT_EQ(card("heading"), nullptr);
    EXPECT_EQ(area->overlayTray()->cards().size(), 2u);
}

TEST_F(OverlayCards, ACardLeavingBeforeItsCommitStillHandsOnTheMove) {
    loadClips({placedClip("G", "carSpeed", {0.1, 0.1}, {0.2, 0.2})});
    VideoOverlayCard* g = card("G");
    drag(g, middleOf(g), QPointF(80, 0));
    workspace->setPlaybackPosition(6000, 6000);  // the clip ends at 5 s
    // A widget given to deleteLater lives on until its DeferredDelete event is delivered. Sending
    // those events here makes the card go now, before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(card("G"), nullptr);
    EXPECT_NEAR(clip("G")->offset.dx, 0.2, 1e-9) << "flushed on the way out";
    // A newer geometry is stored before the old delay fires. A commit still waiting in the card
    // that left would write 0.2 over this 0.4.
    state.updateOverlayClipGeometry("G", {0.4, 0.1});
    delays.fire(VideoOverlayCard::kCommitDelayMs);
    EXPECT_NEAR(clip("G")->offset.dx, 0.4, 1e-9) << "reported once only";
}

TEST_F(OverlayCards, ACardWhoseClipWentHandsNothingOnAtTeardown) {
    loadClips({placedClip("G", "carSpeed", {0.1, 0.1}, {0.2, 0.2})});
    VideoOverlayCard* g = card("G");
    drag(g, middleOf(g), QPointF(80, 0));
    state.removeOverlayClip("G");  // the timeline panel deletes it within the 180 ms
    drainEvents();
    // Cleared between the clip's removal and the card's deletion, so that the loop at the end sees
    // just the events that come from the teardown.
    studioFixture.clearEvents();
    const int64_t saves = state.saveRevision();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drainEvents();
    EXPECT_EQ(card("G"), nullptr);
    // A count of 0 says that no save was even scheduled, which is stricter than finding the
    // revision unchanged.
    EXPECT_EQ(delays.fire(VideoWorkspaceState::kOverlayGeometrySaveMs), 0) << "no save for a clip that is gone";
    EXPECT_EQ(state.saveRevision(), saves);
    for (const RecordedEvent& event : studioFixture.events()) {
        EXPECT_NE(event.name, "overlay_moved");
    }
}

TEST_F(OverlayCards, AHandleResizesFromItsCornerAfter180msAndALostReleaseCancels) {
    loadClips({placedClip("G", "carSpeed", {0.2, 0.2}, {0.2, 0.2})});
    VideoOverlayCard* g = card("G");
    click(g, middleOf(g), middleOf(g));  // selected: the handles show
    g = card("G");
    ResizeAnchorHandle* bottomRight = g->handle(OverlayResizeHandle::bottomRight);
    ResizeAnchorHandle* topLeft = g->handle(OverlayResizeHandle::topLeft);
    ASSERT_TRUE(bottomRight->isVisible());
    const std::size_t undo = state.undoStack().size();
    auto expectGeometry = [](const OverlayClip::Ptr& c, OverlayPlacementGeometry want, const char* what) {
        EXPECT_NEAR(c->offset.dx, want.offset.x(), 1e-9) << what;
        EXPECT_NEAR(c->offset.dy, want.offset.y(), 1e-9) << what;
        EXPECT_NEAR(c->size.w, want.size.width(), 1e-9) << what;
        EXPECT_NEAR(c->size.h, want.size.height(), 1e-9) << what;
    };

    drag(bottomRight, QPointF(10, 10), QPointF(80, 45));  // 800 × 450 picture: +0.1 each way
    // The card grows from 160 to 240 px. The widget is wider than the card by the chrome overhang,
    // as it is taller by the same amount above.
    EXPECT_EQ(g->width(), 240 + VideoOverlayCard::kChromeOverhang) << "shown at once";
    expectGeometry(clip("G"), {{0.2, 0.2}, {0.2, 0.2}}, "not before 180 ms");
    EXPECT_EQ(delays.fire(VideoOverlayCard::kCommitDelayMs), 1);
    expectGeometry(clip("G"), {{0.2, 0.2}, {0.3, 0.3}}, "bottom right");

    // 40 px is 0.05, so the left edge goes from 0.2 to 0.25 and the width from 0.3 to 0.25. The
    // right edge stays at 0.5, and with no travel down the height stays at 0.3.
    drag(topLeft, QPointF(10, 10), QPointF(40, 0));  // the bottom-right corner stays
    delays.fire(VideoOverlayCard::kCommitDelayMs);
    expectGeometry(clip("G"), {{0.25, 0.2}, {0.25, 0.3}}, "top left");
    EXPECT_EQ(state.undoStack().size(), undo);

    // The release never comes: the next move arrives with the button up.
    const std::optional<OverlayPlacementGeometry> before = g->previewGeometry();
    send(bottomRight, QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton);
    send(bottomRight, QEvent::MouseMove, QPointF(50, 30), Qt::LeftButton);
    ASSERT_NE(g->previewGeometry(), before);
    // The button state says that nothing is held although no release came, and the handle takes
    // that as a cancel. The preview returns to `before`, and no commit is left for the delay to
    // fire.
    send(bottomRight, QEvent::MouseMove, QPointF(60, 30), Qt::NoButton);
    EXPECT_EQ(g->previewGeometry(), before) << "back to what it showed";
    EXPECT_EQ(delays.fire(VideoOverlayCard::kCommitDelayMs), 0);
    expectGeometry(clip("G"), {{0.25, 0.2}, {0.25, 0.3}}, "cancelled");
}

TEST_F(OverlayCards, HoverLandsAfterTheFrameAndCornersShowResizeCursorsWhileHandlesHide) {
    loadClips(
        {placedClip("A", "carSpeed", {0.0, 0.0}, {0.2, 0.2}), placedClip("B", "carSpeed", {0.5, 0.5}, {0.3, 0.3}, 1)});
    VideoOverlayCard* b = card("B");
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    // Hover is kept in the card and follows these events, so the test first brings it to a known
    // state.
    QApplication::sendEvent(b, &leave);  // wherever an earlier test left the pointer
    drainEvents();
    ASSERT_FALSE(b->hovered());
    QApplication::sendEvent(b, &enter);
    EXPECT_FALSE(b->hovered()) << "not before the frame";
    drainEvents();
    EXPECT_TRUE(b->chromeShown());
    // A hover change waits for the frame, so a leave followed by an enter must cancel out. If the
    // leave were applied by itself, the chrome would flicker whenever the pointer crossed between
    // the card and its parts.
    QApplication::sendEvent(b, &leave);  // out and in again within one frame
    QApplication::sendEvent(b, &enter);
    EXPECT_TRUE(b->hovered());
    drainEvents();
    EXPECT_TRUE(b->hovered());

    // Another card selected: B's handles hide, its corners still show what a drag there would be.
    VideoOverlayCard* a = card("A");
    click(a, middleOf(a), middleOf(a));
    b = card("B");
    ASSERT_FALSE(b->chromeShown());
    const double top = VideoOverlayCard::kChromeOverhang;
    // B is 0.3 × 800 = 240 px wide and 0.3 × 450 = 135 px high, so the corner points lie 11 or 12
    // px in from the edges. The y values add the overhang, because the card starts that far down
    // in its widget. The top right has no resize handle and keeps the move cursor.
    const struct {
        const char* where;
        QPointF at;
        Qt::CursorShape cursor;
    } rows[] = {
        {"bottom right", {229, top + 124}, Qt::SizeFDiagCursor},
        {"bottom left", {12, top + 124}, Qt::SizeBDiagCursor},
        {"top left", {12, top + 12}, Qt::SizeFDiagCursor},
        {"top right: the remove button's corner", {229, top + 12}, Qt::SizeAllCursor},
        {"middle", {120, top + 67}, Qt::SizeAllCursor},
    };
    for (const auto& row : rows) {
        send(b, QEvent::MouseMove, row.at, Qt::NoButton);
        EXPECT_EQ(b->cursor().shape(), row.cursor) << row.where;
    }
    // The last row left the move cursor, so the pointer goes back to a corner first. Otherwise the
    // check after the leave would pass without anything being cleared.
    send(b, QEvent::MouseMove, rows[0].at, Qt::NoButton);
    QApplication::sendEvent(b, &leave);
    EXPECT_EQ(b->cursor().shape(), Qt::SizeAllCursor) << "leaving clears the zone";
}

TEST_F(OverlayCards, TheFullscreenPictureShowsTheCardsAndTakesNoPointerNorDrops) {
    loadClips({placedClip("G", "carSpeed", {0.25, 0.5}, {0.2, 0.2})});
    VideoOverlayCard* g = card("G");
    // Selects the card, so that the chrome and the deselect layer have to be hidden by the
    // fullscreen picture and not for want of a selection.
    click(g, middleOf(g), middleOf(g));
    ASSERT_TRUE(area->overlayLayer()->deselectLayer()->isVisible());

    workspace->onWindowEnterFullScreen();
    drainEvents();
    const QRectF picture = area->pictureRect();
    ASSERT_DOUBLE_EQ(picture.width(), area->width()) << "the fullscreen picture has no margin";
    g = card("G");
    ASSERT_NE(g, nullptr);
    // cardRect is relative to the widget, so adding the widget's position gives the card's place
    // in the layer without the chrome overhang. The expected place uses the same fractions as
    // before, now on the larger picture.
    const QRect shown = g->cardRect().translated(g->pos());
    EXPECT_EQ(shown.topLeft(), (picture.topLeft() + QPointF(0.25 * picture.width(), 0.5 * picture.height())).toPoint());
    EXPECT_EQ(shown.width(), std::lround(0.2 * picture.width()));
    EXPECT_TRUE(g->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(g->chromeShown());
    EXPECT_FALSE(area->overlayLayer()->deselectLayer()->isVisible());
    QMimeData mime;
    // The payload is of the kind that the normal picture accepts with a drop preview, so a refusal
    // here comes from fullscreen and not from the data.
    writeOverlayTimelineDragPayload(mime, OverlayTimelineDragPayload{.overlayId = "altitude"});
    QDragEnterEvent enter(picture.center().toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(workspace->overlayDropPreview());

    workspace->onWindowLeaveFullScreen();
    drainEvents();
    EXPECT_FALSE(card("G")->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The chrome comes back without another click, which shows that the selection outlived
    // fullscreen.
    EXPECT_TRUE(card("G")->chromeShown());
}

// ---- inline text ---------------------------------------------------------------------------------

TEST_F(OverlayCards, SelectingAnotherClipWhileEditingCommitsAfterTheFrame) {
    loadClips({placedClip("T", "textOverlay", {0.2, 0.2}, {0.6, 0.3}, 0, helloWorld()),
               placedClip("G", "carSpeed", {0.0, 0.6}, {0.2, 0.2}, 1)});
    VideoOverlayCard* t = card("T");
    click(t, middleOf(t), middleOf(t));
    ASSERT_TRUE(t->editing());
    QTest::keyClicks(t->editor(), QStringLiteral("!"));
    // The selection changes in the project, not through a click on the card. The card hears of it
    // with the next frame, so the edit is over only after the drain.
    state.selectOverlayClip("G");
    drainEvents();
    EXPECT_FALSE(t->editing());
    EXPECT_FALSE(state.isEditTransactionOpen());
}

TEST_F(OverlayCards, AClickWithin18pxStartsEditingAFartherOneMoves) {
    const struct {
        double travel;
        bool edits;
    } rows[] = {{18.0, true}, {19.0, false}};
    for (const auto& row : rows) {
        loadClips({placedClip("T", "textOverlay", {0.2, 0.2}, {0.6, 0.3}, 0, helloWorld())});
        VideoOverlayCard* t = card("T");
        ASSERT_NE(t, nullptr);
        // A single step makes the whole travel arrive in one move, so the row's number is exactly
        // what is held against the 18 px limit.
        drag(t, middleOf(t), QPointF(row.travel, 0), true, 1);
        EXPECT_EQ(t->editing(), row.edits) << row.travel;
        // An edit left open would carry its transaction into the next row's load. In the other row
        // the delay is fired for the same reason: the pending move is handed over before the
        // project is replaced.
        if (t->editing()) {
            t->commitInlineTextEdit();
        }
        delays.fire(VideoOverlayCard::kCommitDelayMs);
    }
    EXPECT_FALSE(state.isEditTransactionOpen());
}

TEST_F(OverlayCards, ShiftClickExtendsOnlyWhileEditingAndADoubleClickSelectsTheWord) {
    loadClips({placedClip("T", "textOverlay", {0.1, 0.2}, {0.8, 0.3}, 0, helloWorld())});
    VideoOverlayCard* t = card("T");
    const QSize size = t->cardRect().size();
    const double midY = size.height() / 2.0;
    // Where the painter puts each offset along the middle line.
    auto xOf = [&](int wanted) {
        for (int x = 0; x < size.width(); ++x) {
            if (TextOverlayPainter::textOffsetAt(QSizeF(size), *helloWorld(), {0, 5000}, 450, {double(x), midY}) ==
                wanted) {
                return double(x);
            }
        }
        return -1.0;
    };
    // One pixel further in keeps the point clear of the border between two offsets. A failed
    // search gives −1 + 1 = 0, which the assertions below reject.
    const double at2 = xOf(2) + 1;
    const double at8 = xOf(8) + 1;
    ASSERT_GT(at2, 0);
    ASSERT_GT(at8, at2);
    const QPointF top(0, VideoOverlayCard::kChromeOverhang);
    click(t, top + QPointF(at8, midY), top + QPointF(at8, midY), Qt::ShiftModifier);
    ASSERT_TRUE(t->editing());
    EXPECT_FALSE(t->editor()->textCursor().hasSelection()) << "not yet editing: the caret only";
    EXPECT_EQ(t->editor()->textCursor().position(), 8);
    // Now that the card is editing, Shift keeps the anchor at 8 and moves the caret to 2, so the
    // selection runs from 2 to 8.
    click(t, top + QPointF(at2, midY), top + QPointF(at2, midY), Qt::ShiftModifier);
    EXPECT_EQ(t->editor()->textCursor().selectionStart(), 2);
    EXPECT_EQ(t->editor()->textCursor().selectionEnd(), 8);
    t->commitInlineTextEdit();

    // A double click on the o of "world".
    const QPointF onO = top + QPointF(xOf(7) + 1, midY);
    // Qt delivers a double click as press, release, double click, release. The first pair starts
    // the edit again after the commit above, and the double click then has an editor in which to
    // select.
    send(t, QEvent::MouseButtonPress, onO, Qt::LeftButton);
    send(t, QEvent::MouseButtonRelease, onO, Qt::NoButton);
    send(t, QEvent::MouseButtonDblClick, onO, Qt::LeftButton);
    send(t, QEvent::MouseButtonRelease, onO, Qt::NoButton);
    drainEvents();
    EXPECT_EQ(t->editor()->textCursor().selectionStart(), 6);
    EXPECT_EQ(t->editor()->textCursor().selectionEnd(), 11);
    t->commitInlineTextEdit();
}

TEST_F(OverlayCards, EscapeAndCommandReturnCommitPlainAndKeypadEnterBreakTheLine) {
    // Qt reports the Command key as ControlModifier on macOS and the Control key as MetaModifier,
    // so both rows with Return are needed. Keypad Enter has a key code of its own and does not
    // commit, even with Control held.
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool commits;
    } rows[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"Control+Return", Qt::Key_Return, Qt::ControlModifier, true},
        {"Meta+Return", Qt::Key_Return, Qt::MetaModifier, true},
        {"Return", Qt::Key_Return, Qt::NoModifier, false},
        {"keypad Enter with Control", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, false},
    };
    for (const auto& row : rows) {
        loadClips({placedClip("T", "textOverlay", {0.2, 0.2}, {0.6, 0.3}, 0, helloWorld())});
        VideoOverlayCard* t = card("T");
        click(t, middleOf(t), middleOf(t));
        ASSERT_TRUE(t->editing()) << row.what;
        QTest::keyClick(t->editor(), row.key, row.modifiers);
        drainEvents();
        EXPECT_EQ(!t->editing(), row.commits) << row.what;
        // Just the plain Return row comes in here. For keypad Enter the loop checks that the edit
        // goes on.
        if (row.modifiers == Qt::NoModifier && !row.commits) {
            EXPECT_NE(clip("T")->text->content().find('\n'), std::string::npos) << row.what;
        }
        EXPECT_EQ(state.isEditTransactionOpen(), !row.commits) << row.what;
        // Closes the edit in the rows that did not commit, so that the next load starts with no
        // transaction open.
        t->commitInlineTextEdit();
    }
}

TEST_F(OverlayCards, TenKeystrokesFollowLiveAndUndoAsOneStep) {
    loadClips({placedClip("T", "textOverlay", {0.2, 0.2}, {0.6, 0.3}, 0, helloWorld())});
    VideoOverlayCard* t = card("T");
    click(t, middleOf(t), middleOf(t));
    ASSERT_TRUE(t->editing());
    // The click put the caret where it landed in the middle of the title, so it is moved to let
    // the digits follow the text.
    t->editor()->moveCursor(QTextCursor::End);
    const std::size_t undo = state.undoStack().size();
    QTest::keyClicks(t->editor(), QStringLiteral("0123456789"));
    drainEvents();
    // The project already holds the new text although the edit is still open. The transaction is
    // what gathers these ten updates into the single undo step counted below.
    EXPECT_EQ(clip("T")->text->content(), "hello world0123456789") << "the project follows each key";
    QTest::keyClick(t->editor(), Qt::Key_Escape);
    drainEvents();
    EXPECT_EQ(state.undoStack().size(), undo + 1);
    state.undo();
    EXPECT_EQ(clip("T")->text->content(), "hello world");
}

// What the inline editor over a title holds, and the title's picture beneath it.
struct InlineEditLook {
    QString text;
    bool allTransparent = true;
    std::vector<Qt::Alignment> alignments;
    QFont font;
    double topMargin = 0.0;
    QSizeF documentSize;
    QImage picture;
};

// Needs a card that is editing, since it reads the editor straight away. Alignment is taken per
// block and colour per fragment, so one stray line or character shows up. An empty block has no
// fragments and leaves `allTransparent` as it was.
InlineEditLook inlineEditLook(VideoOverlayCard& card) {
    InlineEditLook look;
    QTextDocument* document = card.editor()->document();
    look.text = document->toPlainText();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        look.alignments.push_back(block.blockFormat().alignment());
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            look.allTransparent =
                look.allTransparent && it.fragment().charFormat().foreground() == QBrush(Qt::transparent);
        }
    }
    look.font = card.editor()->font();
    look.topMargin = document->rootFrame()->frameFormat().topMargin();
    look.documentSize = document->size();
    // The editor's own text is transparent and the visual beneath paints the letters, so the
    // title's picture is taken from the visual and not from the editor.
    look.picture = card.visual()->grab().toImage();
    return look;
}

// Each key restyles the editor only where it differs: what it then shows is what a screen built
// afresh around the same title shows.
TEST_F(OverlayCards, AnEditKeptInPlaceLooksAsTheSameTitleOpenedAfresh) {
    const struct {
        const char* what;
        std::function<void(QTextEdit&, ProjectState&)> edit;
    } rows[] = {
        {"typed characters",
         [](QTextEdit& editor, ProjectState&) { QTest::keyClicks(&editor, QStringLiteral("abc")); }},
        {"a line break",
         [](QTextEdit& editor, ProjectState&) {
             QTest::keyClick(&editor, Qt::Key_Return);
             QTest::keyClicks(&editor, QStringLiteral("second line"));
         }},
        {"emptied and typed again",
         [](QTextEdit& editor, ProjectState&) {
             // Emptying the editor removes all styled characters, so this row checks that text
             // typed from nothing gets the full style again.
             QTest::keyClick(&editor, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(&editor, Qt::Key_Backspace);
             QTest::keyClicks(&editor, QStringLiteral("new"));
         }},
        {"undone in the editor",
         [](QTextEdit& editor, ProjectState&) {
             QTest::keyClicks(&editor, QStringLiteral("zz"));
             QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
         }},
        {"inserted in a format of its own",
         [](QTextEdit& editor, ProjectState&) {
             // A default QTextCharFormat sets no transparent foreground. Unless the card restyles
             // the fragment, the letter shows on top of the painted title and `allTransparent`
             // turns false.
             editor.textCursor().insertText(QStringLiteral("p"), QTextCharFormat());
         }},
        {"restyled while typed",
         [](QTextEdit& editor, ProjectState& project) {
             const TextOverlayData::Ptr text = helloWorld();
             // The update comes from outside the editor, with the text the editor already holds,
             // so that only the font size and the alignment change. After the drain a further key
             // has to come out in the new style.
             project.updateOverlayText(
                 "T",
                 text->copyWith({.content = editor.toPlainText().toStdString(),
                                 .style = text->style()->copyWith({.fontSizeFrac = text->style()->fontSizeFrac() * 1.5,
                                                                   .align = TextOverlayAlign::left})}));
             drainEvents();
             QTest::keyClicks(&editor, QStringLiteral("q"));
         }},
    };
    for (const auto& row : rows) {
        // The new area is built before the assignment destroys the old one, so for a moment two
        // screens share the workspace. Each row starts with a screen of its own, free of the last
        // row's editor.
        area = std::make_unique<PreviewArea>(*workspace, textures);
        area->resize(864, 600 + PreviewArea::kControlsHeight);
        area->show();
        loadClips({placedClip("T", "textOverlay", {0.2, 0.2}, {0.6, 0.3}, 0, helloWorld())});
        VideoOverlayCard* t = card("T");
        click(t, middleOf(t), middleOf(t));
        ASSERT_TRUE(t->editing()) << row.what;
        t->editor()->moveCursor(QTextCursor::End);
        row.edit(*t->editor(), state);
        drainEvents();
        const InlineEditLook kept = inlineEditLook(*t);
        // The fresh editor is loaded from the project, so comparing the looks makes sense only if
        // the project has the same text as the kept editor.
        ASSERT_EQ(kept.text.toStdString(), clip("T")->text->content()) << row.what;

        // The same title on a new screen, its editor loaded from the project.
        area = std::make_unique<PreviewArea>(*workspace, textures);
        area->resize(864, 600 + PreviewArea::kControlsHeight);
        area->show();
        drainEvents();
        VideoOverlayCard* fresh = card("T");
        click(fresh, middleOf(fresh), middleOf(fresh));
        ASSERT_TRUE(fresh->editing()) << row.what;
        const InlineEditLook afresh = inlineEditLook(*fresh);
        EXPECT_EQ(kept.text, afresh.text) << row.what;
        EXPECT_TRUE(kept.allTransparent) << row.what;
        EXPECT_TRUE(afresh.allTransparent) << row.what;
        EXPECT_EQ(kept.alignments, afresh.alignments) << row.what;
        // The following checks compare font, margin, document size and pixels for equality without
        // any tolerance, because both looks come from the same run with the same fonts.
        EXPECT_EQ(kept.font, afresh.font) << row.what;
        EXPECT_EQ(kept.topMargin, afresh.topMargin) << row.what;
        EXPECT_EQ(kept.documentSize, afresh.documentSize) << row.what;
        EXPECT_EQ(kept.picture, afresh.picture) << row.what;
        fresh->commitInlineTextEdit();
    }
    EXPECT_FALSE(state.isEditTransactionOpen());
}

TEST_F(OverlayCards, ACardTornDownMidEditEndsItsTransaction) {
    loadClips({placedClip("T", "textOverlay", {0.2, 0.2}, {0.6, 0.3}, 0, helloWorld())});
    VideoOverlayCard* t = card("T");
    click(t, middleOf(t), middleOf(t));
    ASSERT_TRUE(t->editing());
    QTest::keyClicks(t->editor(), QStringLiteral("ab"));
    ASSERT_TRUE(state.isEditTransactionOpen());
    area.reset();  // the screen closes
    EXPECT_FALSE(state.isEditTransactionOpen());
    // Counted after the teardown, so the step made by the typing is not included. Were the
    // transaction still open, the removal would join it and the count would not rise by one.
    const std::size_t undo = state.undoStack().size();
    state.removeOverlayClip("T");
    EXPECT_EQ(state.undoStack().size(), undo + 1) << "a later edit is a step of its own";
}

TEST_F(OverlayCards, TheProjectOpenedAgainWhileATitleIsTypedLeavesNoEditHalfOpen) {
    const std::vector<OverlayClip::Ptr> saved = {placedClip("T", "textOverlay", {0.2, 0.2}, {0.6, 0.3}, 0, helloWorld())};
    loadClips(saved);
    VideoOverlayCard* t = card("T");
    click(t, middleOf(t), middleOf(t));
    ASSERT_TRUE(t->editing());
    t->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(t->editor(), QStringLiteral("ab"));
    ASSERT_TRUE(state.isEditTransactionOpen());
    // The load may destroy the card, and a raw pointer could not tell. This one turns null, so the
    // checks below can ask about the card in either case.
    const QPointer<VideoOverlayCard> editing(t);
    loadClips(saved);  // the saved project, read again over the open one
    // Entered only if an editor outlived the load. A further key would then reach the project
    // through the old edit, and the checks below would find the transaction open.
    if (editing && editing->editing() && editing->editor()) {
        QTest::keyClicks(editing->editor(), QStringLiteral("c"));
        drainEvents();
    }
    EXPECT_FALSE(editing && editing->editing()) << "the open deselects the title, which ends its edit";
    EXPECT_FALSE(state.isEditTransactionOpen());
    ASSERT_NE(clip("T"), nullptr);
    const std::size_t undo = state.undoStack().size();
    state.removeOverlayClip("T");
    EXPECT_EQ(state.undoStack().size(), undo + 1) << "a later edit is a step of its own";
}

TEST_F(OverlayCards, TrayCardsCloseFocusAndDragTheirIdAndTheTrayTakesIdsBack) {
    studio().placeOverlayOnVideo("attitude", {0.5, 0.5});
    studio().moveOverlayToTray("attitude");
    studio().placeOverlayOnVideo("heading", {0.5, 0.5});
    studio().moveOverlayToTray("heading");
    drainEvents();
    OverlayTray* tray = area->overlayTray();
    ASSERT_EQ(tray->cards().size(), 2u);
    TrayOverlayCard* heading = tray->cards().at(1);
    EXPECT_EQ(heading->definition().id, "heading");

    // Dragging carries the id as text, fades the card meanwhile and comes back whole.
    QString carried;
    bool faded = false;
    // The runner stands in for running the drag, which would otherwise wait for a real drop. It is
    // called while the drag is under way, so the effect it sees is the fade, and that must be gone
    // once it returns.
    heading->setDragRunner([&](QDrag& drag) {
        carried = drag.mimeData()->text();
        faded = heading->graphicsEffect() != nullptr;
    });
    drag(heading, QPointF(60, 60), QPointF(30, 0));
    EXPECT_EQ(carried, QStringLiteral("heading"));
    EXPECT_TRUE(faded);
    EXPECT_EQ(heading->graphicsEffect(), nullptr);

    // A tap focuses it in the side panel.
    click(heading, QPointF(60, 60), QPointF(60, 60));
    EXPECT_EQ(studio().selectedOverlayId(), "heading");
    EXPECT_EQ(studio().leftPanelId(), "gauges");

    // Hovering shows the close button, which disables the overlay.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(heading, &enter);
    EXPECT_FALSE(heading->closeButton()->isVisible()) << "hover lands after the frame";
    drainEvents();
    ASSERT_TRUE(heading->closeButton()->isVisible());
    EXPECT_EQ(heading->closeButton()->toolTip(), QStringLiteral("Disable overlay"));
    QTest::mouseClick(heading->closeButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(studio().isOverlayEnabled("heading"));
    // From here on `heading` is not used, since its card has left the tray.
    ASSERT_EQ(tray->cards().size(), 1u);

    // An id dropped on the tray parks that overlay there.
    studio().placeOverlayOnVideo("altitude", {0.5, 0.5});
    drainEvents();
    QMimeData mime;
    mime.setText(QStringLiteral("altitude"));
    QDragEnterEvent enterTray(QPoint(300, 100), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tray, &enterTray);
    // The highlight is set by the enter event itself, so no drain is needed before this check.
    EXPECT_TRUE(tray->dropHighlighted());
    QDropEvent drop(QPointF(300, 100), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tray, &drop);
    drainEvents();
    EXPECT_FALSE(tray->dropHighlighted());
    EXPECT_EQ(studio().overlayState("altitude").surface, OverlaySurface::tray);
}

TEST_F(OverlayCards, LosingFocusAfterHavingItCommitsTheEdit) {
    loadClips({placedClip("T", "textOverlay", {0.2, 0.2}, {0.6, 0.3}, 0, helloWorld())});
    area->activateWindow();
    // Qt gives keyboard focus only within the active window, so the editor cannot get it before
    // the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(area.get()));
    VideoOverlayCard* t = card("T");
    click(t, middleOf(t), middleOf(t));
    // Losing focus ends the edit only after the editor has had it. Without this wait, taking the
    // focus away below might not be a loss at all.
    ASSERT_TRUE(waitUntil([&] { return t->editor()->hasFocus(); }));
    EXPECT_TRUE(t->editing());
    area->setFocus();
    drainEvents();
    EXPECT_FALSE(t->editing());
    EXPECT_FALSE(state.isEditTransactionOpen());
}

// ---- the look ------------------------------------------------------------------------------------

TEST_F(OverlayCards, LookOfASelectedCardTheTrayAndADropPreview) {
    // Two overlays are parked and one is on the picture, so that a single grab shows the tray and
    // a selected card together.
    studio().placeOverlayOnVideo("attitude", {0.5, 0.5});
    studio().moveOverlayToTray("attitude");
    studio().placeOverlayOnVideo("carSpeed", {0.5, 0.5});
    studio().moveOverlayToTray("carSpeed");
    studio().placeOverlayOnVideo("heading", {0.3, 0.4});
    drainEvents();
    VideoOverlayCard* heading = card("heading");
    ASSERT_NE(heading, nullptr);
    click(heading, middleOf(heading), middleOf(heading));
    heading = card("heading");
    ASSERT_TRUE(heading->chromeShown());
    ASSERT_TRUE(area->overlayLayer()->deselectLayer()->isVisible());
    EXPECT_TRUE(matchesGolden(area->grab().toImage(), QStringLiteral("overlay_card_selected"), 4, 0.01));
    ASSERT_EQ(area->overlayTray()->cards().size(), 2u);
    EXPECT_TRUE(
        matchesGolden(area->overlayTray()->grab().toImage(), QStringLiteral("overlay_tray_two_cards"), 4, 0.01));

    // A press on the picture beside the card clears the selection.
    QTest::mouseClick(area->overlayLayer()->deselectLayer(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    drainEvents();
    EXPECT_FALSE(workspace->selectedOverlayId());
    EXPECT_FALSE(card("heading")->inputs().card.selected);
    // Hovering shows the chrome as well, without any selection. The leave event rules that out, so
    // the next check depends on the selection alone.
    QEvent leaveCard(QEvent::Leave);
    QApplication::sendEvent(card("heading"), &leaveCard);
    drainEvents();
    EXPECT_FALSE(card("heading")->chromeShown());

    // An overlay dragged in from the panel shows where it would land, over the cards.
    QMimeData mime;
    writeOverlayTimelineDragPayload(mime, OverlayTimelineDragPayload{.overlayId = "altitude"});
    // A point off the centre shows that the preview follows the pointer and is not just placed in
    // the middle of the picture.
    const QPointF over = area->pictureRect().center() + QPointF(120, 0);
    QDragEnterEvent enter(over.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area.get(), &enter);
    drainEvents();
    ASSERT_TRUE(area->overlayLayer()->dropPreview()->isVisible());
    EXPECT_TRUE(matchesGolden(area->grab().toImage(), QStringLiteral("overlay_drop_preview"), 4, 0.01));
    QDragLeaveEvent leave;
    // The preview is hidden as the leave event is handled, without waiting for a frame.
    QApplication::sendEvent(area.get(), &leave);
    EXPECT_FALSE(area->overlayLayer()->dropPreview()->isVisible());
}
