// The real `orvelle` on a private X server with openbox, pointed at a web service on 127.0.0.1 and
// starting with a session kept from an earlier run: opening the Text pane reloads the AI text
// library and balance with the session's token, and the credits pill shows the balance the
// service gave in its normal look (no red warning). Where to point is read from a signed-out
// twin of the studio offscreen in this process.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cstdlib>
#include <optional>

#include "account/model/billing_session_store.h"
#include "desktop/screen_checks.h"
#include "desktop/studio_process.h"
#include "desktop/x_session.h"
#include "editors/view/text_panel.h"
#include "ai/view/ai_text_notices.h"
#include "main/view/orvelle_desktop_app.h"
#include "shell/view/icon_rail.h"
#include "shell/view/studio_shell.h"
#include "support/event_loop.h"
#include "support/studio_program.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"
#include "workspace/view/user_avatar_button.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

namespace orvelle::testing {
namespace {

constexpr QSize kAiTextScreen{1600, 900};

int aiTextColourDistance(const QColor& left, const QColor& right) {
    return std::abs(left.red() - right.red()) + std::abs(left.green() - right.green()) +
           std::abs(left.blue() - right.blue());
}

double aiTextRedShare(const QImage& shot, const QRect& region) {
    const QRect inside = region & shot.rect();
    int red = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            red += aiTextColourDistance(shot.pixelColor(x, y), QColor(0xF8, 0x71, 0x71)) < 90;
        }
    }
    return inside.isEmpty() ? 0.0 : double(red) / (inside.width() * inside.height());
}

bool aiTextSawAuthorised(const TestHttpServer& service, const std::string& path) {
    for (const auto& request : service.requests()) {
        if (request.path == path && request.header("authorization") == "Bearer desk-access-9") {
            return true;
        }
    }
    return false;
}

TEST(AiTextDesktop, TheTextPaneOfASignedInStudioReadsTheBalanceFromTheService) {
    const QString shots = testOutputFolder(QStringLiteral("desktop/ai_text"));
    QDir(shots).removeRecursively();
    QDir().mkpath(shots);

    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request& request) {
        TestHttpServer::Reply reply;
        if (request.path == "/api/ai/credits") {
            reply.status = 200;
            reply.body = R"({"balance":42})";
        } else if (request.path == "/api/ai/media") {
            reply.status = 200;
            reply.body = R"({"media":[{"kind":"layer","id":"m1","title":"Neon ride"}]})";
        }
        return reply;
    });
    ScopedEnvironment environment;
    environment.set("ORVELLE_API_BASE_URL", service.baseUrl());
    environment.set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/orvelle-test-bus"));
    ScopedUserFolders programFolders;
    const QString sessionFile = defaultBillingSessionFile();
    writeKeptSession(sessionFile, R"({"accessToken":"desk-access-9","refreshToken":"desk-refresh-9","userId":"rider-9",)"
                                  R"("email":"rider@example.com","expiresAt":null})");

    XSession session(WindowManager::openbox, kAiTextScreen);
    ASSERT_TRUE(session.started()) << session.failure().toStdString();
    StudioProcess program(session, shots);
    std::optional<ShownWindow> window = program.waitForDrawnWindow();
    ASSERT_TRUE(window) << "the studio showed no window, or drew nothing in it";

    ScopedUserFolders twinFolders;
    StudioProgram twin;
    ASSERT_TRUE(twin.started());
    // The window settles where the manager leaves it; the twin takes its size.
    const TwinBeside beside(session, twin, *window, kAiTextScreen);
    ASSERT_TRUE(beside.matched());
    window = beside.window();
    const auto onScreen = [&](const QWidget* widget) { return beside.onScreen(widget); };

    RailEntry* textEntry = beside.railEntry(QStringLiteral("Text"));
    ASSERT_NE(textEntry, nullptr);
    session.click(onScreen(textEntry).center());
    QTest::mouseClick(textEntry, Qt::LeftButton);
    TextPanel* pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pane = qobject_cast<TextPanel*>(twin.shell().leftPane());
        return pane && pane->isVisible() && pane->creditsPill()->isVisible() && pane->parentWidget() &&
               pane->parentWidget()->width() >= pane->width();
    }));

    // The pane's first frame reloads the library and the balance, with the kept session's token.
    ASSERT_TRUE(waitUntil([&] { return aiTextSawAuthorised(service, "/api/ai/credits"); }, 60000))
        << "the running program never asked for the balance with its session";
    EXPECT_TRUE(aiTextSawAuthorised(service, "/api/ai/media"));

    const QRect pill = onScreen(pane->creditsPill());
    waitForStillScreen(session, onScreen(pane));
    session.screenshot().save(shots + QStringLiteral("/01_text_pane_balance.png"));
    EXPECT_LT(aiTextRedShare(session.screenshot(), pill), 0.01)
        << "the pill warns although the service gave 42 credits";
    // The twin is signed out: its pill warns, so the picture above is the program's own.
    EXPECT_EQ(pane->creditsPill()->accessibleName(), QStringLiteral("No RE Zazeze Credits remaining"));
}

}  // namespace
}  // namespace orvelle::testing
