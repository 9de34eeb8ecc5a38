/*
 * Runs the AI audio panel against an HTTP server inside the test process and checks its widgets,
 * its state, the requests it sent and the usage events it recorded. The fixture answers the
 * service's paths from a few fields and puts the real HTTP layer and audio state on top of that
 * server. A typical test shows the panel, polls until a reply has changed the state, drains the
 * event loop so that rebuilt widgets are in place, then finds widgets by text or object name and
 * clicks them. Fields shared with the server's handler are changed under the mutex.
 */
#include "ai/view/ai_audio_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QPixmap>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <mutex>

#include "ai/model/ai_audio_drag_payload.h"
#include "ai/model/ai_audio_state.h"
#include "audio/model/mpv_audio_clip_player.h"
#include "main/model/http_client_factory.h"
#include "main/model/web_service_ai_audio_http.h"
#include "shell/view/snackbar_host.h"
#include "state/model/studio_state.h"
#include "support/contrast.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/golden_image.h"
#include "support/scripted_ai_text_service.h"
#include "support/server_hold.h"
#include "support/studio_state_fixture.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/ai_gradient_button.h"
#include "theme/view/busy_spinner.h"
#include "theme/view/elided_text_label.h"

using namespace orvelle;
using namespace orvelle::testing;
using namespace std::chrono_literals;

namespace {

// A future that is already finished, so the renewal step handed to the service ends at once and
// needs no sign-in server.
QFuture<void> finishedAiAudioPanelRenewal() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

template <typename Widget>
Widget* aiAudioWidgetWithText(QWidget& root, const QString& text) {
    for (Widget* widget : root.findChildren<Widget*>()) {
        // The text must match exactly, and widgets hidden inside the root are passed over. The
        // result is null when nothing matches yet, so callers either assert on it or poll, and a
        // pointer found before a rebuild should not be kept.
        if (widget->text() == text && widget->isVisibleTo(&root)) {
            return widget;
        }
    }
    return nullptr;
}

// Keeps the order and the repeats, so comparing the list checks the sequence of events and also
// that no extra one was sent.
std::vector<std::string> aiAudioEventNames(const std::vector<RecordedEvent>& events) {
    std::vector<std::string> names;
    for (const RecordedEvent& event : events) {
        names.push_back(event.name);
    }
    return names;
}

// Answers the panel's dialog that opens next (it runs its own loop) with the button of `label`.
void answerNextAiAudioDialog(const QString& label) {
    // The zero timer fires once an event loop runs, and the dialog's own loop will do. It
    // therefore has to be queued before the call that opens the dialog, because that call does not
    // return until the dialog is answered.
    QTimer::singleShot(0, [label] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(window);
            if (!dialog || !dialog->isVisible()) {
                continue;
            }
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->text() == label) {
                    button->click();
                    // Returning here ends the chain; otherwise the function would queue itself
                    // again and answer a later dialog too.
                    return;
                }
            }
        }
        answerNextAiAudioDialog(label);  // not shown yet
    });
}

// Members are built in the order they are declared and destroyed in reverse. The server, the HTTP
// client, the sign-in and the folder come before audio_, which is made from them and so goes
// first.
class AiAudioPanelTest : public ::testing::Test {
protected:
    AiAudioPanelTest() {
        // Paths are tried from top to bottom. PATCH is matched by its method because such a path
        // carries a track's id, and the closing 204 answers what is left, deletions among it.
        server_.setHandler([this](const TestHttpServer::Request& request) -> TestHttpServer::Reply {
            std::lock_guard lock(mutex_);
            if (request.path == "/api/ai/media" && request.method == "GET") {
                return {200, listBody_};
            }
            if (request.path.ends_with("/download")) {
                // The address points back at this server, so one download takes two requests: this
                // one for the address, then /files/track.mp3 for the bytes.
                return {200, R"({"url":")" + server_.baseUrl().toStdString() + R"(/files/track.mp3"})"};
            }
            if (request.path == "/files/track.mp3") {
                return {200, trackBytes_, "audio/mpeg"};
            }
            if (request.path == "/api/ai/credits") {
                return {200, R"({"balance":30})"};
            }
            if (request.path == "/api/ai/brief/stream") {
                // The status and the plain text body are what the panel has to turn into its error
                // message.
                if (streamFails_) {
                    return {503, "busy", "text/plain"};
                }
                // Two pieces that join to "Upbeat synths?", then the closing event. Sent in
                // chunks, as a stream would be.
                TestHttpServer::Reply reply{200, "data: {\"type\":\"delta\",\"text\":\"Upbeat \"}\n"
                                                 "data: {\"type\":\"delta\",\"text\":\"synths?\"}\n"
                                                 "data: {\"type\":\"done\"}\n",
                                            "text/event-stream"};
                reply.chunked = true;
                return reply;
            }
            if (request.path == "/api/ai/brief") {
                // This second request follows the streamed reply. The model it names becomes the
                // chosen one and sets the price on the generate button.
                return {200, R"({"result":{"title":"Launch","model":"lyria-3-pro-preview","brief":{"mood":"Bright"}}})"};
            }
            if (request.path == "/api/ai/generate") {
                return generateReply_;
            }
            if (request.method == "PATCH") {
                // The reply is the same whatever was asked, so a test of a rename has to look at
                // the request's body instead.
                return {200, R"({"media":{"id":"a","title":"Sea","isPublic":true,"shareSlug":"abc"}})"};
            }
            return {204, ""};
        });
    }

    AiAudioService::Access access() {
        // The server is asked for its address when the service needs it, not when this object is
        // made.
        return {[this] { return server_.baseUrl(); }, [] { return QStringLiteral("t"); },
                [] { return finishedAiAudioPanelRenewal(); }};
    }

    // The panel as the studio makes it, with the usage-event sink and a silent preview player.
    std::unique_ptr<AiAudioPanel> makePanel(SnackbarHost* snackbar = nullptr) {
        // The snackbar may be null, which is what the function then hands out. With mpv's "null"
        // audio output a preview still advances in time but needs no sound device.
        auto panel = std::make_unique<AiAudioPanel>(
            studio_.studio(), audio_, nullptr, [snackbar] { return snackbar; },
            AiAudioPanelContext{&studio_.analytics(), {{"ao", "null"}}});
        panel->resize(320, 700);
        panel->show();
        return panel;
    }

    void listOneTrack(const char* body = R"({"media":[{"id":"a","title":"Sea","durationMs":1000}]})") {
        {
            // The lock covers the assignment alone. The refresh below makes the handler take the
            // same mutex, so holding it during the wait would block the very reply being waited
            // for.
            std::lock_guard lock(mutex_);
            listBody_ = body;
        }
        audio_.refresh();
        // The body has to list exactly one track, or this wait runs out.
        ASSERT_TRUE(waitUntil([&] { return audio_.media().size() == 1; }));
        drainEvents();
    }

