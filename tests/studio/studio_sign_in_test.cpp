// The whole program with a web service on 127.0.0.1: a sign-in made through the studio's one
// sign-in turns the header's avatar from the outlined to the filled account glyph, with the
// account's e-mail as its tooltip, and a sign-out turns it back; the workspace's telemetry tips
// open the site's page through the same sign-in.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QImage>
#include <QPushButton>

#include <cstdlib>

#include "account/model/billing_state.h"
#include "main/model/shared_model_rows.h"
#include "main/view/orvelle_desktop_app.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/recording_url_handler.h"
#include "support/studio_program.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "workspace/view/user_avatar_button.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The middle of the account glyph's head: the glyph's colour when filled, the button's own fill
// when only outlined.
QColor headOf(UserAvatarButton& avatar) {
    const QImage picture = avatar.grab().toImage();
    return picture.pixelColor(picture.width() / 2, picture.height() / 2 - 4);
}

bool isGlyphGrey(const QColor& colour) {
    return std::abs(colour.red() - 0x94) + std::abs(colour.green() - 0xA3) + std::abs(colour.blue() - 0xB8) < 40;
}

}  // namespace

TEST(StudioSignIn, TheAvatarTurnsFilledWhenTheUserSignsInAndHollowWhenTheyLeave) {
    ScopedUserFolders folders;
    ScopedEnvironment environment;
    // Never the developer's own keyring: the session goes to the owner-only file.
    environment.set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/orvelle-test-bus"));
    TestHttpServer server;
    server.setHandler([](const TestHttpServer::Request& request) {
        TestHttpServer::Reply reply;
        if (request.path == "/api/desktop/auth/login") {
            reply.status = 200;
            reply.body = R"({"accessToken":"t","refreshToken":"r","userId":"u1","email":"rider@example.com"})";
        }
        return reply;
    });
    environment.set("ORVELLE_API_BASE_URL", server.baseUrl());

    StudioProgram program;
    ASSERT_TRUE(program.started());
    auto* billing = program.app().models().findExisting<BillingState>();
    ASSERT_NE(billing, nullptr) << "the sign-in exists from the start";
    awaitFuture(billing->restored());
    EXPECT_EQ(billing->apiBaseUrl(), server.baseUrl());
    UserAvatarButton& avatar = *program.workspace().headerCard()->avatar();
    ASSERT_TRUE(waitUntil([&] { return avatar.isVisible(); }));
    EXPECT_EQ(avatar.toolTip(), QStringLiteral("Log in"));
    EXPECT_FALSE(isGlyphGrey(headOf(avatar))) << "outlined: the head is empty";

    ASSERT_TRUE(awaitFuture(billing->login(QStringLiteral("rider@example.com"), QStringLiteral("pw"))));
    EXPECT_EQ(avatar.toolTip(), QStringLiteral("rider@example.com"));
    EXPECT_TRUE(isGlyphGrey(headOf(avatar))) << "filled: " << headOf(avatar).name().toStdString();
    bool askedTheService = false;
    for (const auto& request : server.requests()) {
        askedTheService = askedTheService || request.path == "/api/desktop/auth/login";
    }
    EXPECT_TRUE(askedTheService);

    awaitFuture(billing->logout());
    EXPECT_EQ(avatar.toolTip(), QStringLiteral("Log in"));
    EXPECT_FALSE(isGlyphGrey(headOf(avatar)));
    program.close();
}

TEST(StudioSignIn, TheTelemetryTipsOpenTheSitesPageInTheBrowser) {
    ScopedUserFolders folders;
    ScopedEnvironment environment;
    TestHttpServer server;
    environment.set("ORVELLE_API_BASE_URL", server.baseUrl());
    RecordingUrlHandler browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    struct Unset {
        ~Unset() { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    } unset;

    StudioProgram program;
    ASSERT_TRUE(program.started());
    // The header's "Telemetry tips" (shown while the telemetry has a problem) asks the workspace.
    program.workspace().headerCard()->tipsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !browser.opened.empty(); }));
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0].toString(), server.baseUrl() + "/docs/gopro-telemetry-capture-tips?from=app");
    program.close();
}
