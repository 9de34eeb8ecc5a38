// The real `orvelle` on a private X server with openbox, made as small as the studio lets its
// window be: the empty picture's card and its message stand whole on the screen, and the side
// panes opened from the rail (Text, then Audio) draw their headers' titles at one height; with a
// pane open on each side the window is widened for both, and once one closes it can be narrowed
// again down to what the other needs. Where things lie is read from a twin of the studio
// offscreen in this process, given the same size.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <map>
#include <optional>

#include "account/view/account_panel.h"
#include "desktop/served_studio.h"
#include "desktop/studio_process.h"
#include "desktop/x_session.h"
#include "editors/view/overlay_panel.h"
#include "shell/view/icon_rail.h"
#include "shell/view/studio_shell.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/region_colours.h"
#include "support/studio_program.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"
#include "theme/view/panel_header.h"
#include "workspace/view/preview_messages.h"
#include "workspace/view/user_avatar_button.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

namespace orvelle::testing {
namespace {

constexpr QSize kSmallScreen{1600, 900};
// The studio's smallest window (its minimum size) with no pane open.
constexpr QSize kSmallestWindow{1024, 640};

// The message's ink on the card's dark gradient (#0B1220 at its top to #020617 at its foot).
int cardInk(const QImage& shot, const QRect& region) {
    int ink = 0;
    const QRect inside = region & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            ink += colourDistance(pixel, 0xFF0B1220) > 90 && colourDistance(pixel, 0xFF020617) > 90;
        }
    }
    return ink;
}

std::optional<ShownWindow> smallStudioWindow(XSession& session) {
    std::optional<ShownWindow> found;
    for (const ShownWindow& shown : session.windows()) {
        if (shown.title == QLatin1String("Orvelle") && shown.rect.width() >= 640) found = shown;
    }
    return found;
}

// Asks the window manager for a window smaller than the studio allows, as a person dragging its
// corner inwards does; the studio's minimum holds it at its smallest.
bool askForSize(XSession& session, unsigned long window, QSize size) {
    QProcess resize;
    resize.setProcessEnvironment(session.environment());
    resize.start(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(window),
                                             QString::number(size.width()), QString::number(size.height())});
    return resize.waitForFinished(30000) && resize.exitCode() == 0;
}

// The card's message fits it: ink inside, none in the bands just inside its edges, where a message
// that ran past them is cut off (the card's own 1 px border and rounded corners kept out).
void expectMessageInside(const QImage& shot, const QRect& card, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(QRect(QPoint(), kSmallScreen).contains(card)) << "the card is not whole on the screen";
    EXPECT_GT(cardInk(shot, card.adjusted(8, 8, -8, -8)), 150) << "the card shows no message";
    EXPECT_EQ(cardInk(shot, QRect(card.left() + 14, card.top() + 3, card.width() - 28, 5)), 0)
        << "the message runs past the card's top";
    EXPECT_EQ(cardInk(shot, QRect(card.left() + 14, card.bottom() - 7, card.width() - 28, 5)), 0)
        << "the message runs past the card's foot";
}

