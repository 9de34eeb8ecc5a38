// The music pane's busy marks and the header beside two open side panes, as a person sees them in
// the real `orvelle` on a private X server with openbox, at the studio's smallest window (1024
// wide), signed in to a web service on 127.0.0.1: while the service holds a generation open, the
// pane's progress view shows a turning spinner; with the music pane and the Account panel both
// open, the window keeps its width and the narrow header stacks its actions under the project's
// name, the avatar whole inside it.
//
// Where to point is read from a twin: the same studio offscreen in this process, signed in to the
// same service with a token of its own, brought through the same steps.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <optional>

#include "account/view/account_panel.h"
#include "ai/view/ai_audio_panel.h"
#include "desktop/ai_music_steps.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "shell/view/project_name_chip.h"
#include "shell/view/studio_shell.h"
#include "support/server_hold.h"
#include "support/test_http_server.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/ai_gradient_button.h"
#include "theme/view/busy_spinner.h"
#include "workspace/view/user_avatar_button.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

namespace orvelle::testing {
namespace {

// A screen 32 wider and taller than the studio's smallest window, which start-up then makes.
constexpr QSize kBusyScreen{1056, 800};
constexpr int kSmallestWindowWidth = 1024;
constexpr const char* kBusyToken = "desk-access-busy";

// The share of `region`'s pixels near the accent, in which the spinner's arc is drawn.
double busyAccentShare(const QImage& shot, const QRect& region) {
    return shareNear(shot, region, QColor::fromRgba(theme::kAccent), 40);
}

TEST(AiMusicBusyDesktop, TheComposingSpinnerTurnsAndTheNarrowHeaderStacksBesideBothPanes) {
    TestHttpServer service;
    ServerHold generation;  // released before the server goes
    service.setHandler([&](const TestHttpServer::Request& request) {
        TestHttpServer::Reply reply{200, "{}"};
        if (request.path == "/api/ai/credits") {
            reply.body = R"({"balance":42})";
        } else if (request.path == "/api/ai/media" && request.method == "GET") {
            reply.body = R"({"media":[]})";
        } else if (request.path == "/api/ai/brief/stream") {
            reply.body = "data: {\"type\":\"delta\",\"text\":\"Slow strings under the waves?\"}\n\n"
                         "data: {\"type\":\"done\"}\n\n";
            reply.contentType = "text/event-stream";
            reply.chunked = true;
        } else if (request.path == "/api/ai/brief") {
            reply.body = R"({"result":{"title":"Low tide","model":"lyria-3-clip-preview","hasVocals":false,)"
                         R"("brief":{"mood":"Calm"},"prompt":"slow strings"}})";
        } else if (request.path == "/api/ai/generate") {
            // The composing takes as long as the test wants to look at it.
            reply.beforeAnswer = generation.wait();
            reply.body = R"({"jobId":"j","media":{"id":"low_tide","title":"Low tide","format":"mp3"}})";
        } else {
            reply.status = 204;
            reply.body.clear();
        }
        return reply;
    });
    const auto programAsked = [&](const std::string& path) { return service.requestsWithToken(path, kBusyToken); };

    ServedStudio studio(service.baseUrl(), kBusyScreen, QStringLiteral("ai_music_busy"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram(KeptSession{kBusyToken, QStringLiteral("r-") + kBusyToken, "rider-14"}));
    ASSERT_NO_FATAL_FAILURE(studio.startTwin(KeptSession{"twin-access-busy", "r-twin-access-busy", "rider-14"}));
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    EXPECT_EQ(studio.window().rect.width(), kSmallestWindowWidth) << "start-up made no smallest window on this screen";
    const auto onScreen = [&](const QWidget* widget) { return studio.onScreen(widget); };
    const auto keep = [&](const QString& name) { studio.keep(name); };

    // The rail's Audio opens the music pane.
    AiAudioPanel* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(studio.openPane<AiAudioPanel>(QStringLiteral("Audio"), pane,
                                                          [](AiAudioPanel* open) { return open->input()->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return programAsked("/api/ai/credits"); }, 60000))
        << "the running program's music pane never loaded with its session";
    waitForStillScreen(session, onScreen(pane));

    // A brief typed and sent with Enter; the reply and the generate card follow.
    const QString brief = QStringLiteral("Music for a low tide at dawn");
    AiGradientButton* generate = nullptr;
    ASSERT_NO_FATAL_FAILURE(sendBriefUntilGenerateCard(studio, service, kBusyToken, pane, brief, generate));
    const QRect generateArea = onScreen(generate);
    waitForStillScreen(session, onScreen(pane));
    keep(QStringLiteral("01_generate_card"));

    // Generate: the service holds the generation, and the progress view's spinner turns.
    session.click(generateArea.center());
    QTest::mouseClick(generate, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return programAsked("/api/ai/generate"); }, 60000))
        << "the Generate button of the real pane sent no generation";
    BusySpinner* spinner = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        drainEvents();
        spinner = pane->findChild<BusySpinner*>(QStringLiteral("aiAudioProgressSpinner"));
        return spinner && spinner->isVisible();
    }));
    const QRect spinnerArea = onScreen(spinner);
    ASSERT_TRUE(waitUntil([&] { return busyAccentShare(session.screenshot(), spinnerArea) > 0.08; }, 30000))
        << "no accent arc where the progress view's spinner stands";
    keep(QStringLiteral("02_composing"));
    const QImage turnedFrom = session.screenshot().copy(spinnerArea);
    EXPECT_TRUE(waitUntil([&] { return changedShare(turnedFrom, session.screenshot().copy(spinnerArea)) > 0.03; },
                          30000))
        << "the spinner stands still while the track is composed";

    // The header's avatar opens the Account panel beside the music pane: the window keeps its
    // smallest width, and the header, narrow now, stacks.
    AccountPanel* account = nullptr;
    ShownWindow settled;
    ASSERT_NO_FATAL_FAILURE(openAccountBesideMusicPane(studio, pane, account, settled));
    EXPECT_EQ(settled.rect.width(), kSmallestWindowWidth) << "the window grew for the two panes";
    UserAvatarButton* avatar = twin.workspace().headerCard()->avatar();
    keep(QStringLiteral("03_header_beside_both_panes"));

    WorkspaceHeaderCard* header = twin.workspace().headerCard();
    auto* chip = header->findChild<ProjectNameChip*>();
    ASSERT_NE(chip, nullptr);
    const QRect chipArea = onScreen(chip);
    const QRect avatarArea = onScreen(avatar);
    const QRect headerArea = onScreen(header);
    // Narrow: the action group on a row of its own under the name, the avatar whole inside the
    // header and the window.
    EXPECT_LT(headerArea.width(), WorkspaceHeaderCard::kNarrowWidth) << "the header is not narrow beside both panes";
    EXPECT_GT(avatarArea.top(), chipArea.bottom()) << "the narrow header did not stack its actions";
    EXPECT_TRUE(headerArea.adjusted(-1, -1, 1, 1).contains(avatarArea)) << "the avatar is cut at the header's edge";
    EXPECT_TRUE(settled.rect.contains(avatarArea)) << "the avatar lies outside the window";

    // On the real screen: the avatar's disc drawn where the twin stacks it.
    const QImage shot = session.screenshot();
    EXPECT_GT(distinctColours(shot.copy(avatarArea), 16), 3) << "no avatar drawn under the name";

    generation.release();
    ASSERT_TRUE(waitUntil([&] { return pane->state().resultMedia.has_value(); }, 60000));
}

}  // namespace
}  // namespace orvelle::testing