    void openLibrary(AiAudioPanel& panel) {
        // The tabs of the last rebuild shown (a reload that lands meanwhile builds them anew).
        QAbstractButton* tab = nullptr;
        // A failed ASSERT leaves this helper but not the test that called it; a test that must
        // stop there wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitUntil([&] {
            drainEvents();
            // The label carries the number of tracks, so this helper works with a library of
            // exactly one.
            return (tab = aiAudioWidgetWithText<QAbstractButton>(panel, QStringLiteral("Library · 1"))) != nullptr;
        }));
        QTest::mouseClick(tab, Qt::LeftButton);
        drainEvents();  // widgets added to a shown panel are shown from the event loop
    }

    std::size_t requestsTo(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) {
            // The path must match in full and the method is ignored; the comparison adds 1 or 0.
            count += request.path == path;
        }
        return count;
    }

    // Guards the four reply fields below, which the tests write and the server's handler reads.
    std::mutex mutex_;
    std::string listBody_ = R"({"media":[]})";
    std::string trackBytes_;
    bool streamFails_ = false;
    // Generation is refused unless a test replaces this reply; the error text is what the chat
    // then shows.
    TestHttpServer::Reply generateReply_{400, R"({"error":"That prompt names an artist.","code":"content_rejected"})"};
    TestHttpServer server_;
    TempFolder folder_;
    HttpClientFactory clients_{sourceFile(QStringLiteral("assets/certs/isrg_root_x1.pem"))};
    // Both limits are 2 seconds. The test that holds replies open makes its own client with the
    // default limits.
    WebServiceAiAudioHttp http_{clients_, AiAudioHttpTimeouts{2s, 2s}};
    TestSignIn signIn_{true};
    AiAudioState audio_{signIn_, http_, access(), folder_.file(QStringLiteral("audio"))};
    StudioFixture studio_;
};

TEST_F(AiAudioPanelTest, SignedOutAsksToSignIn) {
    // Signed out before the panel is built, so its first body is already the log-in view.
    signIn_.setSignedIn(false);
    AiAudioPanel panel(studio_.studio(), audio_, nullptr, {});
    panel.resize(320, 700);
    panel.show();
    ASSERT_NE(aiAudioWidgetWithText<QLabel>(panel, QStringLiteral("Log in to create AI music")), nullptr);
    QPushButton* login = aiAudioWidgetWithText<QPushButton>(panel, QStringLiteral("Log in or sign up"));
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login, Qt::LeftButton);
    // The log-in button does not sign in by itself; it opens the studio's account panel on the
    // right.
    EXPECT_EQ(studio_.studio().rightPanelId(), std::optional<std::string>("account"));
}

// One conversation from start to end: a starter chip, the streamed reply, the brief, a model
// chosen by hand, a refused generation and a blank message. The number of messages goes 2, 3 and
// stays 3.
TEST_F(AiAudioPanelTest, AChipStreamsAReplyAndTheBriefPicksTheModel) {
    AiAudioPanel panel(studio_.studio(), audio_, nullptr, {});
    panel.resize(320, 700);
    panel.show();
    // The first refresh rebuilds the body: clicks go to the widgets that stay.
    ASSERT_TRUE(waitUntil([&] { return audio_.creditBalance() == 30; }));
    drainEvents();
    QPushButton* chip = aiAudioWidgetWithText<QPushButton>(panel, QStringLiteral("Product launch"));
    ASSERT_NE(chip, nullptr);
    QTest::mouseClick(chip, Qt::LeftButton);
    // The brief is fetched by a request of its own after the stream, so two messages alone do not
    // mean it has arrived.
    ASSERT_TRUE(waitUntil([&] { return panel.state().messages.size() == 2 && panel.state().briefResult; }));
    EXPECT_EQ(panel.state().messages[0].content, "I need music for a product launch video.");
    EXPECT_EQ(panel.state().messages[1].content, "Upbeat synths?");
    auto* generate = panel.findChild<AiGradientButton*>(QStringLiteral("aiAudioGenerate"));
    ASSERT_NE(generate, nullptr);
    // The price follows the model named by the brief: 8 credits here, and 4 once the clip model is
    // clicked below.
    EXPECT_EQ(generate->text(), QStringLiteral("Generate · 8 credits"));
    EXPECT_EQ(panel.input()->placeholderText(), QStringLiteral("Add a detail to tweak it…"));
    drainEvents();
    panel.grab().save(testOutputFolder(QStringLiteral("ai_audio_panel")) + QStringLiteral("/create.png"));
    // Loose: the bubbles, chips, model switch and button where they belong, not every glyph edge.
    EXPECT_TRUE(matchesGolden(panel.grab().toImage(), QStringLiteral("ai_audio_create_view"), 24, 0.02));

    // Chosen by hand, the model stays after the next brief.
    QPushButton* clip = nullptr;
    // Looked up again at each try, since a rebuild may replace the button between two of them.
    ASSERT_TRUE(waitUntil([&] {
        clip = aiAudioWidgetWithText<QPushButton>(panel, QStringLiteral("Clip · 30s"));
        return clip != nullptr;
    }));
    QTest::mouseClick(clip, Qt::LeftButton);
    // Found anew instead of reusing the earlier pointer, because choosing a model may have rebuilt
    // the body.
    EXPECT_EQ(panel.findChild<AiGradientButton*>(QStringLiteral("aiAudioGenerate"))->text(),
              QStringLiteral("Generate · 4 credits"));

    // A refused prompt becomes the assistant's line.
    QTest::mouseClick(panel.findChild<AiGradientButton*>(QStringLiteral("aiAudioGenerate")), Qt::LeftButton);
    // Two messages were there before; the refusal adds the third. Waiting for the generation to
    // end as well makes sure its outcome has been handled.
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
    // With no tracks the tab reads just "Library"; the count joins the label once there is one.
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
    // 75500 ms is 75 whole seconds, shown as 1:15 with the half second dropped. A model without a
    // name of its own is shown by its id, and a track that reports no vocals reads "Instrumental".
    EXPECT_NE(aiAudioWidgetWithText<QLabel>(panel, QStringLiteral("custom-model · Instrumental · 1:15")), nullptr);
    // The link's row must be absent until the track is shared, so finding it later is due to the
    // click.
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("aiShareLink")), nullptr);

    QTest::mouseClick(aiAudioWidgetWithText<QPushButton>(panel, QStringLiteral("Share")), Qt::LeftButton);
    // The button changes when the PATCH reply arrives, which marks the track public and brings the
    // slug "abc" used in the link.
    ASSERT_TRUE(waitUntil([&] { return aiAudioWidgetWithText<QPushButton>(panel, QStringLiteral("Shared")); }));
    drainEvents();
    auto* link = panel.findChild<ElidedTextLabel*>(QStringLiteral("aiShareLink"));
    ASSERT_NE(link, nullptr);
    // The full text is compared because the label may shorten what it draws to fit a panel 320
    // pixels wide.
    EXPECT_EQ(link->fullText(), server_.baseUrl() + QStringLiteral("/s/abc"));  // plain http keeps its scheme
    QTest::mouseClick(aiAudioWidgetWithText<QPushButton>(panel, QStringLiteral("Copy")), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), server_.baseUrl() + QStringLiteral("/s/abc"));
}

