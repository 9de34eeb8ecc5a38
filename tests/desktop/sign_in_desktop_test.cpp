// The real `orvelle` on a private X server with openbox, pointed at a web service on 127.0.0.1,
// starting with a session kept from an earlier run: the header's avatar shows the filled account
// glyph from the first frame, holding the pointer over it shows the account's tooltip, the usage
// events the program sends carry the account id and no token, and the Text pane's credits pill
// shows its "top up" warning (no AI service gives a balance yet). The studio has no login form
// yet, so the session comes from the store, as it does at every start after a sign-in.
//
// Where to point is read from a twin: the same studio offscreen in this process, with its own
// user folders (and so signed out).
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

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr QSize kSignInScreen{1600, 900};

int colourDistance(const QColor& left, const QColor& right) {
    return std::abs(left.red() - right.red()) + std::abs(left.green() - right.green()) +
           std::abs(left.blue() - right.blue());
}

// The middle of the account glyph's head in the avatar at `avatar` (screen coordinates): the
// glyph's grey when filled, the dark button behind it when only outlined.
QColor avatarHead(const QImage& shot, const QRect& avatar) {
    return shot.pixelColor(avatar.center().x(), avatar.top() + avatar.height() / 2 - 4);
}

bool isGlyphGrey(const QColor& colour) {
    // Resting or hovered: the glyph eases from slate to a lighter slate.
    return colourDistance(colour, QColor(0x94, 0xA3, 0xB8)) < 45 || colourDistance(colour, QColor(0xCB, 0xD5, 0xE1)) < 45;
}

// The share of `region`'s pixels in the red warning's ink.
double warningRedShare(const QImage& shot, const QRect& region) {
    const QRect inside = region & shot.rect();
    int red = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            red += colourDistance(shot.pixelColor(x, y), QColor(0xF8, 0x71, 0x71)) < 90;
        }
    }
    return inside.isEmpty() ? 0.0 : double(red) / (inside.width() * inside.height());
}

}  // namespace

TEST(SignInDesktop, ASessionKeptFromAnEarlierRunSignsTheStudioInOnTheRealScreen) {
    const QString shots = testOutputFolder(QStringLiteral("desktop/sign_in"));
    QDir(shots).removeRecursively();
    QDir().mkpath(shots);

    TestHttpServer service;
    ScopedEnvironment environment;
    environment.set("ORVELLE_API_BASE_URL", service.baseUrl());
    // The program keeps its session in the owner-only file here, never in a desktop keyring.
    environment.set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/orvelle-test-bus"));
    ScopedUserFolders programFolders;
    const QString sessionFile = defaultBillingSessionFile();
    writeKeptSession(sessionFile,
                       R"({"accessToken":"desk-access-7","refreshToken":"desk-refresh-7","userId":"rider-7",)"
                       R"("email":"rider@example.com","expiresAt":null})");

    XSession session(WindowManager::openbox, kSignInScreen);
    ASSERT_TRUE(session.started()) << session.failure().toStdString();
    StudioProcess program(session, shots);
    std::optional<ShownWindow> window = program.waitForDrawnWindow();
    ASSERT_TRUE(window) << "the studio showed no window, or drew nothing in it";

    ScopedUserFolders twinFolders;
    StudioProgram twin;
    ASSERT_TRUE(twin.started());
    // The window settles where the manager leaves it; the twin takes its size.
    const TwinBeside beside(session, twin, *window, kSignInScreen);
    ASSERT_TRUE(beside.matched());
    window = beside.window();
    const auto onScreen = [&](const QWidget* widget) { return beside.onScreen(widget); };

    // The avatar: filled on the real screen (the kept session), outlined in the signed-out twin.
    UserAvatarButton* twinAvatar = twin.workspace().headerCard()->avatar();
    ASSERT_TRUE(waitUntil([&] { return twinAvatar->isVisible(); }));
    const QRect avatar = onScreen(twinAvatar);
    ASSERT_TRUE(waitUntil([&] { return isGlyphGrey(avatarHead(session.screenshot(), avatar)); }, 30000))
        << "the avatar's head is not filled: " << avatarHead(session.screenshot(), avatar).name().toStdString();
    const QImage twinShot = twinAvatar->grab().toImage();
    EXPECT_FALSE(isGlyphGrey(twinShot.pixelColor(twinShot.width() / 2, twinShot.height() / 2 - 4)))
        << "the signed-out twin draws the same avatar filled";
    session.screenshot().save(shots + QStringLiteral("/01_signed_in_avatar.png"));

    // The pointer held over the avatar brings up its tooltip (the account's e-mail) below it.
    // Qt keeps the tip on the screen, so it may lie left of the avatar as well as under it.
    const QRect belowAvatar =
        QRect(avatar.left() - 240, avatar.bottom() + 1, 480 + avatar.width(), 60) & QRect(QPoint(), kSignInScreen);
    const QImage beforeTip = session.screenshot().copy(belowAvatar);
    session.moveTo(avatar.center());
    EXPECT_TRUE(waitUntil([&] { return changedShare(beforeTip, session.screenshot().copy(belowAvatar)) > 0.02; },
                          30000))
        << "no tooltip showed under the avatar";
    session.screenshot().save(shots + QStringLiteral("/02_avatar_tooltip.png"));
    session.moveTo(window->rect.center());

    // The Text pane's credits pill: no AI service gives a balance yet, so it warns in red.
    RailEntry* textEntry = beside.railEntry(QStringLiteral("Text"));
    ASSERT_NE(textEntry, nullptr);
    session.click(onScreen(textEntry).center());
    QTest::mouseClick(textEntry, Qt::LeftButton);
    TextPanel* pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pane = qobject_cast<TextPanel*>(twin.shell().leftPane());
        // The pane slides open: done once its holder is as wide as the pane.
        return pane && pane->isVisible() && pane->creditsPill()->isVisible() && pane->parentWidget() &&
               pane->parentWidget()->width() >= pane->width();
    }));
    EXPECT_EQ(pane->creditsPill()->accessibleName(), QStringLiteral("No RE Zazeze Credits remaining"));
    const QRect pill = onScreen(pane->creditsPill());
    // The real pane has slid open too once the screen stops changing there.
    waitForStillScreen(session, onScreen(pane));
    EXPECT_TRUE(waitUntil([&] { return warningRedShare(session.screenshot(), pill) > 0.03; }, 30000))
        << "the credits pill shows no red warning on the real screen";
    session.screenshot().save(shots + QStringLiteral("/03_text_pane_pill.png"));

    // The events of what the person did (the pane opened) carry the kept account's id; the
    // program's first events went out before the session was read. No request carries a token.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& request : service.requests()) {
                if (request.path == "/api/desktop/analytics" &&
                    request.body.find("\"account_id\":\"rider-7\"") != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        60000))
        << "no usage event carried the account id";
    for (const auto& request : service.requests()) {
        EXPECT_EQ(request.body.find("desk-access-7"), std::string::npos) << request.path;
        EXPECT_EQ(request.body.find("desk-refresh-7"), std::string::npos) << request.path;
        EXPECT_NE(request.path, "/api/desktop/auth/login") << "a start makes no sign-in request";
    }

    // The session stays where it was kept: owner-only, untouched by the start.
    EXPECT_TRUE(QFileInfo::exists(sessionFile));
    EXPECT_EQ(QFileInfo(sessionFile).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFileDevice::Permissions());
}
