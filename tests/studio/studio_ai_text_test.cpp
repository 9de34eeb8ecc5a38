// The whole program with a web service on 127.0.0.1: the AI text state of a started studio
// follows its one sign-in and reaches the web service with the session's token.
#include <gtest/gtest.h>

#include "account/model/billing_state.h"
#include "ai/model/ai_text_state.h"
#include "main/model/shared_model_rows.h"
#include "main/view/orvelle_desktop_app.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/studio_program.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"

using namespace orvelle;
using namespace orvelle::testing;

// One handler plays both the account and the AI service, so a token can be followed from the login
// reply to the headers of later calls. The server and the environment are set up before the
// program starts, and being declared earlier they also outlive it.
TEST(StudioAiText, TheAiTextStateFollowsTheSignInAndSendsItsToken) {
    ScopedUserFolders folders;
    ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/orvelle-test-bus"));
    TestHttpServer server;
    server.setHandler([](const TestHttpServer::Request& request) {
        TestHttpServer::Reply reply;
        reply.status = 200;
        if (request.path == "/api/desktop/auth/login") {
            reply.body = R"({"accessToken":"t1","refreshToken":"r","userId":"u1","email":"rider@example.com"})";
        } else if (request.path == "/api/ai/credits") {
            reply.body = R"({"balance":33})";
        } else if (request.path == "/api/ai/media") {
            reply.body = R"({"media":[{"kind":"layer","id":"m1","title":"Neon"}]})";
        } else if (request.path == "/api/ai/layers/start") {
            reply.body = R"({"sessionId":"s1","balance":18,"drafts":[{"key":"a"},{"key":"b"},{"key":"c"}]})";
        } else {
            reply.status = 404;
        }
        return reply;
    });
    // The address is known only once the server exists, and the program below must start with it
    // already set.
    environment.set("ORVELLE_API_BASE_URL", server.baseUrl());

    StudioProgram program;
    ASSERT_TRUE(program.started());
    auto* billing = program.app().models().findExisting<BillingState>();
    ASSERT_NE(billing, nullptr);
    // The restore is finished first, so the signed-out check below does not read a state still
    // being restored.
    awaitFuture(billing->restored());
    auto* ai = program.app().models().find<AiTextState>();
    ASSERT_NE(ai, nullptr);
    EXPECT_FALSE(ai->signedIn());

    ASSERT_TRUE(awaitFuture(billing->login(QStringLiteral("rider@example.com"), QStringLiteral("pw"))));
    // Both conditions are needed: the balance may arrive before the designs, which are counted
    // next.
    ASSERT_TRUE(waitUntil([&] { return ai->creditBalance() == 33 && !ai->loading(); }))
        << "signing in reloads the designs and the balance";
    ASSERT_EQ(ai->savedDesigns().size(), 1u);
    EXPECT_EQ(ai->savedDesigns()[0].title, "Neon");

    QFuture<bool> started = ai->startSession(QStringLiteral("Fiery letters"));
    ASSERT_TRUE(waitUntil([&] { return started.isFinished(); }));
    EXPECT_TRUE(started.result());
    EXPECT_EQ(ai->drafts().size(), 3u);
    // 18 can come only from the start reply, since the credits request still answers 33.
    EXPECT_EQ(ai->creditBalance(), 18);
    bool sawStart = false;
    for (const auto& request : server.requests()) {
        // `rfind` with position 0 matches only at the beginning, so the login, which has no token
        // yet, is passed over.
        if (request.path.rfind("/api/ai/", 0) == 0) {
            EXPECT_EQ(request.header("authorization"), "Bearer t1") << request.path;
            sawStart = sawStart || request.path == "/api/ai/layers/start";
        }
    }
    // Without this the loop would also pass when no session request had arrived.
    EXPECT_TRUE(sawStart);

    awaitFuture(billing->logout());
    EXPECT_TRUE(ai->savedDesigns().empty());
    // No wait comes before these checks: the state must be empty by the time the logout future has
    // finished.
    EXPECT_EQ(ai->creditBalance(), 0);
    EXPECT_FALSE(ai->sessionId());
    program.close();
}