TEST_F(AiAudioPanelTest, APreviewPlaysTheDownloadedTrackPausesAndEndsOnItsPlayIcon) {
    TempFolder clips;
    // A real one-second tone, generated by ffmpeg, so the player has something it can decode and
    // reach the end of.
    const std::string mp3 =
        makeFfmpegClip(clips, "sine.mp3", {"-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "libmp3lame", "-q:a", "9"});
    QFile file(QString::fromStdString(mp3));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    {
        std::lock_guard lock(mutex_);
        // In place before the panel exists, so the first download already gets the whole track.
        trackBytes_ = file.readAll().toStdString();
    }
    auto panel = makePanel();
    listOneTrack();
    openLibrary(*panel);
    // These look the widgets up at each use, since the panel may rebuild the row between two
    // steps.
    const auto row = [&] { return panel->findChild<QWidget*>(QStringLiteral("aiPreviewRow")); };
    const auto timeText = [&] { return row()->findChild<QLabel*>(QStringLiteral("aiPreviewTime"))->text(); };
    const auto slider = [&] { return row()->findChild<QSlider*>(QStringLiteral("aiPreviewSlider")); };
    ASSERT_NE(row(), nullptr);
    EXPECT_EQ(timeText(), QStringLiteral("0:01"));  // the track's own length before it plays
    EXPECT_FALSE(slider()->isVisible());

    QTest::mouseClick(row()->findChild<QToolButton*>(QStringLiteral("aiPreviewPlay")), Qt::LeftButton);
    // The track counts as playing after its download, so the copy, named by the track's id, must
    // already be in the library folder.
    ASSERT_TRUE(waitUntil([&] { return panel->state().playingMediaId == std::optional<std::string>("a"); }));
    EXPECT_TRUE(QFile::exists(audio_.libraryFolder() + QStringLiteral("/a.mp3")));
    // The length now comes from the player. The bound lies below 1000 because an encoded second
    // need not measure exactly 1000 ms.
    ASSERT_TRUE(waitUntil([&] { return panel->state().previewDurationMs > 900; }));
    EXPECT_TRUE(slider()->isVisible());
    EXPECT_TRUE(timeText().endsWith(QStringLiteral(" / 0:01"))) << timeText().toStdString();
    // A seek is kept to the whole millisecond and shown at once.
    panel->seek(250.4);
    // 250.4 becomes 250, and the state holds it without waiting for the player to report back.
    EXPECT_EQ(panel->state().previewPositionMs, 250);

    // Pressed again, it pauses, and the row goes back to the track's own length.
    QTest::mouseClick(row()->findChild<QToolButton*>(QStringLiteral("aiPreviewPlay")), Qt::LeftButton);
    // No wait here: the click itself must clear the playing track.
    EXPECT_FALSE(panel->state().playingMediaId.has_value());
    EXPECT_TRUE(panel->previewPlayer()->paused());
    EXPECT_EQ(timeText(), QStringLiteral("0:01"));

    // Played again from its start (the copy is used as it is), it ends by itself.
    QTest::mouseClick(row()->findChild<QToolButton*>(QStringLiteral("aiPreviewPlay")), Qt::LeftButton);
    // The start has to be seen first. After the pause the value is already empty, so waiting for
    // the end alone would pass at once without anything having played.
    ASSERT_TRUE(waitUntil([&] { return panel->state().playingMediaId.has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return !panel->state().playingMediaId.has_value(); }));
    EXPECT_EQ(panel->state().previewPositionMs, 0);
    EXPECT_EQ(timeText(), QStringLiteral("0:01"));
    // Two plays but one request for the file: the second play used the copy on disk.
    EXPECT_EQ(requestsTo("/files/track.mp3"), 1u);
}

TEST_F(AiAudioPanelTest, APausePausesWhereItStandsInEveryOpeningOfThePaneAndPlayStartsOver) {
    TempFolder clips;
    // Twenty seconds is long enough that the tone does not end by itself while the pauses are
    // being checked.
    const std::string mp3 =
        makeFfmpegClip(clips, "long.mp3", {"-f", "lavfi", "-i", "sine=f=330:d=20", "-c:a", "libmp3lame", "-q:a", "9"});
    QFile file(QString::fromStdString(mp3));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    {
        std::lock_guard lock(mutex_);
        trackBytes_ = file.readAll().toStdString();
    }
    // Listed before a panel exists; the audio state belongs to the fixture and carries the track
    // over to both openings.
    listOneTrack(R"({"media":[{"id":"a","title":"Sea","durationMs":20000}]})");
    // The pane is built afresh at each opening, with a player of its own.
    for (const char* opening : {"first opening", "opened again"}) {
        SCOPED_TRACE(opening);
        // The panel is destroyed at the end of each pass, its player with it. The audio state and
        // the downloaded copy stay, which is why one file request serves both passes.
        auto panel = makePanel();
        openLibrary(*panel);
        const auto play = [&] { return panel->findChild<QToolButton*>(QStringLiteral("aiPreviewPlay")); };
        QTest::mouseClick(play(), Qt::LeftButton);
        // Lets the preview get well past its start, so that going on and starting over can be told
        // apart below.
        ASSERT_TRUE(waitUntil([&] { return panel->state().previewPositionMs > 400; }));

        QTest::mouseClick(play(), Qt::LeftButton);
        EXPECT_FALSE(panel->state().playingMediaId.has_value());
        ASSERT_TRUE(waitUntil([&] { return panel->previewPlayer()->paused(); }));
        // A player without a position counts as 0, which fails the next check instead of going
        // unnoticed.
        const double kept = panel->previewPlayer()->positionMs().value_or(0);
        EXPECT_GT(kept, 400);

        // Still paused a while later: one click never toggles twice.
        drainEvents();
        EXPECT_TRUE(panel->previewPlayer()->paused());
        EXPECT_FALSE(panel->state().playingMediaId.has_value());

        // Play opens the track again from its start.
        QTest::mouseClick(play(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return panel->state().playingMediaId == std::optional<std::string>("a"); }));
        EXPECT_FALSE(panel->previewPlayer()->paused());
        // A preview that went on from the pause would stand at or beyond the kept position; a
        // lower one shows that it began again.
        EXPECT_LT(panel->state().previewPositionMs, kept) << "played again, the preview went on instead of starting over";
    }
    EXPECT_EQ(requestsTo("/files/track.mp3"), 1u);
}

// Whether a colour is near another, channel by channel.
bool aiAudioNear(const QColor& pixel, QRgb expected, int slack = 40) {
    // Each channel may differ by less than the slack; with 40, a channel of 100 accepts 61 to 139.
    // Alpha is not compared.
    const QColor want = QColor::fromRgba(expected);
    return std::abs(pixel.red() - want.red()) < slack && std::abs(pixel.green() - want.green()) < slack &&
           std::abs(pixel.blue() - want.blue()) < slack;
}

// How many pixels of `area` in `shot` are near `colour`.
int aiAudioPixelsNear(const QImage& shot, const QRect& area, QRgb colour) {
    int count = 0;
    // QRect's bottom and right are the last row and column inside it, hence the inclusive bounds.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += aiAudioNear(shot.pixelColor(x, y), colour);
        }
    }
    return count;
}

