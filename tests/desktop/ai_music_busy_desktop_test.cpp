// The music pane's busy marks and the header beside two open side panes, as a person sees them in
// the real `orvelle` on a private X server with openbox, at the studio's smallest window (1024
// wide), signed in to a web service on 127.0.0.1: while the service holds a generation open, the
// pane's progress view shows a turning spinner; with the music pane and the Account panel both
// open, the header keeps the project's name and the avatar on one row.
//
// Where to point is read from a twin: the same studio offscreen in this process, signed in to the
// same service with a token of its own, brought through the same steps.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <optional>

#include "account/model/billing_session_store.h"
#include "account/view/account_panel.h"
#include "ai/view/ai_audio_panel.h"
#include "desktop/screen_checks.h"
#include "desktop/studio_process.h"
#include "desktop/x_session.h"
#include "shell/view/icon_rail.h"
#include "shell/view/project_name_chip.h"
#include "shell/view/studio_shell.h"
#include "support/event_loop.h"
#include "support/server_hold.h"
#include "support/studio_program.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"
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

void writeBusySession(const QString& token) {
    writeKeptSession(defaultBillingSessionFile(),
                     QStringLiteral(R"({"accessToken":"%1","refreshToken":"r-%1","userId":"rider-14",)"
                                    R"("email":"rider@example.com","expiresAt":null})")
                         .arg(token)
                         .toUtf8());
}

// The share of `region`'s pixels near the accent, in which the spinner's arc is drawn.
double busyAccentShare(const QImage& shot, const QRect& region) {
    const QRect inside = region & shot.rect();
    const QColor accent = QColor::fromRgba(theme::kAccent);
    int lit = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            lit += std::abs(pixel.red() - accent.red()) < 40 && std::abs(pixel.green() - accent.green()) < 40 &&
                   std::abs(pixel.blue() - accent.blue()) < 40;
        }
    }
    return inside.isEmpty() ? 0.0 : double(lit) / (inside.width() * inside.height());
}

