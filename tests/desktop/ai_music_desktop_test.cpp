// AI music as a person makes it in the real `orvelle` on a private X server with openbox, pointed
// at a web service on 127.0.0.1 and starting with a session kept from an earlier run: the rail's
// Audio opens the music pane, a brief typed into its field and sent with Enter brings the
// assistant's streamed reply and the generate card, Generate makes the track, its play button
// previews the downloaded file (the button turns to a highlighted pause), and the track dragged
// from the Library tab onto the timeline, with the button held across many motion steps, becomes
// an AI audio clip at the time where it was let go.
//
// Where to point is read from a twin: the same studio offscreen in this process, signed in to the
// same service with a token of its own, brought through the same steps.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <mutex>

#include "ai/view/ai_audio_panel.h"
#include "desktop/ai_music_steps.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "support/ffmpeg_clip.h"
#include "support/test_http_server.h"
#include "theme/view/ai_gradient_button.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle::testing {
namespace {

constexpr QSize kAiMusicScreen{1600, 900};
constexpr const char* kAiMusicToken = "desk-access-11";

// The share of `region`'s pixels near the accent cyan, with which the playing track's pause icon
// is drawn.
double aiMusicAccentShare(const QImage& shot, const QRect& region) {
    return regionShare(shot, region, [](const QColor& pixel) {
        return pixel.blue() > 150 && pixel.green() > 140 && pixel.red() < 120;
    });
}

template <typename Widget>
Widget* aiMusicWidgetWithText(QWidget& root, const QString& text) {
    for (Widget* widget : root.findChildren<Widget*>()) {
        if (widget->text() == text && widget->isVisibleTo(&root)) return widget;
    }
    return nullptr;
}

TEST(AiMusicDesktop, APersonBriefsGeneratesPreviewsAndDragsATrackOntoTheTimeline) {
    TempFolder clips;
    const std::string mp3 =
        makeFfmpegClip(clips, "harbour.mp3", {"-f", "lavfi", "-i", "sine=f=330:d=8", "-c:a", "libmp3lame", "-q:a", "9"});
    QFile mp3File(QString::fromStdString(mp3));
    ASSERT_TRUE(mp3File.open(QIODevice::ReadOnly));
    const std::string track = mp3File.readAll().toStdString();

    std::mutex mutex;
    bool generated = false;
    TestHttpServer service;
    const std::string base = service.baseUrl().toStdString();
    const std::string media = R"({"id":"desk_track","title":"Harbour lights","model":"lyria-3-clip-preview",)"
                              R"("format":"mp3","durationMs":8000,"prompt":"calm ambient harbour"})";
    service.setHandler([&](const TestHttpServer::Request& request) {
        std::lock_guard lock(mutex);
        TestHttpServer::Reply reply{200, "{}"};
        if (request.path == "/api/ai/credits") {
            reply.body = generated ? R"({"balance":38})" : R"({"balance":42})";
        } else if (request.path == "/api/ai/media" && request.method == "GET") {
            reply.body = generated ? R"({"media":[)" + media + "]}" : R"({"media":[]})";
        } else if (request.path == "/api/ai/brief/stream") {
            reply.body = "data: {\"type\":\"delta\",\"text\":\"Calm ambient pads \"}\n\n"
                         "data: {\"type\":\"delta\",\"text\":\"with a slow pulse?\"}\n\n"
                         "data: {\"type\":\"done\"}\n\n";
            reply.contentType = "text/event-stream";
            reply.chunked = true;
        } else if (request.path == "/api/ai/brief") {
            reply.body = R"({"result":{"title":"Harbour lights","model":"lyria-3-clip-preview","hasVocals":false,)"
                         R"("brief":{"mood":"Calm","genre":"Ambient"},"prompt":"calm ambient harbour"}})";
        } else if (request.path == "/api/ai/generate") {
            generated = true;
            reply.body = R"({"jobId":"j1","media":)" + media + "}";
        } else if (request.path == "/api/ai/media/desk_track/download") {
            reply.body = R"({"url":")" + base + R"(/files/desk_track.mp3"})";
        } else if (request.path == "/files/desk_track.mp3") {
            reply.body = track;
            reply.contentType = "audio/mpeg";
        } else {
            reply.status = 204;
            reply.body.clear();
        }
        return reply;
    });
    const auto programAsked = [&](const std::string& path) { return service.requestsWithToken(path, kAiMusicToken); };
    const auto fileRequests = [&] {
        std::size_t count = 0;
        for (const auto& request : service.requests()) count += request.path == "/files/desk_track.mp3";
        return count;
    };

    ServedStudio studio(service.baseUrl(), kAiMusicScreen, QStringLiteral("ai_music"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram(KeptSession{kAiMusicToken, QStringLiteral("r-") + kAiMusicToken, "rider-11"}));
    ASSERT_NO_FATAL_FAILURE(studio.startTwin(KeptSession{"twin-access-11", "r-twin-access-11", "rider-11"}));
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const QString projects = studio.projectsFolder();
    const auto onScreen = [&](const QWidget* widget) { return studio.onScreen(widget); };
    const auto keep = [&](const QString& name) { studio.keep(name); };

    // The rail's Audio opens the music pane, which loads the library and balance with the session.
    AiAudioPanel* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(studio.openPane<AiAudioPanel>(QStringLiteral("Audio"), pane,
                                                          [](AiAudioPanel* open) { return open->input()->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return programAsked("/api/ai/credits"); }, 60000))
        << "the running program's music pane never asked for the balance with its session";
    waitForStillScreen(session, onScreen(pane));
    keep(QStringLiteral("01_music_pane"));

    // A brief typed into the field and sent with Enter: the reply streams in and the generate
    // card follows once the brief is ready.
    const QString brief = QStringLiteral("Music for a harbour timelapse at dusk");
    AiGradientButton* generate = nullptr;
    ASSERT_NO_FATAL_FAILURE(sendBriefUntilGenerateCard(studio, service, kAiMusicToken, pane, brief, generate));
    for (const auto& request : service.requests()) {
        if (request.path == "/api/ai/brief/stream" && request.header("authorization") == std::string("Bearer ") + kAiMusicToken) {
            EXPECT_NE(request.body.find(brief.toStdString()), std::string::npos) << request.body;
        }
    }
    const QRect generateArea = onScreen(generate);
    waitForStillScreen(session, onScreen(pane));
    keep(QStringLiteral("02_reply_and_generate_card"));
    EXPECT_GT(distinctColours(session.screenshot().copy(generateArea), 16), 4)
        << "no gradient Generate button where the card should show it";

    // Generate: the result card with its preview row replaces the generate card.
    session.click(generateArea.center());
    QTest::mouseClick(generate, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return programAsked("/api/ai/generate"); }, 60000))
        << "the Generate button of the real pane sent no generation";
    ASSERT_TRUE(waitUntil([&] { return pane->state().resultMedia.has_value(); }, 30000));
    QToolButton* play = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        drainEvents();
        play = pane->findChild<QToolButton*>(QStringLiteral("aiPreviewPlay"));
        return play && play->isVisible();
    }));
    const QRect playArea = onScreen(play);
    waitForStillScreen(session, onScreen(pane));
    keep(QStringLiteral("03_result_card"));
    EXPECT_LT(aiMusicAccentShare(session.screenshot(), playArea), 0.02) << "the play icon shows lit before playing";

    // Its play button downloads the track and plays it: the icon turns to the highlighted pause.
    session.click(playArea.center());
    ASSERT_TRUE(waitUntil([&] { return fileRequests() == 1; }, 60000)) << "the preview fetched no track";
    EXPECT_TRUE(waitUntil([&] { return aiMusicAccentShare(session.screenshot(), playArea) > 0.025; }, 30000))
        << "the play button shows no highlighted pause while the track plays";
    keep(QStringLiteral("04_previewing"));

    // The Library tab lists the track as a card.
    QAbstractButton* libraryTab = aiMusicWidgetWithText<QAbstractButton>(*pane, QStringLiteral("Library · 1"));
    ASSERT_NE(libraryTab, nullptr);
    session.click(onScreen(libraryTab).center());
    QTest::mouseClick(libraryTab, Qt::LeftButton);
    QWidget* card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        drainEvents();
        card = pane->findChild<QWidget*>(QStringLiteral("aiTrackCard"));
        return card && card->isVisible();
    }));
    QLabel* title = aiMusicWidgetWithText<QLabel>(*card, QStringLiteral("Harbour lights"));
    ASSERT_NE(title, nullptr);
    const QRect titleArea = onScreen(title);
    waitForStillScreen(session, onScreen(pane));
    keep(QStringLiteral("05_library"));

    // The card dragged by its title onto the timeline, the button held across the way.
    TimelineTrackView& trackView = *twin.timeline().trackView();
    const QRect viewport = onScreen(trackView.viewport());
    const QPoint dropAt(viewport.left() + viewport.width() * 2 / 5, viewport.top() + viewport.height() * 3 / 5);
    const TimelineLayout& layout = trackView.layout();
    const double viewportX = dropAt.x() - viewport.left() + twin.timeline().state().horizontalScroll().offset;
    const double expectedMs = layout.msForContentX(viewportX);
    const QImage timelineBefore = session.screenshot().copy(viewport);
    session.drag(QPoint(titleArea.left() + 20, titleArea.center().y()), dropAt, 30);
    QJsonArray saved;
    ASSERT_TRUE(waitUntil([&] {
        saved = savedTimeline(projects)["audioClips"].toArray();
        return saved.size() == 1;
    }, 60000)) << "the track let go over the timeline put no clip on the saved timeline";
    const QJsonObject clip = saved.at(0).toObject();
    // Within a few pixels of where it was let go.
    EXPECT_NEAR(clip["timelineStartMs"].toDouble(), expectedMs, 6 / layout.pxPerMs());
    const QJsonArray assets = savedProject(projects)["audioAssets"].toArray();
    ASSERT_EQ(assets.size(), 1);
    EXPECT_EQ(assets.at(0).toObject()["aiMediaId"].toString(), QStringLiteral("desk_track"));
    EXPECT_EQ(fileRequests(), 1u) << "the drop fetched the track again although the preview had stored it";
    EXPECT_TRUE(waitUntil([&] { return changedShare(timelineBefore, session.screenshot().copy(viewport)) > 0.01; },
                          30000))
        << "the timeline shows nothing new after the drop";
    waitForStillScreen(session, viewport);
    keep(QStringLiteral("06_dropped_on_timeline"));
}

}  // namespace
}  // namespace orvelle::testing