// Checks the look by reading pixels from grabbed pictures, so a style that is set but not drawn
// fails as well. Pictures that help to judge a failure are saved to the test's output folder.
TEST_F(AiAudioPanelTest, TheChatAndTheLibraryCardWearTheStudioLook) {
    // The pane's own first reload lists the same track as the one asked for below.
    const char* shared = R"({"media":[{"id":"a","title":"Sea","durationMs":1000,"isPublic":true,"shareSlug":"abc"}]})";
    {
        std::lock_guard lock(mutex_);
        listBody_ = shared;
    }
    auto panel = makePanel();
    drainEvents();
    // The welcome line is the assistant's: its round avatar stands beside it.
    EXPECT_EQ(panel->findChildren<QWidget*>(QStringLiteral("aiAssistantAvatar")).size(), 1);
    auto* chat = panel->findChild<QScrollArea*>(QStringLiteral("aiAudioChat"));
    ASSERT_NE(chat, nullptr);
    EXPECT_LE(chat->verticalScrollBar()->sizeHint().width(), 8) << "the platform's wide light bar";
    EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("aiAudioTabsDivider")), nullptr);

    // Round buttons: the fill reaches the middle of the top edge but not the corner.
    const auto roundIn = [&](QWidget* button, QRgb fill) {
        // A grab is measured in device pixels and widgets in logical ones. If a 320 wide panel
        // gives a picture 640 wide, the scale is 2 and widget position 10 is read at pixel 20.
        const QImage shot = panel->grab().toImage();
        const QRect at(button->mapTo(panel.get(), QPoint(0, 0)), button->size());
        const double scale = shot.width() / double(panel->width());
        const auto pixel = [&](int x, int y) { return shot.pixelColor(int(x * scale), int(y * scale)); };
        // On a round button the point 2 below the middle of the top edge is already fill, while
        // the point 1 inside the corner still shows what lies behind. A square button would have
        // the fill at both.
        return aiAudioNear(pixel(at.center().x(), at.top() + 2), fill, 12) &&
               !aiAudioNear(pixel(at.left() + 1, at.top() + 1), fill, 12);
    };
    EXPECT_TRUE(roundIn(panel->findChild<QPushButton*>(QStringLiteral("aiAudioSend")), theme::kAccent))
        << "the send button is no accent disc while the field waits for the brief";

    // The same track as the panel's own reload brings, so it does not matter which of the two
    // replies lands last.
    listOneTrack(shared);
    openLibrary(*panel);
    EXPECT_TRUE(roundIn(panel->findChild<QToolButton*>(QStringLiteral("aiPreviewPlay")), theme::kDivider))
        << "the play button is no disc";
    for (const char* name : {"aiTrackDragHandle", "aiShareLinkIcon"}) {
        EXPECT_NE(panel->findChild<QLabel*>(QString::fromLatin1(name)), nullptr) << name;
    }
    for (const char* name : {"aiTrackShare", "aiShareCopy"}) {
        auto* button = panel->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_FALSE(button->icon().isNull()) << name;
    }

    // The "more" button shows its icon alone, without a drop-down arrow in its corner.
    auto* more = panel->findChild<QToolButton*>(QStringLiteral("aiTrackMore"));
    ASSERT_NE(more, nullptr);
    const QImage button = more->grab().toImage();
    button.save(testOutputFolder(QStringLiteral("ai_audio_panel")) + QStringLiteral("/more_button.png"));
    // The last quarter in both directions: in a 28 by 28 picture it starts at 21 and is 7 wide and
    // high.
    const QRect corner(button.width() * 3 / 4, button.height() * 3 / 4, button.width() / 4, button.height() / 4);
    int lit = 0;
    for (int y = corner.top(); y <= corner.bottom(); ++y) {
        for (int x = corner.left(); x <= corner.right(); ++x) {
            // Counts pixels clearly lighter than the dark background. None is allowed, so even a
            // small arrow would show up.
            lit += button.pixelColor(x, y).lightness() > 110;
        }
    }
    EXPECT_EQ(lit, 0) << "a drop-down arrow beside the more icon";

    // Its menu draws "Delete" in red and "Rename" in the plain text colour.
    QMenu* menu = more->menu();
    ASSERT_NE(menu, nullptr);
    // Unlike exec(), popup() returns at once, so the test can go on and grab the open menu.
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    const QImage shot = menu->grab().toImage();
    shot.save(testOutputFolder(QStringLiteral("ai_audio_panel")) + QStringLiteral("/track_menu.png"));
    const double scale = shot.width() / double(menu->width());
    for (QAction* action : menu->actions()) {
        const QRect row = menu->actionGeometry(action);
        const QRect inShot(int(row.x() * scale), int(row.y() * scale), int(row.width() * scale), int(row.height() * scale));
        // Red ink: the menu's text is thin, so few of its pixels reach the full error red.
        int redInk = 0;
        for (int y = inShot.top(); y <= inShot.bottom(); ++y) {
            for (int x = inShot.left(); x <= inShot.right(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                // Red has to be strong and more than twice both other channels: (200, 60, 60)
                // counts, while a light grey (200, 200, 200) does not.
                redInk += pixel.red() > 120 && pixel.red() > 2 * pixel.green() && pixel.red() > 2 * pixel.blue();
            }
        }
        const bool red = redInk > 10;
        // The action is told apart by its data, not by its text, and the check runs both ways:
        // "delete" must be red and the others must not.
        EXPECT_EQ(red, action->data().toString() == QStringLiteral("delete")) << action->text().toStdString();
    }
    // Under the pointer "Delete" stands on the highlight in words that read on it.
    for (QAction* action : menu->actions()) {
        if (action->data().toString() != QStringLiteral("delete")) continue;
        // Highlights the row without moving a pointer, so the result does not depend on where the
        // mouse happens to be.
        menu->setActiveAction(action);
        drainEvents();
        const QImage highlighted = menu->grab().toImage();
        const QRect row = menu->actionGeometry(action);
        const QRect inShot(int(row.x() * scale), int(row.y() * scale), int(row.width() * scale), int(row.height() * scale));
        highlighted.copy(inShot).save(testOutputFolder(QStringLiteral("ai_audio_panel")) + QStringLiteral("/delete_highlighted.png"));
        // WCAG asks for a contrast of at least 4.5 to 1 for text of normal size.
        EXPECT_GE(inkContrast(highlighted.copy(inShot), 12), 4.5) << "the highlighted Delete cannot be read";
    }
    menu->hide();
}

