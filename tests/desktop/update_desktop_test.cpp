// The real `orvelle` on a private X server with openbox, its web service on 127.0.0.1: the
// window's "Orvelle" menu, opened with the pointer, runs "Check for Updates..." chosen with the
// keyboard; the service is asked once for the status (after the one start-up check, each request
// with its query), and the answer comes back as the host's message box, drawn and readable, which
// Return dismisses.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include <optional>

#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "desktop/studio_process.h"
#include "desktop/x_session.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr QSize kUpdateScreen{1600, 900};

std::size_t statusRequests(const TestHttpServer& service) {
    std::size_t count = 0;
    for (const auto& request : service.requests()) {
        count += request.path == "/api/desktop/updates/status";
    }
    return count;
}

}  // namespace

TEST(UpdateDesktop, CheckForUpdatesFromTheMenuAnswersInTheHostsMessageBox) {
    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request& request) {
        TestHttpServer::Reply reply;
        reply.status = request.path == "/api/desktop/updates/status" ? 200 : 204;
        reply.body = request.path == "/api/desktop/updates/status"
                         ? R"({"updateAvailable": false, "latestVersion": "0.1.0", "channel": "prod"})"
                         : "";
        return reply;
    });
    ServedStudio studio(service.baseUrl(), kUpdateScreen, QStringLiteral("updates"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    XSession& session = studio.session();
    std::optional<ShownWindow> window;
    waitForStillScreen(session, QRect(QPoint(), kUpdateScreen));
    window = session.windowTitled(QStringLiteral("Orvelle"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return statusRequests(service) >= 1; }, 30000)) << "no check at start-up";
    const std::size_t before = statusRequests(service);
    EXPECT_EQ(before, 1u) << "the start-up check is one request";

    // The menu bar's first title, "Orvelle", at the window's top left; its first item is the command.
    const QRect menuArea(window->rect.topLeft(), QSize(320, 160));
    const QImage closedMenu = session.screenshot().copy(menuArea);
    session.click(window->rect.topLeft() + QPoint(30, 12));
    ASSERT_TRUE(waitUntil([&] { return changedShare(closedMenu, session.screenshot().copy(menuArea)) > 0.02; }, 10000))
        << "the menu did not open";
    studio.keep(QStringLiteral("01_menu"));
    session.key("Down");
    session.key("Return");

    std::optional<ShownWindow> dialog;
    ASSERT_TRUE(waitUntil([&] {
        dialog = session.windowTitled(QStringLiteral("You Are Up To Date"));
        return dialog.has_value();
    }, 30000)) << "no message box came";
    EXPECT_EQ(statusRequests(service), before + 1) << "the command asks the service once";
    for (const auto& request : service.requests()) {
        if (request.path == "/api/desktop/updates/status") {
            EXPECT_EQ(request.target.rfind("/api/desktop/updates/status?platform=linux&channel=prod&currentVersion=", 0),
                      0u)
                << "a status request without its query: " << request.target;
        }
    }
    waitForStillScreen(session, dialog->rect);
    dialog = session.windowTitled(QStringLiteral("You Are Up To Date"));
    ASSERT_TRUE(dialog);
    const QImage shot = session.screenshot().copy(dialog->rect);
    shot.save(studio.shots() + QStringLiteral("/02_up_to_date.png"));
    EXPECT_GE(distinctColours(shot, 32), 3) << "the message box drew nothing";
    const ContrastRow contrast = textContrastOf(QStringLiteral("You Are Up To Date"), shot);
    EXPECT_GE(contrast.ratio, 4.5) << "text " << contrast.text.name().toStdString() << " on "
                                    << contrast.background.name().toStdString();

    session.key("Return");
    EXPECT_TRUE(waitUntil([&] { return !session.windowTitled(QStringLiteral("You Are Up To Date")); }, 20000))
        << "Return did not dismiss the message box";
    EXPECT_EQ(studio.program().process().state(), QProcess::Running);
}
