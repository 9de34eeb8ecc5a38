#include "ai/view/ai_audio_panel.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QPixmap>
#include <QTest>

#include <mutex>

#include "ai/model/ai_audio_drag_payload.h"
#include "ai/model/ai_audio_state.h"
#include "main/model/http_client_factory.h"
#include "main/model/web_service_ai_audio_http.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/scripted_ai_text_service.h"
#include "support/studio_state_fixture.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"
#include "theme/view/ai_gradient_button.h"

using namespace orvelle;
using namespace orvelle::testing;
using namespace std::chrono_literals;

namespace {

QFuture<void> finishedAiAudioPanelRenewal() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

template <typename Widget>
Widget* aiAudioWidgetWithText(QWidget& root, const QString& text) {
    for (Widget* widget : root.findChildren<Widget*>()) {
        if (widget->text() == text && widget->isVisibleTo(&root)) {
            return widget;
        }
    }
    return nullptr;
}

class AiAudioPanelTest : public ::testing::Test {
protected:
    AiAudioPanelTest() {
        server_.setHandler([this](const TestHttpServer::Request& request) -> TestHttpServer::Reply {
            std::lock_guard lock(mutex_);
            if (request.path == "/api/ai/media" && request.method == "GET") {
                return {200, listBody_};
            }
            if (request.path == "/api/ai/credits") {
                return {200, R"({"balance":30})"};
            }
            if (request.path == "/api/ai/brief/stream") {
                TestHttpServer::Reply reply{200, "data: {\"type\":\"delta\",\"text\":\"Upbeat \"}\n"
                                                 "data: {\"type\":\"delta\",\"text\":\"synths?\"}\n"
                                                 "data: {\"type\":\"done\"}\n",
                                            "text/event-stream"};
                reply.chunked = true;
                return reply;
            }
            if (request.path == "/api/ai/brief") {
                return {200, R"({"result":{"title":"Launch","model":"lyria-3-pro-preview","brief":{"mood":"Bright"}}})"};
            }
            if (request.path == "/api/ai/generate") {
                return {400, R"({"error":"That prompt names an artist.","code":"content_rejected"})"};
            }
            if (request.method == "PATCH") {
                return {200, R"({"media":{"id":"a","title":"Sea","isPublic":true,"shareSlug":"abc"}})"};
            }
            return {204, ""};
        });
    }

    AiAudioService::Access access() {
        return {[this] { return server_.baseUrl(); }, [] { return QStringLiteral("t"); },
                [] { return finishedAiAudioPanelRenewal(); }};
    }

    std::mutex mutex_;
    std::string listBody_ = R"({"media":[]})";
    TestHttpServer server_;
    TempFolder folder_;
    HttpClientFactory clients_{sourceFile(QStringLiteral("assets/certs/isrg_root_x1.pem"))};
    WebServiceAiAudioHttp http_{clients_, AiAudioHttpTimeouts{2s, 2s}};
    TestSignIn signIn_{true};
    AiAudioState audio_{signIn_, http_, access(), folder_.file(QStringLiteral("audio"))};
    StudioFixture studio_;
};

TEST_F(AiAudioPanelTest, SignedOutAsksToSignIn) {
    signIn_.setSignedIn(false);
    AiAudioPanel panel(studio_.studio(), audio_, nullptr, {});
    panel.resize(320, 700);
    panel.show();
    ASSERT_NE(aiAudioWidgetWithText<QLabel>(panel, QStringLiteral("Log in to create AI music")), nullptr);
    QPushButton* login = aiAudioWidgetWithText<QPushButton>(panel, QStringLiteral("Log in or sign up"));
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_EQ(studio_.studio().rightPanelId(), std::optional<std::string>("account"));
}

TEST_F(AiAudioPanelTest, AChipStreamsAReplyAndTheBriefPicksTheModel) {
    AiAudioPanel panel(studio_.studio(), audio_, nullptr, {});
    panel.resize(320, 700);
    panel.show();
    QPushButton* chip = aiAudioWidgetWithText<QPushButton>(panel, QStringLiteral("Product launch"));
    ASSERT_NE(chip, nullptr);
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel.state().messages.size() == 2 && panel.state().briefResult; }));
    EXPECT_EQ(panel.state().messages[0].content, "I need music for a product launch video.");
    EXPECT_EQ(panel.state().messages[1].content, "Upbeat synths?");
    auto* generate = panel.findChild<AiGradientButton*>(QStringLiteral("aiAudioGenerate"));
    ASSERT_NE(generate, nullptr);
    EXPECT_EQ(generate->text(), QStringLiteral("Generate · 8 credits"));
    EXPECT_EQ(panel.input()->placeholderText(), QStringLiteral("Add a detail to tweak it…"));
    drainEvents();
    panel.grab().save(testOutputFolder(QStringLiteral("ai_audio_panel")) + QStringLiteral("/create.png"));

    // Chosen by hand, the model stays after the next brief.
    QTest::mouseClick(aiAudioWidgetWithText<QPushButton>(panel, QStringLiteral("Clip · 30s")), Qt::LeftButton);
    EXPECT_EQ(panel.findChild<AiGradientButton*>(QStringLiteral("aiAudioGenerate"))->text(),
              QStringLiteral("Generate · 4 credits"));

    // A refused prompt becomes the assistant's line.
    QTest::mouseClick(panel.findChild<AiGradientButton*>(QStringLiteral("aiAudioGenerate")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel.state().messages.size() == 3 && !audio_.isGenerating(); }));
    EXPECT_EQ(panel.state().messages[2].content, "That prompt names an artist.");

    // Blanks send nothing.
    QTest::keyClicks(panel.input(), QStringLiteral("   "));
    QTest::keyClick(panel.input(), Qt::Key_Return);
    EXPECT_EQ(panel.state().messages.size(), 3u);
}

