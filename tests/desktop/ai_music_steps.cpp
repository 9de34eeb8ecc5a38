#include "desktop/ai_music_steps.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "ai/view/ai_audio_panel.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "support/event_loop.h"
#include "support/test_http_server.h"
#include "theme/view/ai_gradient_button.h"

namespace orvelle::testing {

void sendBriefUntilGenerateCard(ServedStudio& studio, const TestHttpServer& service, const std::string& token,
                                AiAudioPanel* pane, const QString& brief, AiGradientButton*& generate) {
    XSession& session = studio.session();
    const QRect field = studio.onScreen(pane->input());
    const QImage fieldBefore = session.screenshot().copy(field);
    session.click(field.center());
    ASSERT_TRUE(waitUntil([&] { return changedShare(fieldBefore, session.screenshot().copy(field)) > 0.002; }, 30000))
        << "the message field shows no focus after the click";
    session.type(brief);
    session.key("Return");
    QTest::keyClicks(pane->input(), brief);
    QTest::keyClick(pane->input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return service.requestsWithToken("/api/ai/brief", token) > 0; }, 60000))
        << "the program sent no brief after the typed message";
    ASSERT_TRUE(waitUntil([&] { return pane->state().briefResult.has_value(); }, 30000));
    ASSERT_TRUE(waitUntil([&] {
        drainEvents();
        generate = pane->findChild<AiGradientButton*>(QStringLiteral("aiAudioGenerate"));
        return generate && generate->isVisible();
    }));
}

}  // namespace orvelle::testing
