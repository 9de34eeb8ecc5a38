// The real `orvelle` on a private X server with openbox, signed out, pointed at a web service on
// 127.0.0.1: a click on the header's avatar opens the Account panel, the person types the e-mail
// and password into its form and presses Enter, and the panel shows the signed-in account in place
// of the form; the session is kept for the next start. Where to point is read from a twin of the
// studio offscreen in this process, which signs in the same way against the same service.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <functional>

#include "account/view/account_panel.h"
#include "account/view/login_card.h"
#include "account/view/user_info_card.h"
#include "core/json_write.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "support/test_http_server.h"
#include "theme/view/elided_text_label.h"
#include "workspace/view/user_avatar_button.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

namespace orvelle::testing {
namespace {

constexpr QSize kAccountScreen{1600, 900};

bool loginCarried(const TestHttpServer& service, const std::string& password) {
    for (const auto& request : service.requests()) {
        if (request.path == "/api/desktop/auth/login" && request.body.find(password) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(AccountPanelDesktop, TheAvatarOpensTheAccountPanelAndAPersonSignsInByTyping) {
    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request& request) {
        TestHttpServer::Reply reply;
        if (request.path == "/api/desktop/auth/login") {
            reply.status = 200;
            reply.body = dumpJson(Json{{"accessToken", "desk-access-3"},
                                       {"refreshToken", "desk-refresh-3"},
                                       {"userId", "rider-3"},
                                       {"email", "rider@example.com"},
                                       {"expiresAt", nullptr}});
        }
        return reply;
    });
    ServedStudio studio(service.baseUrl(), kAccountScreen, QStringLiteral("account_panel"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const ShownWindow& window = studio.window();
    const auto onScreen = [&](const QWidget* widget) { return studio.onScreen(widget); };

    // The avatar opens the panel; it slides in at the window's right edge.
    UserAvatarButton* twinAvatar = twin.workspace().headerCard()->avatar();
    ASSERT_TRUE(waitUntil([&] { return twinAvatar->isVisible(); }));
    const QRect rightEdge = QRect(window.rect.right() - AccountPanel::kWidth, window.rect.top() + 40,
                                  AccountPanel::kWidth, window.rect.height() - 80);
    const QImage beforePanel = session.screenshot().copy(rightEdge);
    session.click(onScreen(twinAvatar).center());
    QTest::mouseClick(twinAvatar, Qt::LeftButton);
    AccountPanel* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        panel = qobject_cast<AccountPanel*>(twin.shell().rightPanel());
        return panel && panel->isVisible() && panel->parentWidget() &&
               panel->parentWidget()->width() >= panel->width();
    }));
    const QRect panelOnScreen = onScreen(panel);
    waitForStillScreen(session, panelOnScreen);
    EXPECT_GT(changedShare(beforePanel, session.screenshot().copy(rightEdge)), 0.05)
        << "the click on the avatar opened nothing at the right edge";
    const QImage openedShot = session.screenshot();
    openedShot.save(studio.shots() + QStringLiteral("/01_account_panel.png"));
    EXPECT_GT(lightShare(session.screenshot(), onScreen(panel->loginCard())), 0.01)
        << "the login form drew no text";

    // The person types into the form: a click in each field, the keys, then Enter. Each step waits
    // until the screen shows it (the field's focus ring, then its text), as a person looks before
    // going on.
    LoginCard* twinLogin = panel->loginCard();
    const auto untilFieldChanges = [&](const QRect& field, const std::function<void()>& step, const char* what) {
        const QImage before = session.screenshot().copy(field);
        step();
        EXPECT_TRUE(waitUntil([&] { return changedShare(before, session.screenshot().copy(field)) > 0.01; }, 30000))
            << what;
    };
    const QRect emailField = onScreen(twinLogin->emailField());
    const QRect passwordField = onScreen(twinLogin->passwordField());
    untilFieldChanges(emailField, [&] { session.click(emailField.center()); }, "the e-mail field took no focus");
    untilFieldChanges(emailField, [&] { session.type(QStringLiteral("rider@example.com")); },
                      "the e-mail field shows no typed text");
    untilFieldChanges(passwordField, [&] { session.click(passwordField.center()); },
                      "the password field took no focus");
    untilFieldChanges(passwordField, [&] { session.type(QStringLiteral("pw-desk-3")); },
                      "the password field shows no typed text");
    studio.keep(QStringLiteral("02_typed"));
    session.key("Return");
    ASSERT_TRUE(waitUntil([&] { return loginCarried(service, "\"password\":\"pw-desk-3\""); }, 30000))
        << "the typed sign-in never reached the service";
    for (const auto& request : service.requests()) {
        if (request.path == "/api/desktop/auth/login") {
            EXPECT_EQ(request.body, R"({"email":"rider@example.com","password":"pw-desk-3"})");
        }
    }

    // The twin signs in the same way, to show where the user card lies.
    QTest::mouseClick(twinLogin->emailField(), Qt::LeftButton);
    QTest::keyClicks(twinLogin->emailField(), QStringLiteral("rider@example.com"));
    QTest::keyClicks(twinLogin->passwordField(), QStringLiteral("twin-pw"));
    QTest::keyClick(twinLogin->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return panel->userCard()->isVisible(); }));
    const QRect avatar = onScreen(panel->userCard()->avatar());
    // The glyph in the accent colour covers a few per cent of the disc; the form's heading there
    // before held none.
    EXPECT_LT(shareNear(openedShot, avatar, QColor(0x22, 0xD3, 0xEE), 90), 0.01);
    EXPECT_TRUE(waitUntil([&] { return shareNear(session.screenshot(), avatar, QColor(0x22, 0xD3, 0xEE), 90) > 0.04; }, 30000))
        << "the signed-in account's card did not show on the real screen";
    waitForStillScreen(session, panelOnScreen);
    studio.keep(QStringLiteral("03_signed_in"));
    EXPECT_GT(lightShare(session.screenshot(), onScreen(panel->userCard()->nameLine())), 0.02)
        << "the account's name line drew no text";

    // The session is kept, owner-only, for the next start.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(studio.programSessionFile()); }));
    EXPECT_EQ(QFileInfo(studio.programSessionFile()).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFileDevice::Permissions());
}

}  // namespace orvelle::testing
