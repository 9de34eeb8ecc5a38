/*
 * Plays one user action twice per step: as X input to the real program and as Qt test events to
 * the in-process twin. The twin's widgets say where to click on the screen and supply the state
 * the waits check, while the program itself is followed through screenshots and the service's
 * requests. Results leave through reference parameters that are filled during the waits, so they
 * are usable only when no assertion failed.
 */
#include "desktop/ai_music_steps.h"

#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "account/view/account_panel.h"
#include "ai/view/ai_audio_panel.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "support/event_loop.h"
#include "support/test_http_server.h"
#include "shell/view/studio_shell.h"
#include "support/studio_program.h"
#include "theme/view/ai_gradient_button.h"
#include "workspace/view/user_avatar_button.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

namespace orvelle::testing {

void sendBriefUntilGenerateCard(ServedStudio& studio, const TestHttpServer& service, const std::string& token,
                                AiAudioPanel* pane, const QString& brief, AiGradientButton*& generate) {
    XSession& session = studio.session();
    const QRect field = studio.onScreen(pane->input());
    // Taken before the click, since focus is recognised only by the field's pixels differing from
    // this picture; 0.002 is a fifth of a percent of them.
    const QImage fieldBefore = session.screenshot().copy(field);
    session.click(field.center());
    ASSERT_TRUE(waitUntil([&] { return changedShare(fieldBefore, session.screenshot().copy(field)) > 0.002; }, 30000))
        << "the message field shows no focus after the click";
    session.type(brief);
    session.key("Return");
    QTest::keyClicks(pane->input(), brief);
    QTest::keyClick(pane->input(), Qt::Key_Return);
    // Any earlier brief with this token, or one from a twin holding the same token, also satisfies
    // this count.
    ASSERT_TRUE(waitUntil([&] { return service.requestsWithToken("/api/ai/brief", token) > 0; }, 60000))
        << "the program sent no brief after the typed message";
    ASSERT_TRUE(waitUntil([&] { return pane->state().briefResult.has_value(); }, 30000));
    // Looked up afresh on each pass, because findChild gives null until the button exists.
    ASSERT_TRUE(waitUntil([&] {
        drainEvents();
        generate = pane->findChild<AiGradientButton*>(QStringLiteral("aiAudioGenerate"));
        return generate && generate->isVisible();
    }));
}

void openAccountBesideMusicPane(ServedStudio& studio, AiAudioPanel* pane, AccountPanel*& account,
                                ShownWindow& settled) {
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    UserAvatarButton* avatar = twin.workspace().headerCard()->avatar();
    ASSERT_TRUE(avatar->isVisible());
    session.click(studio.onScreen(avatar).center());
    QTest::mouseClick(avatar, Qt::LeftButton);
    // The cast gives null while another panel is on the right. The slot must reach 240 or the
    // panel's own width, whichever is smaller: a 200-wide panel needs 200.
    ASSERT_TRUE(waitUntil([&] {
        account = qobject_cast<AccountPanel*>(twin.shell().rightPanel());
        return account && account->isVisible() && account->parentWidget() &&
               account->parentWidget()->width() >= std::min(account->width(), 240);
    }));
    waitForStillScreen(session, QRect(QPoint(), session.screenSize()));
    std::optional<ShownWindow> shown;
    // Without a break, the last matching window wins.
    for (const ShownWindow& window : session.windows()) {
        if (window.title == QLatin1String("Orvelle") && window.rect.width() >= 640) shown = window;
    }
    ASSERT_TRUE(shown) << "the studio's window is gone";
    settled = *shown;
    twin.shell().window()->resize(settled.rect.size());
    // Size hints are compared, not actual widths, which a narrow window could keep below kWidth.
    ASSERT_TRUE(waitUntil([&] {
        drainEvents();
        return twin.shell().window()->size() == settled.rect.size() &&
               account->parentWidget()->sizeHint().width() == AccountPanel::kWidth &&
               pane->parentWidget()->sizeHint().width() == AiAudioPanel::kWidth;
    }));
    drainEvents();
}

}  // namespace orvelle::testing