TEST_F(AiAudioPanelTest, FailuresShowInRedAndNoticesInTheStandardLook) {
    QWidget window;
    window.resize(800, 700);
    // The snackbar and the panel are both children of the window, which deletes them at the end of
    // the test.
    auto* snackbar = new SnackbarHost(&window);
    window.show();
    auto* panel = new AiAudioPanel(studio_.studio(), audio_, nullptr, [snackbar] { return snackbar; },
                                   AiAudioPanelContext{}, &window);
    panel->show();
    listOneTrack(R"({"media":[{"id":"a","title":"Sea","isPublic":true,"shareSlug":"abc"}]})");

    {
        std::lock_guard lock(mutex_);
        // Switched on after the list has loaded, so just the stream fails and there is still a
        // track to work with.
        streamFails_ = true;
    }
    panel->sendMessage(QStringLiteral("Surf music"));
    ASSERT_TRUE(waitUntil([&] { return !panel->state().isStreaming; }));
    // The number in the message is the status the handler answered with.
    EXPECT_EQ(snackbar->text(), QStringLiteral("Brief stream failed (503)"));
    EXPECT_EQ(snackbar->tone(), SnackbarTone::error);
    EXPECT_EQ(snackbar->palette().color(QPalette::Window), QColor(0xEF, 0x44, 0x44));
    // One message means that the failed reply left no empty or partial assistant line behind.
    EXPECT_EQ(panel->state().messages.size(), 1u);  // the user's message stays

    panel->copyShareLink(audio_.media().front());
    EXPECT_EQ(snackbar->text(), QStringLiteral("Share link copied."));
    // This also sets up the next wait: with the tone back at standard, a later error tone must
    // come from the download.
    EXPECT_EQ(snackbar->tone(), SnackbarTone::standard);

    // A failed preview download is red too.
    panel->togglePreview(audio_.media().front());
    // The track's bytes were not filled in this test, so the request for the file brings an empty
    // body, and that must count as a failed download.
    ASSERT_TRUE(waitUntil([&] { return snackbar->tone() == SnackbarTone::error; }));
    EXPECT_TRUE(snackbar->text().startsWith(QStringLiteral("Download failed"))) << snackbar->text().toStdString();
}

TEST_F(AiAudioPanelTest, UsageEventsFollowWhatThePersonDid) {
    auto panel = makePanel();
    // Showing the panel records the opening by itself. The list is then cleared so that the counts
    // below start from nothing.
    EXPECT_EQ(aiAudioEventNames(studio_.events()), std::vector<std::string>{"ai_audio_panel_opened"});
    studio_.clearEvents();

    QPushButton* chip = aiAudioWidgetWithText<QPushButton>(*panel, QStringLiteral("Travel montage"));
    ASSERT_NE(chip, nullptr);
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->state().briefResult.has_value(); }));
    // Refused: the reason and the model the brief chose.
    QTest::mouseClick(panel->findChild<AiGradientButton*>(QStringLiteral("aiAudioGenerate")), Qt::LeftButton);
    // The third message is the refusal. The generation must have ended too before the reply is
    // replaced and tried again.
    ASSERT_TRUE(waitUntil([&] { return panel->state().messages.size() == 3 && !audio_.isGenerating(); }));
    {
        std::lock_guard lock(mutex_);
        // The same brief is generated a second time, now with success, so one conversation yields
        // both the failed and the generated event.
        generateReply_ = {200, R"({"jobId":"j","media":{"id":"new","title":"Montage","hasVocals":false}})"};
    }
    drainEvents();
    QTest::mouseClick(panel->findChild<AiGradientButton*>(QStringLiteral("aiAudioGenerate")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->state().resultMedia.has_value(); }));
    const std::vector<RecordedEvent> events = studio_.events();
    // Two generations but one brief started: the second try does not count as a new brief.
    ASSERT_EQ(aiAudioEventNames(events), (std::vector<std::string>{"ai_brief_started", "ai_music_generation_failed",
                                                                  "ai_music_generated"}));
    // The service's code "content_rejected" is reported as the plain reason "rejected".
    EXPECT_EQ(events[1].properties, (Json{{"reason", "rejected"}, {"model", "lyria-3-pro-preview"}}));
    // The vocals flag comes from the generated track, and the cost is the model's price, the same
    // 8 credits the button shows.
    EXPECT_EQ(events[2].properties,
              (Json{{"model", "lyria-3-pro-preview"}, {"has_vocals", false}, {"credits_cost", 8}}));
    studio_.clearEvents();

    // The library: a share and a delete; a cancelled delete sends nothing.
    openLibrary(*panel);
    QPushButton* share = aiAudioWidgetWithText<QPushButton>(*panel, QStringLiteral("Share"));
    ASSERT_NE(share, nullptr);
    QTest::mouseClick(share, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !studio_.events().empty(); }));
    // Queued before the call, because confirmDelete does not return until its dialog is closed.
    // The first dialog is therefore gone before the second answer is queued, and each answer meets
    // its own dialog.
    answerNextAiAudioDialog(QStringLiteral("Cancel"));
    panel->confirmDelete(audio_.media().front());
    answerNextAiAudioDialog(QStringLiteral("Delete"));
    panel->confirmDelete(audio_.media().front());
    // The list empties before the panel hears back from the deletion and sends its event.
    ASSERT_TRUE(waitUntil([&] { return audio_.media().empty() && studio_.events().size() >= 2; }));
    const std::vector<RecordedEvent> library = studio_.events();
    // Exactly two names: the cancelled deletion left no event between the share and the real one.
    ASSERT_EQ(aiAudioEventNames(library), (std::vector<std::string>{"ai_media_shared", "ai_media_deleted"}));
    EXPECT_EQ(library[0].properties, (Json{{"shared", true}}));
}

// What a track dialog showed when it came up: whether Cancel stands left of the accepting action,
// and whether the dialog was still up after a press of Return.
struct TrackDialogSeen {
    // Still false when the dialog did not come up; checked first, since the other two values mean
    // nothing in that case.
    bool shown = false;
    bool cancelFirst = false;
    bool upAfterReturn = false;
};

// Once the dialog named `name` is up: notes its button order, types `typed` into the field that
// has the focus (when there is one), presses Return there, then (when still up) clicks the button
// labelled `answer`.
void answerTrackDialogAfterReturn(QObject* context, const QString& name, const QString& acceptText,
                                  const QString& answer, TrackDialogSeen& seen, const QString& typed = {}) {
    // The timer belongs to the context and goes away with it at the latest. `seen` is held by
    // reference, so it has to live until the dialog has been answered; the callers' calls block
    // that long.
    auto* poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, name, acceptText, answer, typed, &seen] {
        QDialog* dialog = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<QDialog*>(window);
                candidate && candidate->isVisible() && candidate->objectName() == name) {
                dialog = candidate;
            }
        }
        // Answered once the keyboard is in it: a dialog just shown on a busy machine may not have
        // taken the focus yet, and a Return sent before then goes to the window behind it.
        QWidget* focused = QApplication::focusWidget();
        // When there is text to type, the focus must already be in a text field; otherwise it is
        // enough that it lies somewhere in the dialog.
        if (!dialog || !focused || (focused != dialog && !dialog->isAncestorOf(focused)) ||
            (!typed.isEmpty() && !qobject_cast<QLineEdit*>(focused))) {
            return;
        }
        // Stopped before a key is sent, because the key or the click may run the event loop and
        // another tick would answer twice. deleteLater() keeps the timer, and with it this
        // function's captured values, until the handler has returned.
        poll->deleteLater();
        poll->stop();
        seen.shown = true;
        QPushButton* cancel = aiAudioWidgetWithText<QPushButton>(*dialog, QStringLiteral("Cancel"));
        QPushButton* accept = aiAudioWidgetWithText<QPushButton>(*dialog, acceptText);
        // Both places are taken in the dialog's coordinates, since the two buttons need not share
        // a parent.
        seen.cancelFirst = cancel && accept &&
                           cancel->mapTo(dialog, QPoint(0, 0)).x() < accept->mapTo(dialog, QPoint(0, 0)).x();
        QWidget* focus = focused;
        if (auto* field = qobject_cast<QLineEdit*>(focus); field && !typed.isEmpty()) {
            field->setText(typed);
        }
        QTest::keyClick(focus, Qt::Key_Return);
        seen.upAfterReturn = dialog->isVisible();
        // Return may have closed the dialog already. If it is still up, the click on `answer` is
        // what ends its loop and lets the blocked caller go on.
        if (seen.upAfterReturn) {
            aiAudioWidgetWithText<QPushButton>(*dialog, answer)->click();
        }
    });
    poll->start(5);
}

