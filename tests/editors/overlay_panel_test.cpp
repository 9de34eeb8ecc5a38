/*
 * Drives the gauges pane with real mouse events and checks what reaches the studio state, the
 * project and the shared drag hover flag. A fixture builds the pane in a shown host window over
 * those objects, and a test has to call open() before it touches the panel. Chip taps go to the
 * studio, which filters the tile library and records an event. The sensors button depends on both
 * a loaded video and registered help actions. For drags, a runner installed on the tile takes the
 * place of the system drag, so a test can look at the state in the middle of it.
 */
#include "editors/view/overlay_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QEventLoop>
#include <QTimer>
#include <QMimeData>
#include <QPointer>
#include <QCursor>
#include <QTest>
#include <QVBoxLayout>

#include "editors/model/overlay_preview_drop_hover.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/overlay_library_grid.h"
#include "theme/view/panel_header.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/studio_state_fixture.h"
#include "telemetry/model/telemetry_help_actions.h"
#include "theme/paint/studio_theme.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr int kGaugesPaneTolerance = 24;
constexpr double kGaugesPaneShare = 0.01;

class OverlayPanelTest : public ::testing::Test {
protected:
    // The pointer the test moved stays where it was: parked off every window, it hovers over
    // nothing in the tests that follow.
    ~OverlayPanelTest() override { QCursor::setPos(-1000, -1000); }

    // The host owns the panel through the Qt parent link, and panel_ merely points at it. The size
    // is fixed before the window is shown, since the golden picture is compared at 320 by 900.
    // Waiting for exposure matters because isVisible() and mouse events need a window that is
    // really up.
    OverlayPanel& open() {
        host_ = std::make_unique<QWidget>();
        host_->setPalette(theme::studioPalette());
        host_->setStyleSheet(theme::studioStyleSheet());
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        panel_ = new OverlayPanel({&fixture_.studio(), nullptr, &project_}, &helpActions_, &dropHover_, host_.get());
        layout->addWidget(panel_);
        host_->resize(320, 900);
        host_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
        return *panel_;
    }

    // Titles come back in the order of the grid, so callers can compare whole lists. The length is
    // passed along with the data because a title need not end in a null character.
    QStringList tileTitles() const {
        QStringList titles;
        for (OverlayLibraryTile* tile : panel_->cardList()->library()->tiles()) {
            titles << QString::fromUtf8(tile->definition().title.data(),
                                        static_cast<qsizetype>(tile->definition().title.size()));
        }
        return titles;
    }

    // Members are destroyed in reverse order, so the host and its panel go before the studio,
    // project, help actions and hover flag whose addresses the panel was given. Keep host_
    // declared below those four.
    StudioFixture fixture_;
    ProjectState project_{nullptr};
    TelemetryHelpActionsSlot helpActions_;
    OverlayPreviewDropHover dropHover_;
    std::unique_ptr<QWidget> host_;
    OverlayPanel* panel_ = nullptr;
};

}  // namespace