TEST(AiMusicBusyDesktop, TheComposingSpinnerTurnsAndTheHeaderKeepsOneRowBesideBothPanes) {
    const QString shots = testOutputFolder(QStringLiteral("desktop/ai_music_busy"));
    QDir(shots).removeRecursively();
    QDir().mkpath(shots);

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
    const auto programAsked = [&](const std::string& path) {
        for (const auto& request : service.requests()) {
            if (request.path == path && request.header("authorization") == std::string("Bearer ") + kBusyToken) {
                return true;
            }
        }
        return false;
    };

    ScopedEnvironment environment;
    environment.set("ORVELLE_API_BASE_URL", service.baseUrl());
    environment.set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/orvelle-test-bus"));
    ScopedUserFolders programFolders;
    writeBusySession(QString::fromLatin1(kBusyToken));

    XSession session(WindowManager::openbox, kBusyScreen);
    ASSERT_TRUE(session.started()) << session.failure().toStdString();
    StudioProcess program(session, shots);
    std::optional<ShownWindow> window = program.waitForDrawnWindow();
    ASSERT_TRUE(window) << "the studio showed no window, or drew nothing in it";

    ScopedUserFolders twinFolders;
    writeBusySession(QStringLiteral("twin-access-busy"));
    StudioProgram twin;
    ASSERT_TRUE(twin.started());
    const TwinBeside beside(session, twin, *window, kBusyScreen);
    ASSERT_TRUE(beside.matched());
    window = beside.window();
    EXPECT_EQ(window->rect.width(), kSmallestWindowWidth) << "start-up made no smallest window on this screen";
    const auto onScreen = [&](const QWidget* widget) { return beside.onScreen(widget); };
    const auto keep = [&](const QString& name) { session.screenshot().save(shots + QLatin1Char('/') + name + ".png"); };

    // The rail's Audio opens the music pane.
    RailEntry* audioEntry = beside.railEntry(QStringLiteral("Audio"));
    ASSERT_NE(audioEntry, nullptr);
    session.click(onScreen(audioEntry).center());
    QTest::mouseClick(audioEntry, Qt::LeftButton);
    AiAudioPanel* pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pane = qobject_cast<AiAudioPanel*>(twin.shell().leftPane());
        return pane && pane->isVisible() && pane->input()->isVisible() && pane->parentWidget() &&
               pane->parentWidget()->width() >= pane->width();
    }));
    ASSERT_TRUE(waitUntil([&] { return programAsked("/api/ai/credits"); }, 60000))
        << "the running program's music pane never loaded with its session";
    waitForStillScreen(session, onScreen(pane));

    // A brief typed and sent with Enter; the reply and the generate card follow.
    const QString brief = QStringLiteral("Music for a low tide at dawn");
    const QRect field = onScreen(pane->input());
    const QImage fieldBefore = session.screenshot().copy(field);
    session.click(field.center());
    ASSERT_TRUE(waitUntil([&] { return changedShare(fieldBefore, session.screenshot().copy(field)) > 0.002; }, 30000))
        << "the message field shows no focus after the click";
    session.type(brief);
    session.key("Return");
    QTest::keyClicks(pane->input(), brief);
    QTest::keyClick(pane->input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return programAsked("/api/ai/brief"); }, 60000))
        << "the program sent no brief after the typed message";
    ASSERT_TRUE(waitUntil([&] { return pane->state().briefResult.has_value(); }, 30000));
    AiGradientButton* generate = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        drainEvents();
        generate = pane->findChild<AiGradientButton*>(QStringLiteral("aiAudioGenerate"));
        return generate && generate->isVisible();
    }));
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
    // smallest width, and the header its one row.
    UserAvatarButton* avatar = twin.workspace().headerCard()->avatar();
    ASSERT_TRUE(avatar->isVisible());
    session.click(onScreen(avatar).center());
    QTest::mouseClick(avatar, Qt::LeftButton);
    AccountPanel* account = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        account = qobject_cast<AccountPanel*>(twin.shell().rightPanel());
        return account && account->isVisible() && account->parentWidget() &&
               account->parentWidget()->width() >= std::min(account->width(), 240);
    }));
    waitForStillScreen(session, QRect(QPoint(), kBusyScreen));
    std::optional<ShownWindow> settled;
    for (const ShownWindow& shown : session.windows()) {
        if (shown.title == QLatin1String("Orvelle") && shown.rect.width() >= 640) settled = shown;
    }
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->rect.width(), kSmallestWindowWidth) << "the window grew for the two panes";
    // The twin at the same size, for where the header's parts lie.
    twin.shell().window()->resize(settled->rect.size());
    // Both of the twin's side slots have slid all the way open (each asks for its pane's width,
    // and takes what the window has room for).
    ASSERT_TRUE(waitUntil([&] {
        drainEvents();
        return twin.shell().window()->size() == settled->rect.size() &&
               account->parentWidget()->sizeHint().width() == AccountPanel::kWidth &&
               pane->parentWidget()->sizeHint().width() == AiAudioPanel::kWidth;
    }));
    drainEvents();
    keep(QStringLiteral("03_header_beside_both_panes"));

    WorkspaceHeaderCard* header = twin.workspace().headerCard();
    auto* chip = header->findChild<ProjectNameChip*>();
    ASSERT_NE(chip, nullptr);
    const QRect chipArea = onScreen(chip);
    const QRect avatarArea = onScreen(avatar);
    const QRect headerArea = onScreen(header);
    std::printf("header %dx%d at %d,%d; name %d..%d; avatar %d..%d\n", headerArea.width(), headerArea.height(),
                headerArea.x(), headerArea.y(), chipArea.top(), chipArea.bottom(), avatarArea.top(),
                avatarArea.bottom());
    std::fflush(stdout);
    EXPECT_LT(std::abs(avatarArea.center().y() - chipArea.center().y()), chipArea.height() / 2)
        << "the avatar went to a row of its own";
    EXPECT_GT(avatarArea.left(), chipArea.right()) << "the avatar is not beside the name";
    EXPECT_LE(avatarArea.right(), headerArea.right() + 1) << "the avatar is cut at the header's edge";
    EXPECT_LE(headerArea.height(), std::max(chipArea.height(), avatarArea.height()) + 4)
        << "the header holds more than one row";

    // On the real screen: the avatar's disc where one row puts it, and nothing of it on a second
    // row under the name, where a stacked header put it.
    const QImage shot = session.screenshot();
    EXPECT_GT(distinctColours(shot.copy(avatarArea), 16), 3) << "no avatar drawn beside the name";
    const QRect secondRow(chipArea.left(), chipArea.bottom() + 8, avatarArea.width(), avatarArea.height());
    EXPECT_LT(lightShare(shot, secondRow), 0.01) << "something drawn on a second header row";

    generation.release();
    ASSERT_TRUE(waitUntil([&] { return pane->state().resultMedia.has_value(); }, 60000));
}

}  // namespace
}  // namespace orvelle::testing