TEST_F(AiAudioPanelTest, TheTrackDialogsPutCancelFirstAndReturnNeverDeletes) {
    listOneTrack(R"({"media":[{"id":"a","title":"Sea","durationMs":20000}]})");
    auto panel = makePanel();
    openLibrary(*panel);
    const auto deletions = [&] {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) {
            // Counted by method because the path carries the track's id.
            count += request.method == "DELETE";
        }
        return count;
    };

    // Return in the deletion's dialog deletes nothing; only a click on the red Delete does.
    for (const QString& answer : {QStringLiteral("Cancel"), QStringLiteral("Delete")}) {
        SCOPED_TRACE(answer.toStdString());
        TrackDialogSeen seen;
        answerTrackDialogAfterReturn(panel.get(), QStringLiteral("aiDeleteTrackDialog"), QStringLiteral("Delete"),
                                     answer, seen);
        // Blocks until the poll has answered the dialog, so `seen` is filled in when it returns.
        panel->confirmDelete(audio_.media().front());
        ASSERT_TRUE(seen.shown);
        EXPECT_TRUE(seen.cancelFirst) << "Delete stands left of Cancel";
        EXPECT_TRUE(seen.upAfterReturn) << "Return answered the deletion's dialog";
        if (answer == QStringLiteral("Cancel")) {
            // Gives a deletion sent by mistake the chance to reach the server before zero is
            // checked.
            drainEvents();
            EXPECT_EQ(deletions(), 0u);
        } else {
            EXPECT_TRUE(waitUntil([&] { return deletions() == 1; }));
        }
    }

    // Renaming: Cancel first too, and Return in the field saves the trimmed title.
    listOneTrack(R"({"media":[{"id":"a","title":"Sea","durationMs":20000}]})");
    TrackDialogSeen seen;
    answerTrackDialogAfterReturn(panel.get(), QStringLiteral("aiRenameTrackDialog"), QStringLiteral("Save"),
                                 QStringLiteral("Cancel"), seen, QStringLiteral("  Tide  "));
    panel->renameTrack(audio_.media().front());
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.cancelFirst) << "Save stands left of Cancel";
    EXPECT_FALSE(seen.upAfterReturn) << "Return in the title's field did not save it";
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& request : server_.requests()) {
            // The quotes are part of the search: an untrimmed title would be sent as "  Tide  "
            // and would not match.
            if (request.method == "PATCH" && request.body.find("\"Tide\"") != std::string::npos) return true;
        }
        return false;
    })) << "the renamed title never reached the service";
}

TEST_F(AiAudioPanelTest, AReturnToTheApplicationReloadsTheLibrary) {
    auto panel = makePanel();
    // One reload asks for the credits and the list, so a count of the credits requests tells how
    // many reloads there were.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/api/ai/credits") == 1; }));  // the first frame's refresh
    // Becoming active at start is no return.
    panel->onApplicationStateChanged(Qt::ApplicationActive);
    drainEvents();
    // Active without an inactive state before it must leave the count at one.
    EXPECT_EQ(requestsTo("/api/ai/media"), 1u);
    // Going inactive first is what makes the next activation a return, and it brings exactly one
    // more reload.
    panel->onApplicationStateChanged(Qt::ApplicationInactive);
    panel->onApplicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/api/ai/credits") == 2; }));
    EXPECT_EQ(requestsTo("/api/ai/media"), 2u);
}

// The spinner's turn as the panel shows it: visible, its timer running, its angle moving on.
void expectTurning(BusySpinner* spinner, const char* where) {
    SCOPED_TRACE(where);
    // Leaves this helper before a null spinner would be used below.
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isTurning());
    // Neither the speed nor the direction matters; the angle just has to leave this first value
    // within the wait.
    const int first = spinner->angle();
    EXPECT_TRUE(waitUntil([&] { return spinner->angle() != first; })) << "the spinner stands still";
    // Drawn in the accent where it stands.
    const QImage shot = spinner->grab().toImage();
    // A few accent pixels are enough, since the arc is thin and its edges are blended.
    EXPECT_GT(aiAudioPixelsNear(shot, shot.rect(), theme::kAccent), 6) << "no accent arc drawn";
}

