// The studio's side panes as a person meets them in the real `orvelle` on a private X server with
// openbox, driven only through the X server: a pane closed from the rail stays on the screen while
// its slot slides shut (the pane, not an empty strip, is what goes), and the Account panel,
// scrolled down, closed with its header's close button and opened again from the avatar, shows
// the place the person scrolled to.
//
// Where to point is read from a twin: the same studio offscreen in this process, brought through
// the same steps.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "account/view/account_panel.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "editors/view/overlay_panel.h"
#include "support/test_http_server.h"
#include "theme/view/panel_header.h"
#include "workspace/view/user_avatar_button.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

namespace orvelle::testing {
namespace {

constexpr QSize kKeptPanesScreen{1600, 900};

// Whether column `x` of two pictures of one size holds the same pixels, but for a little.
bool sameColumn(const QImage& a, const QImage& b, int x) {
    for (int y = 0; y < a.height(); ++y) {
        const QColor p = a.pixelColor(x, y);
        const QColor q = b.pixelColor(x, y);
        if (std::abs(p.red() - q.red()) > 12 || std::abs(p.green() - q.green()) > 12 ||
            std::abs(p.blue() - q.blue()) > 12) {
            return false;
        }
    }
    return true;
}

// How many columns from the left edge of `frame` still show what `open` showed there.
int leadingColumnsAsOpen(const QImage& open, const QImage& frame) {
    int columns = 0;
    while (columns < frame.width() && sameColumn(open, frame, columns)) ++columns;
    return columns;
}

TestHttpServer::Reply noContent(const TestHttpServer::Request&) {
    TestHttpServer::Reply reply;
    reply.status = 204;
    return reply;
}

}  // namespace

TEST(KeptPanesDesktop, AClosingPaneStaysOnScreenWhileItsSlotSlidesShut) {
    TestHttpServer service;
    service.setHandler(noContent);
    ServedStudio studio(service.baseUrl(), kKeptPanesScreen, QStringLiteral("kept_panes_closing"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    QWidget* twinSlot = studio.twin().shell().leftPaneSlot();

    // The pane's title and first chip stand within this many columns of its left edge, where the
    // pane stays in place while the slot narrows; an empty slot shows the page there.
    constexpr int kTitleColumns = 24;
    // A slide takes a fraction of a second: the frames of the real screen are read as fast as
    // they come, and a closing is tried again until some of them caught it between open and shut.
    int slideFrames = 0;
    int widestSlideFrame = 0;
    for (int attempt = 0; attempt < 20 && slideFrames < 3; ++attempt) {
        OverlayPanel* pane = nullptr;
        ASSERT_NO_FATAL_FAILURE(studio.openPane<OverlayPanel>(QStringLiteral("Gauges"), pane));
        const QRect paneArea = studio.onScreen(pane);
        waitForStillScreen(session, paneArea);
        const QImage open = session.screenshot().copy(paneArea);
        if (attempt == 0) studio.keep(QStringLiteral("01_gauges_open"));

        std::vector<QImage> frames;
        studio.clickRailEntry(QStringLiteral("Gauges"));
        ASSERT_TRUE(waitUntil([&] {
            frames.push_back(session.screenshot().copy(paneArea));
            return twinSlot->width() == 0;
        })) << "the twin's pane never slid shut";
        waitForStillScreen(session, paneArea);
        const QImage shut = session.screenshot().copy(paneArea);
        ASSERT_GT(changedShare(open, shut), 0.05) << "the rail's second click left the pane on the screen";
        for (const QImage& frame : frames) {
            if (changedShare(open, frame) < 0.002 || changedShare(shut, frame) < 0.002) continue;
            ++slideFrames;
            const int asOpen = leadingColumnsAsOpen(open, frame);
            if (asOpen > widestSlideFrame) {
                widestSlideFrame = asOpen;
                frame.save(studio.shots() + QStringLiteral("/02_sliding_shut.png"));
            }
        }
    }
    ASSERT_GT(slideFrames, 0) << "no frame of the real screen caught the slot sliding shut";
    EXPECT_GE(widestSlideFrame, kTitleColumns)
        << "while the slot slid shut, its left part no longer showed the pane (an empty strip slid shut)";
}

TEST(KeptPanesDesktop, TheAccountPanelReopensWhereThePersonScrolledIt) {
    TestHttpServer service;
    service.setHandler(noContent);
    // Low enough that the panel's cards scroll.
    ServedStudio studio(service.baseUrl(), QSize(1600, 700), QStringLiteral("kept_panes_account_scroll"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const auto onScreen = [&](const QWidget* widget) { return studio.onScreen(widget); };
    UserAvatarButton* twinAvatar = twin.workspace().headerCard()->avatar();
    ASSERT_TRUE(waitUntil([&] { return twinAvatar->isVisible(); }));
    const auto openPanel = [&](AccountPanel*& panel) {
        session.click(onScreen(twinAvatar).center());
        QTest::mouseClick(twinAvatar, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            panel = qobject_cast<AccountPanel*>(twin.shell().rightPanel());
            return panel && panel->isVisible() && panel->parentWidget() &&
                   panel->parentWidget()->width() >= panel->width();
        })) << "the avatar opened no Account panel";
        waitForStillScreen(session, onScreen(panel));
    };

    AccountPanel* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPanel(panel));
    QScrollArea* cards = panel->findChild<QScrollArea*>();
    ASSERT_NE(cards, nullptr);
    QScrollBar* bar = cards->verticalScrollBar();
    drainEvents();
    ASSERT_GT(bar->maximum(), 80) << "the panel's cards do not scroll on this screen";
    const QRect panelArea = onScreen(panel);
    const QImage top = session.screenshot().copy(panelArea);
    studio.keep(QStringLiteral("01_account_top"));

    // The scroll bar's handle dragged down on the real screen, the twin scrolled along.
    const QRect barArea = onScreen(bar);
    session.moveTo(QPoint(barArea.center().x(), barArea.top() + 6));
    session.press();
    for (int step = 1; step <= 8; ++step) session.moveTo(QPoint(barArea.center().x(), barArea.top() + 6 + step * 20));
    session.release();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return changedShare(top, session.screenshot().copy(panelArea)) > 0.05; }, 30000))
        << "dragging the scroll bar moved nothing in the panel";
    waitForStillScreen(session, panelArea);
    const QImage scrolled = session.screenshot().copy(panelArea);
    studio.keep(QStringLiteral("02_account_scrolled"));

    // Closed with the header's close button, the slot shut on both.
    QToolButton* close = panel->header()->closeButton();
    session.click(onScreen(close).center());
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return twin.shell().rightPanelSlot()->width() == 0; }));
    waitForStillScreen(session, panelArea);
    ASSERT_GT(changedShare(scrolled, session.screenshot().copy(panelArea)), 0.05) << "the panel did not close";
    studio.keep(QStringLiteral("03_account_closed"));

    // Opened again from the avatar: the cards stand where the person left them.
    AccountPanel* reopened = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPanel(reopened));
    studio.keep(QStringLiteral("04_account_reopened"));
    EXPECT_LT(changedShare(scrolled, session.screenshot().copy(panelArea)), 0.01)
        << "the reopened panel does not show the place the person scrolled to";
}

}  // namespace orvelle::testing