TEST_F(OverlayPanelTest, ChipsFilterTheLibraryAndARepeatedTapDoesNothing) {
    OverlayPanel& panel = open();
    EXPECT_EQ(panel.header()->titleLabel()->text(), "Gauges");
    const auto& chips = panel.filterChips()->chips();
    // Stops the test here if the count is wrong, since chips[4] is read right after.
    ASSERT_EQ(chips.size(), 7u);
    EXPECT_EQ(chips[4]->text(), "Car / Track");
    EXPECT_TRUE(chips[0]->isChecked());
    // One fewer than the 25 catalogue entries listed in the card rules test, so the library does
    // not offer every overlay kind.
    EXPECT_EQ(tileTitles().size(), 24);
    EXPECT_EQ(tileTitles().front(), "Map");
    // Lets pending layout and paint work finish, so the grabbed picture shows the settled pane.
    drainEvents();
    EXPECT_TRUE(matchesGolden(panel.grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied),
                              "gauges_pane_all", kGaugesPaneTolerance, kGaugesPaneShare));

    // Opening the pane may already have notified, so the test compares with a count taken just
    // before the tap instead of with zero.
    const int notificationsBefore = fixture_.notifications();
    QTest::mouseClick(chips[0], Qt::LeftButton);
    EXPECT_EQ(fixture_.notifications(), notificationsBefore) << "\"All\" is already chosen";
    EXPECT_TRUE(fixture_.events().empty());

    QTest::mouseClick(chips[4], Qt::LeftButton);
    EXPECT_EQ(tileTitles(),
              QStringList({"Speed Module", "G-Force Module", "Stopwatch", "Lap Timer Module", "Acceleration Module"}));
    EXPECT_TRUE(chips[4]->isChecked());
    EXPECT_FALSE(chips[0]->isChecked());
    // Exactly one event after two taps: the repeated tap on "All" logged nothing, and the real
    // change logged once.
    ASSERT_EQ(fixture_.events().size(), 1u);
    EXPECT_EQ(fixture_.events()[0].name, "overlay_category_opened");
    EXPECT_EQ(fixture_.events()[0].properties["overlay_category"], "carTrack");
}

TEST_F(OverlayPanelTest, SensorsButtonAndNoticeFollowTheVideoAndTheHelpActions) {
    OverlayPanel& panel = open();
    EXPECT_FALSE(panel.sensorsButton()->isVisible());
    EXPECT_FALSE(panel.notice()->isVisible()) << "no telemetry model, no video: no notice";

    int sensorsOpened = 0;
    // The callback has to return a future, so it hands back one that is already finished. The
    // counter is captured by reference and must outlive the registration, which is reset before
    // the test ends.
    helpActions_.set({.openTips = {}, .openSensorsDialog = [&](QObject*) {
                          ++sensorsOpened;
                          return QtFuture::makeReadyFuture();
                      }});
    EXPECT_FALSE(panel.sensorsButton()->isVisible()) << "only while a video is loaded";
    // The actions were registered first, so the video is the last condition to be met and the
    // button has to appear on the studio's notification, without the panel being opened again.
    fixture_.studio().selectVideo(QStringLiteral("/videos/ride.mp4"));
    ASSERT_TRUE(panel.sensorsButton()->isVisible());
    QTest::mouseClick(panel.sensorsButton(), Qt::LeftButton);
    EXPECT_EQ(sensorsOpened, 1);
    helpActions_.reset();
    EXPECT_FALSE(panel.sensorsButton()->isVisible());
}

