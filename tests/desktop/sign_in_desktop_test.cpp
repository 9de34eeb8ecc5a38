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

#include <QFile>
#include <QFileInfo>

#include <string>

#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "ai/view/ai_text_notices.h"
#include "editors/view/text_panel.h"
#include "support/test_http_server.h"
#include "workspace/view/user_avatar_button.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr QSize kSignInScreen{1600, 900};

// The middle of the account glyph's head in the avatar at `avatar` (screen coordinates): the
// glyph's grey when filled, the dark button behind it when only outlined.
QColor avatarHead(const QImage& shot, const QRect& avatar) {
    return shot.pixelColor(avatar.center().x(), avatar.top() + avatar.height() / 2 - 4);
}

bool isGlyphGrey(const QColor& colour) {
    // Resting or hovered: the glyph eases from slate to a lighter slate.
    return colourDistance(colour, QColor(0x94, 0xA3, 0xB8)) < 45 || colourDistance(colour, QColor(0xCB, 0xD5, 0xE1)) < 45;
}

}  // namespace

TEST(SignInDesktop, ASessionKeptFromAnEarlierRunSignsTheStudioInOnTheRealScreen) {
    TestHttpServer service;
    ServedStudio studio(service.baseUrl(), kSignInScreen, QStringLiteral("sign_in"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram(KeptSession{"desk-access-7", "desk-refresh-7", "rider-7"}));
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const ShownWindow& window = studio.window();
    const auto onScreen = [&](const QWidget* widget) { return studio.onScreen(widget); };

    // The avatar: filled on the real screen (the kept session), outlined in the signed-out twin.
    UserAvatarButton* twinAvatar = twin.workspace().headerCard()->avatar();
    ASSERT_TRUE(waitUntil([&] { return twinAvatar->isVisible(); }));
    const QRect avatar = onScreen(twinAvatar);
    ASSERT_TRUE(waitUntil([&] { return isGlyphGrey(avatarHead(session.screenshot(), avatar)); }, 30000))
        << "the avatar's head is not filled: " << avatarHead(session.screenshot(), avatar).name().toStdString();
    const QImage twinShot = twinAvatar->grab().toImage();
    EXPECT_FALSE(isGlyphGrey(twinShot.pixelColor(twinShot.width() / 2, twinShot.height() / 2 - 4)))
        << "the signed-out twin draws the same avatar filled";
    studio.keep(QStringLiteral("01_signed_in_avatar"));

    // The pointer held over the avatar brings up its tooltip (the account's e-mail) below it.
    // Qt keeps the tip on the screen, so it may lie left of the avatar as well as under it.
    const QRect belowAvatar =
        QRect(avatar.left() - 240, avatar.bottom() + 1, 480 + avatar.width(), 60) & QRect(QPoint(), kSignInScreen);
    const QImage beforeTip = session.screenshot().copy(belowAvatar);
    session.moveTo(avatar.center());
    EXPECT_TRUE(waitUntil([&] { return changedShare(beforeTip, session.screenshot().copy(belowAvatar)) > 0.02; },
                          30000))
        << "no tooltip showed under the avatar";
    studio.keep(QStringLiteral("02_avatar_tooltip"));
    session.moveTo(window.rect.center());

    // The Text pane's credits pill: no AI service gives a balance yet, so it warns in red.
    TextPanel* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(studio.openPane<TextPanel>(QStringLiteral("Text"), pane,
                                                       [](TextPanel* open) { return open->creditsPill()->isVisible(); }));
    EXPECT_EQ(pane->creditsPill()->accessibleName(), QStringLiteral("No RE Zazeze Credits remaining"));
    const QRect pill = onScreen(pane->creditsPill());
    // The real pane has slid open too once the screen stops changing there.
    waitForStillScreen(session, onScreen(pane));
    EXPECT_TRUE(waitUntil([&] { return shareNear(session.screenshot(), pill, QColor(0xF8, 0x71, 0x71), 90) > 0.03; }, 30000))
        << "the credits pill shows no red warning on the real screen";
    studio.keep(QStringLiteral("03_text_pane_pill"));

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
    EXPECT_TRUE(QFileInfo::exists(studio.programSessionFile()));
    EXPECT_EQ(QFileInfo(studio.programSessionFile()).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFileDevice::Permissions());
}