TEST_F(AiAudioPanelTest, ASpinnerTurnsWhileAReplyStreamsAndWhileATrackIsComposed) {
    // The service keeps the reply open after its first piece, and the generation before it answers,
    // until the test lets each go; the requests' own limits are the studio's.
    ServerHold replyHold;
    ServerHold generationHold;
    // Replaces the fixture's handler before the panel is made, so even the first refresh is
    // answered here.
    server_.setHandler([&](const TestHttpServer::Request& request) -> TestHttpServer::Reply {
        if (request.path == "/api/ai/brief/stream") {
            // Held after half the body: the short first line is out, the long second one not yet.
            TestHttpServer::Reply reply{200, "data: {\"type\":\"delta\",\"text\":\"Warm \"}\n"
                                             "data: {\"type\":\"delta\",\"text\":\"strings at dusk over the harbour, "
                                             "with a slow swell under them?\"}\n",
                                        "text/event-stream"};
            reply.chunked = true;
            reply.midBody = replyHold.wait();
            return reply;
        }
        if (request.path == "/api/ai/brief") {
            return {200, R"({"result":{"title":"Dusk","model":"lyria-3-clip-preview","brief":{}}})"};
        }
        if (request.path == "/api/ai/generate") {
            TestHttpServer::Reply reply{200, R"({"jobId":"j","media":{"id":"d","title":"Dusk"}})"};
            // Holds back the whole answer, unlike the stream above, which stops after its first
            // half.
            reply.beforeAnswer = generationHold.wait();
            return reply;
        }
        if (request.path == "/api/ai/credits") {
            return {200, R"({"balance":30})"};
        }
        return {200, R"({"media":[]})"};
    });
    // The fixture's 2 second limits could end a request while the test is still looking at it, so
    // this client takes the default ones, with an audio state and a folder of its own.
    WebServiceAiAudioHttp http{clients_, AiAudioHttpTimeouts{}};
    AiAudioState audio{signIn_, http, access(), folder_.file(QStringLiteral("held"))};
    AiAudioPanel panel(studio_.studio(), audio, nullptr, {});
    panel.resize(320, 700);
    panel.show();
    drainEvents();
    auto* sendSpinner = panel.findChild<BusySpinner*>(QStringLiteral("aiAudioSendSpinner"));
    ASSERT_NE(sendSpinner, nullptr);
    // Checked before anything is sent, so that the later checks show a change and not a spinner
    // that was turning from the start.
    EXPECT_FALSE(sendSpinner->isVisible());
    EXPECT_FALSE(sendSpinner->isTurning()) << "a hidden spinner keeps its timer running";

    panel.sendMessage(QStringLiteral("Music for a sunset timelapse"));
    // The first piece is in and the second is held, so the panel stays in this state while it is
    // examined.
    ASSERT_TRUE(waitUntil([&] { return panel.state().streamingText == "Warm "; }));
    auto* send = panel.findChild<QPushButton*>(QStringLiteral("aiAudioSend"));
    EXPECT_TRUE(send->icon().isNull()) << "the arrow stays beside the spinner";
    EXPECT_TRUE(send->text().isEmpty());
    expectTurning(sendSpinner, "the send button while the reply streams");
    panel.grab().save(testOutputFolder(QStringLiteral("ai_audio_panel")) + QStringLiteral("/streaming.png"));

    replyHold.release();
    // This reply has no closing event, so here the end of the body ends the stream.
    ASSERT_TRUE(waitUntil([&] { return !panel.state().isStreaming && panel.state().canGenerate(); }));
    EXPECT_FALSE(sendSpinner->isVisible());
    EXPECT_FALSE(sendSpinner->isTurning());
    EXPECT_FALSE(send->icon().isNull()) << "no arrow once the reply is in";

    // The brief is a further request, and the generation below needs its result.
    ASSERT_TRUE(waitUntil([&] { return panel.state().briefResult.has_value(); }));
    drainEvents();
    panel.generate();
    BusySpinner* progress = nullptr;
    // The progress view appears when the body is rebuilt, so events are drained and the spinner is
    // looked up afresh at each try.
    ASSERT_TRUE(waitUntil([&] {
        drainEvents();
        progress = panel.findChild<BusySpinner*>(QStringLiteral("aiAudioProgressSpinner"));
        return audio.isGenerating() && progress && progress->isVisible();
    }));
    EXPECT_NE(aiAudioWidgetWithText<QLabel>(panel, QStringLiteral("Composing your track…")), nullptr);
    expectTurning(progress, "the progress view while the track is composed");
    panel.grab().save(testOutputFolder(QStringLiteral("ai_audio_panel")) + QStringLiteral("/composing.png"));

    generationHold.release();
    // The result shows that the reply was handled, after which the progress view has to be gone.
    ASSERT_TRUE(waitUntil([&] { return panel.state().resultMedia.has_value(); }));
    drainEvents();
    // The spinner may be deleted already or just hidden. An empty list passes; one that is left
    // must be hidden and stopped.
    for (BusySpinner* left : panel.findChildren<BusySpinner*>(QStringLiteral("aiAudioProgressSpinner"))) {
        EXPECT_FALSE(left->isVisible());
        EXPECT_FALSE(left->isTurning());
    }
}

// The colour of a chip's fill (inside its left end, clear of the words), of its outline (the
// middle of its top edge) and of its corner, where the panel shows through, as the panel shows it.
struct AiChipLook {
    QColor fill;
    QColor outline;
    QColor corner;
};

AiChipLook aiChipLookOf(QWidget& panel, const QWidget& chip) {
    // The whole panel is grabbed rather than the chip, so that the corner shows what really lies
    // behind it.
    const QImage shot = panel.grab().toImage();
    const double scale = shot.width() / double(panel.width());
    const QPoint at = chip.mapTo(&panel, QPoint(0, 0));
    const auto pixel = [&](int x, int y) { return shot.pixelColor(int((at.x() + x) * scale), int((at.y() + y) * scale)); };
    // For a chip of 100 by 28 the points are (5, 14), (50, 0) and (0, 0), counted from its top
    // left and then scaled to the picture.
    return {pixel(5, chip.height() / 2), pixel(chip.width() / 2, 0), pixel(0, 0)};
}

TEST_F(AiAudioPanelTest, TheStarterChipsWearTheBriefChipsRoundedLook) {
    AiAudioPanel panel(studio_.studio(), audio_, nullptr, {});
    panel.resize(320, 700);
    panel.show();
    drainEvents();
    const QList<QPushButton*> starters = panel.findChildren<QPushButton*>(QStringLiteral("aiStarterChip"));
    ASSERT_EQ(starters.size(), 4);
    for (QPushButton* chip : starters) {
        SCOPED_TRACE(chip->text().toStdString());
        const AiChipLook look = aiChipLookOf(panel, *chip);
        // A slack of 6 lets blended edges pass but not a different colour of the theme.
        EXPECT_TRUE(aiAudioNear(look.fill, theme::kSurface, 6)) << look.fill.name().toStdString();
        EXPECT_TRUE(aiAudioNear(look.outline, theme::kDivider, 6)) << look.outline.name().toStdString();
        // Rounded: the panel's own background (#0B1120) shows at the corner.
        EXPECT_TRUE(aiAudioNear(look.corner, 0xFF0B1120, 3)) << "a square corner " << look.corner.name().toStdString();
        EXPECT_LE(chip->height(), 30) << "a chip, not a button";
    }
    panel.grab().save(testOutputFolder(QStringLiteral("ai_audio_panel")) + QStringLiteral("/starters.png"));

    // The brief's plain chip, once a reply came, looks the same.
    QTest::mouseClick(starters.front(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel.state().briefResult.has_value(); }));
    drainEvents();
    QLabel* plain = nullptr;
    for (QLabel* chip : panel.findChildren<QLabel*>(QStringLiteral("aiBriefChip"))) {
        // The brief in the fixture's reply mentions no vocals, so one of its chips reads
        // "Instrumental"; that is the one without special colours.
        if (chip->text() == QStringLiteral("Instrumental")) plain = chip;
    }
    ASSERT_NE(plain, nullptr);
    // Read from the chip's own picture: the chat scrolls to its newest message, and the panel's
    // picture may show the chip's top edge under the chat's border.
    const QImage own = plain->grab().toImage();
    // The scale comes from the chip's own width this time, since the picture is the chip alone.
    const double scale = own.width() / double(plain->width());
    const QColor fill = own.pixelColor(int(5 * scale), int(plain->height() / 2 * scale));
    const QColor outline = own.pixelColor(int(plain->width() / 2 * scale), 0);
    EXPECT_TRUE(aiAudioNear(fill, theme::kSurface, 6)) << fill.name().toStdString();
    EXPECT_TRUE(aiAudioNear(outline, theme::kDivider, 6)) << outline.name().toStdString();
}