TEST(SmallestWindowDesktop, TheEmptyPictureFitsAndThePaneTitlesLineUp) {
    const QString shots = testOutputFolder(QStringLiteral("desktop/smallest_window"));
    QDir(shots).removeRecursively();
    QDir().mkpath(shots);
    ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/orvelle-test-bus"));
    ScopedUserFolders programFolders;

    XSession session(WindowManager::openbox, kSmallScreen);
    ASSERT_TRUE(session.started()) << session.failure().toStdString();
    StudioProcess program(session, shots);
    std::optional<ShownWindow> window = program.waitForDrawnWindow();
    ASSERT_TRUE(window) << "the studio showed no window, or drew nothing in it";
    ASSERT_TRUE(askForSize(session, window->id, QSize(900, 560))) << "xdotool could not ask for a size";
    ASSERT_TRUE(waitUntil(
        [&] {
            window = smallStudioWindow(session);
            return window && window->rect.size() == kSmallestWindow;
        },
        30000))
        << "the window did not take its smallest size";

    ScopedUserFolders twinFolders;
    StudioProgram twin;
    ASSERT_TRUE(twin.started());
    std::optional<TwinBeside> beside(std::in_place, session, twin, *window, kSmallScreen);
    ASSERT_TRUE(beside->matched());
    ASSERT_EQ(beside->window().rect.size(), kSmallestWindow);

    // The empty picture's card, whole, with its whole message.
    auto* card = twin.workspace().findChild<PreviewEmptyState*>();
    ASSERT_NE(card, nullptr) << "the twin shows no empty picture";
    QRect cardOnScreen = beside->onScreen(card);
    EXPECT_TRUE(beside->window().rect.contains(cardOnScreen)) << "the card is not whole in the window";
    waitForStillScreen(session, cardOnScreen);
    QImage shot = session.screenshot();
    shot.save(shots + QStringLiteral("/01_smallest.png"));
    expectMessageInside(shot, cardOnScreen, "the smallest window");

    // The Text pane and then the Audio pane, from the rail: one title height. Each may widen the
    // window to the smallest it allows with a pane; the twin takes the size the window settled at.
    std::map<QString, int> titleInkTops;
    std::map<QString, int> headerTops;
    std::optional<QRect> band;
    for (const QString& label : {QStringLiteral("Text"), QStringLiteral("Audio")}) {
        SCOPED_TRACE(label.toStdString());
        RailEntry* entry = beside->railEntry(label);
        ASSERT_NE(entry, nullptr);
        const QString wanted = label == QLatin1String("Text") ? QStringLiteral("text") : QStringLiteral("aiAudio");
        session.click(beside->onScreen(entry).center());
        QTest::mouseClick(entry, Qt::LeftButton);
        QWidget* pane = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            pane = twin.shell().leftPane();
            return pane && pane->isVisible() && pane->parentWidget() &&
                   pane->parentWidget()->width() >= pane->width() &&
                   twin.studio().leftPanelId() == wanted.toStdString();
        })) << "the twin never opened the pane";
        beside.reset();
        beside.emplace(session, twin, *smallStudioWindow(session), kSmallScreen);
        ASSERT_TRUE(beside->matched());
        auto* header = pane->findChild<PanelHeader*>();
        ASSERT_NE(header, nullptr) << "the pane has no panel header";
        const QRect title = beside->onScreen(header->titleLabel());
        waitForStillScreen(session, beside->onScreen(pane));
        shot = session.screenshot();
        shot.save(shots + QStringLiteral("/0%1_%2.png").arg(titleInkTops.size() + 2).arg(wanted));
        // The title as drawn, read in one band for both panes: where the first pane's header lies.
        if (!band) {
            const QRect shownHeader = beside->onScreen(header);
            band = QRect(shownHeader.left(), shownHeader.top() + 2, 160, shownHeader.height() - 4);
        }
        titleInkTops[label] = firstInkRow(shot, *band);
        headerTops[label] = beside->onScreen(header).top();
        EXPECT_GE(titleInkTops[label], title.top() - 2) << "ink above the title where the twin lays it out";
        expectMessageInside(shot, beside->onScreen(twin.workspace().findChild<PreviewEmptyState*>()), "beside a pane");
    }
    EXPECT_EQ(headerTops[QStringLiteral("Audio")], headerTops[QStringLiteral("Text")]);
    EXPECT_NEAR(titleInkTops[QStringLiteral("Audio")], titleInkTops[QStringLiteral("Text")], 1)
        << "the Audio pane's title is drawn at another height than the Text pane's";
}

// The window asked for `wanted` until it has `expected` (the smallest it may have is applied after
// the studio's frame, so an ask that came first is held at the old minimum).
bool sizedTo(XSession& session, QSize wanted, QSize expected) {
    return waitUntil(
        [&] {
            const std::optional<ShownWindow> window = smallStudioWindow(session);
            if (window && window->rect.size() == expected) return true;
            if (window) askForSize(session, window->id, wanted);
            return false;
        },
        30000);
}

TEST(SmallestWindowDesktop, APaneOnEachSideWidensTheWindowAndClosingOneLetsItNarrowAgain) {
    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        reply.status = 204;
        return reply;
    });
    // Wide enough that the window, widened for both panes, stays on the screen.
    ServedStudio studio(service.baseUrl(), QSize(1920, 1080), QStringLiteral("smallest_window_panes"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const int startHeight = studio.window().rect.height();
    ASSERT_LT(studio.window().rect.width(), 1536) << "the window starts wider than both panes need";

    OverlayPanel* gauges = nullptr;
    ASSERT_NO_FATAL_FAILURE(studio.openPane<OverlayPanel>(QStringLiteral("Gauges"), gauges));
    UserAvatarButton* twinAvatar = twin.workspace().headerCard()->avatar();
    ASSERT_TRUE(waitUntil([&] { return twinAvatar->isVisible(); }));
    session.click(studio.onScreen(twinAvatar).center());
    QTest::mouseClick(twinAvatar, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<AccountPanel*>(twin.shell().rightPanel()) != nullptr; }));
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::optional<ShownWindow> window = smallStudioWindow(session);
            return window && window->rect.size() == QSize(1536, startHeight);
        },
        30000))
        << "with a pane on each side the window was not widened to 1536";
    if (const std::optional<ShownWindow> shown = smallStudioWindow(session)) waitForStillScreen(session, shown->rect);
    studio.keep(QStringLiteral("01_both_panes"));

    // The left pane closed: the window takes a narrower size again, down to the right panel's need.
    ASSERT_TRUE(studio.followWindow());
    studio.clickRailEntry(QStringLiteral("Gauges"));
    ASSERT_TRUE(waitUntil([&] { return twin.shell().leftPaneSlot()->width() == 0; }));
    EXPECT_TRUE(sizedTo(session, QSize(1280, 720), QSize(1280, 720)))
        << "with only the right panel open the window still refuses 1280 wide";
    EXPECT_TRUE(sizedTo(session, QSize(900, 560), QSize(1216, 640)))
        << "the window with the right panel open did not stop at 1216 x 640";
    if (const std::optional<ShownWindow> shown = smallStudioWindow(session)) waitForStillScreen(session, shown->rect);
    studio.keep(QStringLiteral("02_right_panel_only"));
}

}  // namespace
}  // namespace orvelle::testing