TEST_F(AiAudioPanelTest, TheLibraryCountsSharesAndCopiesLinks) {
    AiAudioPanel panel(studio_.studio(), audio_, nullptr, {});
    panel.resize(320, 700);
    panel.show();
    ASSERT_TRUE(waitUntil([&] { return audio_.creditBalance() == 30; }));  // the first refresh
    drainEvents();  // the rebuilt body laid out
    QTest::mouseClick(aiAudioWidgetWithText<QAbstractButton>(panel, QStringLiteral("Library")), Qt::LeftButton);
    drainEvents();  // widgets added to a shown panel are shown from the event loop
    ASSERT_NE(aiAudioWidgetWithText<QLabel>(panel, QStringLiteral("No tracks yet")), nullptr);
    {
        std::lock_guard lock(mutex_);
        listBody_ = R"({"media":[{"id":"a","title":"Sea","model":"custom-model","durationMs":75500}]})";
    }
    audio_.refresh();
    ASSERT_TRUE(waitUntil([&] { return audio_.media().size() == 1; }));
    drainEvents();
    ASSERT_NE(aiAudioWidgetWithText<QAbstractButton>(panel, QStringLiteral("Library · 1")), nullptr);
    EXPECT_NE(aiAudioWidgetWithText<QLabel>(panel, QStringLiteral("custom-model · Instrumental · 1:15")), nullptr);
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("aiShareLink")), nullptr);

    QTest::mouseClick(aiAudioWidgetWithText<QPushButton>(panel, QStringLiteral("Share")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return aiAudioWidgetWithText<QPushButton>(panel, QStringLiteral("Shared")); }));
    drainEvents();
    QLabel* link = panel.findChild<QLabel*>(QStringLiteral("aiShareLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), server_.baseUrl() + QStringLiteral("/s/abc"));  // plain http keeps its scheme
    QTest::mouseClick(aiAudioWidgetWithText<QPushButton>(panel, QStringLiteral("Copy")), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), server_.baseUrl() + QStringLiteral("/s/abc"));
}

TEST(AiAudioDragPayload, RoundTripsAndRefusesWhatIsNotATrack) {
    AiAudioDragPayload payload;
    payload.media.id = "a-1";
    payload.media.title = "Sea";
    payload.media.durationMs = 1200;
    const auto back = AiAudioDragPayload::decode(payload.encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->media, payload.media);
    for (const QByteArray& bad : {QByteArray(), QByteArray("nope"), QByteArray(R"({"id":"../x"})"),
                                  QByteArray(R"({"id":"a","title":5})"),
                                  QByteArray(R"({"id":"a","t":")") + QByteArray(70 * 1024, 'x') + "\"}"}) {
        EXPECT_FALSE(AiAudioDragPayload::decode(bad).has_value()) << bad.left(40).toStdString();
    }
}

TEST(AiMusicText, ClockAndModelTable) {
    EXPECT_EQ(formatClock(75'500), QStringLiteral("1:15"));
    EXPECT_EQ(formatClock(3'725'000), QStringLiteral("62:05"));
    EXPECT_EQ(aiMusicModelCredits("other"), 1);
    EXPECT_EQ(aiMusicTrackLabel("lyria-3-pro-preview"), QStringLiteral("Full song"));
}

}  // namespace
