// The real `orvelle` on a private X server with openbox, pointed at a web service on 127.0.0.1 and
// starting with a session kept from an earlier run: opening the Text pane reloads the AI text
// library and balance with the session's token, and the credits pill shows the balance the
// service gave in its normal look (no red warning). Where to point is read from a signed-out
// twin of the studio offscreen in this process.
#include <gtest/gtest.h>

#include <string>

#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "ai/view/ai_text_notices.h"
#include "editors/view/text_panel.h"
#include "support/test_http_server.h"

namespace orvelle::testing {
namespace {

constexpr QSize kAiTextScreen{1600, 900};

TEST(AiTextDesktop, TheTextPaneOfASignedInStudioReadsTheBalanceFromTheService) {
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
    ServedStudio studio(service.baseUrl(), kAiTextScreen, QStringLiteral("ai_text"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram(KeptSession{"desk-access-9", "desk-refresh-9", "rider-9"}));
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();

    TextPanel* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(studio.openPane<TextPanel>(QStringLiteral("Text"), pane,
                                                       [](TextPanel* open) { return open->creditsPill()->isVisible(); }));

    // The pane's first frame reloads the library and the balance, with the kept session's token.
    ASSERT_TRUE(waitUntil([&] { return service.requestsWithToken("/api/ai/credits", "desk-access-9") > 0; }, 60000))
        << "the running program never asked for the balance with its session";
    EXPECT_TRUE(service.requestsWithToken("/api/ai/media", "desk-access-9") > 0);

    const QRect pill = studio.onScreen(pane->creditsPill());
    waitForStillScreen(session, studio.onScreen(pane));
    studio.keep(QStringLiteral("01_text_pane_balance"));
    EXPECT_LT(shareNear(session.screenshot(), pill, QColor(0xF8, 0x71, 0x71), 90), 0.01)
        << "the pill warns although the service gave 42 credits";
    // The twin is signed out: its pill warns, so the picture above is the program's own.
    EXPECT_EQ(pane->creditsPill()->accessibleName(), QStringLiteral("No RE Zazeze Credits remaining"));
}

}  // namespace
}  // namespace orvelle::testing
