/*
 * Shows a whole timeline panel in a window, edits its project or clicks its controls, and checks
 * what comes out in the clips, the snack bar, the studio state and the keyboard focus. The fixture
 * loads two touching 3 s clips and an overlay over the second, so deleting that clip raises a
 * notice with an Undo button. Results are read after the event loop has been drained where a
 * reaction is expected to arrive through it.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "analytics/model/desktop_analytics.h"
#include "main/model/http_client_factory.h"
#include "shell/view/snackbar_host.h"
#include "state/model/studio_state.h"
#include "support/test_folders.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {
namespace {

using namespace testing;

// The panel as the studio shows it: a window holding the panel, with the studio's snack bar over
// it, over a project whose clip "b" carries an overlay that deleting "b" takes along.
class TimelinePanelViewTest : public ::testing::Test {
protected:
    TimelinePanelViewTest() {
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        loaded.timeline =
            timelineOf({videoClip("a", 0, 3000), videoClip("b", 3000, 3000)}, {overlayClip("onB", 0, 3500, 4500)});
        project.loadProject(loaded);
        auto* column = new QVBoxLayout(&window);
        // The snack bar is passed as a callback because it does not exist yet: the lambda reads
        // the member when it is called, and gets null until the host is made below. Making the
        // host after the panel also stacks it above the panel, as Qt puts later siblings on top.
        panel = new TimelinePanel(
            project, &studio, [this] { return snackbar; }, &window);
        column->addWidget(panel);
        snackbar = new SnackbarHost(&window);
        window.resize(900, 320);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        drainEvents();
    }

    std::size_t videoClipCount() const { return project.timeline()->videoClips->size(); }
    // Presses the snack bar's "Undo" once it shows.
    void pressUndo() {
        // A failed ASSERT leaves only this helper; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(waitUntil([&] { return snackbar->isVisible(); }));
        QPushButton* undo = snackbar->actionButton();
        ASSERT_EQ(undo->text(), QStringLiteral("Undo"));
        QTest::mouseClick(undo, Qt::LeftButton);
        drainEvents();
    }

    // The order of these members matters. Analytics is built from the clients and the studio from
    // analytics, and members are destroyed in reverse, so the window and the panel it owns go
    // before the project and studio they were given.
    ScopedUserFolders folders;
    HttpClientFactory clients{QString()};
    DesktopAnalytics analytics{clients};
    StudioState studio{analytics};
    ProjectState project{nullptr};
    QWidget window;
    TimelinePanel* panel = nullptr;
    SnackbarHost* snackbar = nullptr;
};

TEST_F(TimelinePanelViewTest, TheRippleNoticeUndoesItsOwnEditOnly) {
    project.deleteVideoClip("b");
    drainEvents();
    ASSERT_TRUE(snackbar->isVisible());
    EXPECT_TRUE(snackbar->text().startsWith(QStringLiteral("Also removed")));
    EXPECT_EQ(snackbar->hidesAfterMs(), 6000) << "it goes after its 6 s, Undo or not";
    pressUndo();
    EXPECT_EQ(videoClipCount(), 2u) << "the notice's edit is taken back";

    project.deleteVideoClip("b");
    drainEvents();
    project.deleteVideoClip("a");  // a later edit, which the older notice must leave alone
    ASSERT_EQ(videoClipCount(), 0u);
    // The notice still on show belongs to the removal of "b", while the newest edit is the removal
    // of "a". The count staying at 0 shows that the button undid neither.
    pressUndo();
    EXPECT_EQ(videoClipCount(), 0u);
    EXPECT_FALSE(snackbar->isVisible()) << "the notice just closes";
}

TEST_F(TimelinePanelViewTest, RecordAudioOpensTheRecordPanel) {
    QTest::mouseClick(static_cast<QWidget*>(panel->toolbar()->button("Record audio")), Qt::LeftButton);
    EXPECT_EQ(studio.rightPanelId(), std::optional<std::string>("record"));
}

TEST_F(TimelinePanelViewTest, APressAnywhereGivesThePanelTheFocus) {
    QLineEdit elsewhere(&window);
    elsewhere.show();
    // A widget has the focus only in the active window, and the fixture waited just for exposure,
    // so the window is activated before the focus is placed.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    elsewhere.setFocus();
    ASSERT_TRUE(elsewhere.hasFocus());
    QTest::mouseClick(panel->trackView()->viewport(), Qt::LeftButton, {}, QPoint(400, 150));
    EXPECT_TRUE(panel->hasFocus());
    // The focus is taken away again, so the second check cannot pass on what the first click left
    // behind.
    elsewhere.setFocus();
    QTest::mouseClick(static_cast<QWidget*>(panel->toolbar()->button("Zoom in")), Qt::LeftButton);
    EXPECT_TRUE(panel->hasFocus()) << "the toolbar's buttons leave it to the panel";
}

}  // namespace
}  // namespace orvelle