// Dragging a tile carries its overlay id in our drag format and resets the hover flag at both
// ends; a click or double click places nothing.
TEST_F(OverlayPanelTest, TileDragCarriesThePayloadAndAClickAddsNothing) {
    open();
    OverlayLibraryTile* tile = panel_->cardList()->library()->tiles().at(1);
    ASSERT_EQ(tile->definition().id, "airspeed");
    std::optional<OverlayTimelineDragPayload> carried;
    bool hoverResetAtStart = false;
    bool fadedDuringDrag = false;
    int drags = 0;
    // Runs at the point where the tile would hand over to the blocking system drag. The fade, the
    // payload and the floating preview have to be read here, because the tile drops its effect and
    // its preview when the runner returns.
    tile->setDragRunner([&](QDrag& drag) {
        ++drags;
        hoverResetAtStart = !dropHover_.active();
        fadedDuringDrag = tile->graphicsEffect() != nullptr;
        carried = readOverlayTimelineDragPayload(*drag.mimeData());
        // The picture takes the hover: the floating preview hides, and shows again on leaving.
        dropHover_.setActive(true);
        EXPECT_FALSE(tile->feedback()->isVisible());
        dropHover_.setActive(false);
    });

    // The size is copied before the clicks, and the same number serves again after the drag, so
    // neither action may change the project.
    const std::size_t clipsBefore = project_.timeline()->overlayClips->size();
    QTest::mouseClick(tile, Qt::LeftButton);
    QTest::mouseDClick(tile, Qt::LeftButton);
    EXPECT_EQ(drags, 0);
    EXPECT_EQ(project_.timeline()->overlayClips->size(), clipsBefore);

    // Set by hand so that hoverResetAtStart proves a reset. With the flag still at false from the
    // clicks, the check in the runner would pass even if the tile never touched it.
    dropHover_.setActive(true);
    const QPoint from = tile->rect().center();
    QTest::mousePress(tile, Qt::LeftButton, {}, from);
    // The move of 30 pixels both ways while the button is down is what starts the drag. The clicks
    // above had no such move and left drags at 0.
    QTest::mouseMove(tile, from + QPoint(30, 30));
    QTest::mouseRelease(tile, Qt::LeftButton, {}, from + QPoint(30, 30));
    EXPECT_EQ(drags, 1);
    EXPECT_TRUE(hoverResetAtStart);
    EXPECT_TRUE(fadedDuringDrag);
    ASSERT_TRUE(carried.has_value());
    EXPECT_EQ(carried->overlayId, "airspeed");
    EXPECT_EQ(carried->textData, nullptr);
    EXPECT_FALSE(tile->dragging());
    EXPECT_EQ(tile->graphicsEffect(), nullptr);
    EXPECT_EQ(tile->feedback(), nullptr);
    EXPECT_EQ(project_.timeline()->overlayClips->size(), clipsBefore) << "only a drop target adds a clip";
}

// A drop that changes the category filter (selecting the dropped overlay does) rebuilds the library
// while the drag's own event loop still runs on the tile: the floating preview still goes away and
// the hover flag is still reset when the drag ends.
TEST_F(OverlayPanelTest, ADragWhoseTileTheDropReplacedStillEndsCleanly) {
    open();
    OverlayLibraryTile* tile = panel_->cardList()->library()->tiles().at(1);
    ASSERT_EQ(tile->definition().id, "airspeed");
    // Becomes null when the tile is deleted, which lets the test ask about the tile later without
    // touching freed memory.
    QPointer<OverlayLibraryTile> watched(tile);
    tile->setDragRunner([&](QDrag&) {
        // What QDrag::exec does meanwhile: it runs events until the drop.
        QEventLoop dragLoop;
        // The 0 ms timer fires once the loop runs, so the library is rebuilt while this runner is
        // still on the stack. The 50 ms timer then ends the loop, leaving time in between for the
        // old tile's deletion.
        QTimer::singleShot(0, &dragLoop, [&] {
            dropHover_.setActive(true);
            fixture_.studio().selectOverlayCategory(OverlayCategoryId::aviation);
        });
        QTimer::singleShot(50, &dragLoop, &QEventLoop::quit);
        dragLoop.exec();
    });
    const QPoint from = tile->rect().center();
    QTest::mousePress(tile, Qt::LeftButton, {}, from);
    QTest::mouseMove(tile, from + QPoint(30, 30));
    // The drag may already have deleted the tile, and sending it a release would then use a
    // dangling pointer.
    if (watched) {
        QTest::mouseRelease(tile, Qt::LeftButton, {}, from + QPoint(30, 30));
    }
    drainEvents();
    EXPECT_FALSE(watched) << "the rebuilt library dropped the dragged tile";
    EXPECT_FALSE(dropHover_.active());
    // The floating preview is a window of its own, not a child of the panel, so a leftover one
    // would be found among the top-level widgets.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<OverlayLibraryDragFeedback*>(window), nullptr) << "the floating preview stayed";
    }
    // Seven matches the aviationCard rows of the card rules table, so the filter chosen during the
    // drag really took effect.
    EXPECT_EQ(panel_->cardList()->library()->tiles().size(), 7u);
}