TEST(AiAudioDragPayload, RoundTripsAndRefusesWhatIsNotATrack) {
    AiAudioDragPayload payload;
    payload.media.id = "a-1";
    payload.media.title = "Sea";
    payload.media.durationMs = 1200;
    // Goes through the bytes and back, so a field dropped on either side shows up in the
    // comparison of the whole track.
    const auto back = AiAudioDragPayload::decode(payload.encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->media, payload.media);
    // In turn: nothing, no JSON, an id with a path in it, a title of the wrong type, and 70 KiB of
    // data. The id matters because it names the file in the library folder, and "../x" would lead
    // out of that folder.
    for (const QByteArray& bad : {QByteArray(), QByteArray("nope"), QByteArray(R"({"id":"../x"})"),
                                  QByteArray(R"({"id":"a","title":5})"),
                                  QByteArray(R"({"id":"a","t":")") + QByteArray(70 * 1024, 'x') + "\"}"}) {
        // Cut to 40 bytes so that the large input does not flood the failure message.
        EXPECT_FALSE(AiAudioDragPayload::decode(bad).has_value()) << bad.left(40).toStdString();
    }
}

TEST(AiMusicText, ClockAndModelTable) {
    // Whole seconds are split into minutes and seconds: 75 is 1:15, and 3725 is 62 times 60 plus
    // 5, shown as 62:05 because there is no hours part. The seconds have two digits.
    EXPECT_EQ(formatClock(75'500), QStringLiteral("1:15"));
    EXPECT_EQ(formatClock(3'725'000), QStringLiteral("62:05"));
    // A model missing from the table costs 1 credit rather than nothing.
    EXPECT_EQ(aiMusicModelCredits("other"), 1);
    EXPECT_EQ(aiMusicTrackLabel("lyria-3-pro-preview"), QStringLiteral("Full song"));
}

}  // namespace

// The shell keeps the pane between openings: each hiding ends an opening, and the next showing
// starts anew, as a pane built then would: the usage event and a reload, an empty chat on the
// RE Zazeze tab, and nothing of what the last opening still waited for.
TEST_F(AiAudioPanelTest, EachOpeningOfTheKeptPaneStartsAnewAndTheLastOnesRepliesStayAway) {
    ServerHold replyHold;
    // Tells the first reply from the next; the handler changes it while it holds the mutex.
    int streams = 0;
    server_.setHandler([&](const TestHttpServer::Request& request) -> TestHttpServer::Reply {
        std::lock_guard lock(mutex_);
        if (request.path == "/api/ai/brief/stream") {
            // The first reply is held after its first piece, the next one is whole.
            TestHttpServer::Reply reply{200,
                                        ++streams == 1 ? "data: {\"type\":\"delta\",\"text\":\"Warm \"}\n"
                                                         "data: {\"type\":\"delta\",\"text\":\"strings?\"}\n"
                                                         "data: {\"type\":\"done\"}\n"
                                                       : "data: {\"type\":\"delta\",\"text\":\"Calm pads?\"}\n"
                                                         "data: {\"type\":\"done\"}\n",
                                        "text/event-stream"};
            reply.chunked = true;
            if (streams == 1) {
                // Just the first stream is held, so it can be let go after the panel has been
                // hidden and shown again.
                reply.midBody = replyHold.wait();
            }
            return reply;
        }
        if (request.path == "/api/ai/brief") {
            return {200, R"({"result":{"title":"Dusk","model":"lyria-3-clip-preview","brief":{}}})"};
        }
        if (request.path == "/api/ai/credits") {
            return {200, R"({"balance":30})"};
        }
        if (request.path == "/api/ai/media" && request.method == "GET") {
            // The list has one track from the start, as the tab's label "Library · 1" requires.
            return {200, R"({"media":[{"id":"a","title":"Sea","durationMs":1000}]})"};
        }
        return {204, ""};
    });
    auto panel = makePanel();
    ASSERT_TRUE(waitUntil([&] { return audio_.media().size() == 1 && audio_.creditBalance() == 30; }));
    ASSERT_NO_FATAL_FAILURE(openLibrary(*panel));
    ASSERT_TRUE(panel->state().showLibrary);
    QTest::mouseClick(aiAudioWidgetWithText<QAbstractButton>(*panel, QStringLiteral("RE Zazeze")), Qt::LeftButton);
    drainEvents();
    QTest::keyClicks(panel->input(), QStringLiteral("Harbour at dusk"));
    QTest::keyClick(panel->input(), Qt::Key_Return);
    // The first opening now has a reply under way with its end still held back.
    ASSERT_TRUE(waitUntil([&] { return panel->state().streamingText == "Warm "; }));
    ASSERT_NO_FATAL_FAILURE(openLibrary(*panel));
    // The opening is left with three things unfinished: a reply still streaming, the library tab
    // showing and text in the field. The next opening must show none of them.
    QTest::keyClicks(panel->input(), QStringLiteral("half typed"));

    panel->hide();
    // Checked before the panel is shown again: hiding clears the chat, not the next showing.
    EXPECT_TRUE(panel->state().messages.empty()) << "the conversation went with its opening";
    studio_.clearEvents();
    // The server's record keeps growing, so the reload is judged against this count and not
    // against a fixed number.
    const std::size_t reloads = requestsTo("/api/ai/credits");
    panel->show();
    EXPECT_EQ(aiAudioEventNames(studio_.events()), std::vector<std::string>{"ai_audio_panel_opened"});
    EXPECT_FALSE(panel->state().showLibrary) << "a new opening shows the RE Zazeze tab";
    EXPECT_TRUE(panel->state().messages.empty());
    // The held reply has not ended on the server's side, so the panel itself must have let go of
    // it.
    EXPECT_FALSE(panel->state().isStreaming);
    EXPECT_TRUE(panel->input()->text().isEmpty());
    EXPECT_TRUE(panel->input()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/api/ai/credits") > reloads; })) << "the opening reloaded nothing";

    // The held reply goes on; what it brings belongs to the opening that ended.
    replyHold.release();
    // Lets what the old reply brings arrive first, so that it would show up in the checks below if
    // it were still taken in.
    drainEvents();
    QTest::keyClicks(panel->input(), QStringLiteral("Again"));
    QTest::keyClick(panel->input(), Qt::Key_Return);
    // One question and one answer. A line from the first opening would change the count or the
    // texts that follow.
    ASSERT_TRUE(waitUntil([&] { return panel->state().messages.size() == 2 && !panel->state().isStreaming; }));
    EXPECT_EQ(panel->state().messages[0].content, "Again");
    EXPECT_EQ(panel->state().messages[1].content, "Calm pads?");
    // Counted since the second opening: it was opened once and one brief was started.
    EXPECT_EQ(aiAudioEventNames(studio_.events()), (std::vector<std::string>{"ai_audio_panel_opened", "ai_brief_started"}));
}
