// A library track's preview as a person plays and pauses it in the real `orvelle` on a private X
// server with openbox, signed in to a web service on 127.0.0.1: play lights the pause icon and the
// position slider runs; the lit pause stops it where it was (the slider stands still, the icon
// goes back to play); play again starts the track over. The same holds after the pane was closed and
// opened again from the rail, when the pane and its player are new.
//
// Where to point is read from a twin: the same studio offscreen in this process, signed in to the
// same service with a token of its own, brought through the same steps.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QSlider>
#include <QTest>
#include <QToolButton>


#include "ai/view/ai_audio_panel.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "support/ffmpeg_clip.h"
#include "support/test_http_server.h"
#include "theme/paint/studio_theme.h"

namespace orvelle::testing {
namespace {

constexpr QSize kPreviewScreen{1600, 900};
constexpr const char* kPreviewToken = "desk-access-preview";

bool nearAccent(const QColor& pixel) {
    const QColor accent = QColor::fromRgba(theme::kAccent);
    return std::abs(pixel.red() - accent.red()) < 40 && std::abs(pixel.green() - accent.green()) < 40 &&
           std::abs(pixel.blue() - accent.blue()) < 40;
}

// The share of `region`'s pixels in the accent, with which the playing track's pause icon is drawn.
double previewAccentShare(const QImage& shot, const QRect& region) {
    return regionShare(shot, region, nearAccent);
}

// How far the position slider in `groove` shows the track played, 0 to 1: the played part of the
// groove is drawn in the accent from its left end, so the rightmost accent column tells.
double playedShare(const QImage& shot, const QRect& groove) {
    const QRect inside = groove & shot.rect();
    int rightmost = inside.left() - 1;
    for (int x = inside.left(); x <= inside.right(); ++x) {
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            if (nearAccent(shot.pixelColor(x, y))) {
                rightmost = x;
                break;
            }
        }
    }
    return inside.width() > 0 ? double(rightmost - inside.left() + 1) / inside.width() : 0.0;
}

TEST(AiMusicPreviewDesktop, ThePauseButtonKeepsThePlaceBeforeAndAfterThePaneIsOpenedAgain) {
    TempFolder clips;
    const std::string mp3 =
        makeFfmpegClip(clips, "tide.mp3", {"-f", "lavfi", "-i", "sine=f=262:d=24", "-c:a", "libmp3lame", "-q:a", "9"});
    QFile mp3File(QString::fromStdString(mp3));
    ASSERT_TRUE(mp3File.open(QIODevice::ReadOnly));
    const std::string track = mp3File.readAll().toStdString();

    TestHttpServer service;
    const std::string base = service.baseUrl().toStdString();
    service.setHandler([&](const TestHttpServer::Request& request) {
        TestHttpServer::Reply reply{200, "{}"};
        if (request.path == "/api/ai/credits") {
            reply.body = R"({"balance":42})";
        } else if (request.path == "/api/ai/media" && request.method == "GET") {
            reply.body = R"({"media":[{"id":"tide","title":"Tide","model":"lyria-3-clip-preview",)"
                         R"("format":"mp3","durationMs":24000}]})";
        } else if (request.path == "/api/ai/media/tide/download") {
            reply.body = R"({"url":")" + base + R"(/files/tide.mp3"})";
        } else if (request.path == "/files/tide.mp3") {
            reply.body = track;
            reply.contentType = "audio/mpeg";
        } else {
            reply.status = 204;
            reply.body.clear();
        }
        return reply;
    });
    const auto programAsked = [&](const std::string& path) { return service.requestsWithToken(path, kPreviewToken); };

    ServedStudio studio(service.baseUrl(), kPreviewScreen, QStringLiteral("ai_music_preview"));
    ASSERT_NO_FATAL_FAILURE(
        studio.startProgram(KeptSession{kPreviewToken, QStringLiteral("r-") + kPreviewToken, "rider-12"}));
    ASSERT_NO_FATAL_FAILURE(studio.startTwin(KeptSession{"twin-access-preview", "r-twin-access-preview", "rider-12"}));
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const ShownWindow& window = studio.window();
    const auto onScreen = [&](const QWidget* widget) { return studio.onScreen(widget); };
    const auto keep = [&](const QString& name) { studio.keep(name); };

    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening == 1 ? "first opening" : "opened again");
        const QString prefix = QStringLiteral("%1_").arg(opening);
        const std::size_t listsBefore = programAsked("/api/ai/credits");
        // The rail's Audio opens the pane; its Library tab lists the track.
        AiAudioPanel* pane = nullptr;
        ASSERT_NO_FATAL_FAILURE(studio.openPane<AiAudioPanel>(QStringLiteral("Audio"), pane));
        ASSERT_TRUE(waitUntil([&] { return programAsked("/api/ai/credits") > listsBefore; }, 60000))
            << "the running program's pane never loaded the library";
        // The twin's tab, found afresh each time: a reload of the library (the pane's own, or the
        // balance's answer) builds the tabs anew, and a tab kept from before would be gone.
        const auto libraryTab = [&]() -> QAbstractButton* {
            drainEvents();
            for (QAbstractButton* button : pane->findChildren<QAbstractButton*>()) {
                if (button->text() == QStringLiteral("Library · 1") && button->isVisible()) return button;
            }
            return nullptr;
        };
        ASSERT_TRUE(waitUntil([&] { return libraryTab() != nullptr; }));
        waitForStillScreen(session, onScreen(pane));
        QAbstractButton* tab = libraryTab();
        ASSERT_NE(tab, nullptr) << "the Library tab went with a reload and came back under another name";
        session.click(onScreen(tab).center());
        QTest::mouseClick(tab, Qt::LeftButton);
        // The twin's button, found afresh: a reload of the library builds the cards anew.
        const auto twinPlay = [&] {
            drainEvents();
            return pane->findChild<QToolButton*>(QStringLiteral("aiPreviewPlay"));
        };
        QToolButton* play = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            drainEvents();
            play = pane->findChild<QToolButton*>(QStringLiteral("aiPreviewPlay"));
            return play && play->isVisible();
        }));
        const QRect playArea = onScreen(play);
        waitForStillScreen(session, onScreen(pane));
        keep(prefix + QStringLiteral("01_library"));
        ASSERT_LT(previewAccentShare(session.screenshot(), playArea), 0.02) << "the play icon shows lit before playing";

        // Play: the pause icon lights and the slider runs (the twin plays too, for the slider's place).
        session.click(playArea.center());
        QTest::mouseClick(twinPlay(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return previewAccentShare(session.screenshot(), playArea) > 0.025; }, 60000))
            << "the play button shows no lit pause after the click";
        QSlider* slider = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            drainEvents();
            slider = pane->findChild<QSlider*>(QStringLiteral("aiPreviewSlider"));
            return slider && slider->isVisible();
        }));
        const QRect groove = onScreen(slider);
        double played = 0;
        ASSERT_TRUE(waitUntil([&] { return (played = playedShare(session.screenshot(), groove)) > 0.25; }, 60000))
            << "the slider never moved on while the track played";
        keep(prefix + QStringLiteral("02_playing"));

        // The lit pause: the icon goes back to play and the slider stands where it was.
        session.click(playArea.center());
        QTest::mouseClick(twinPlay(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return previewAccentShare(session.screenshot(), playArea) < 0.02; }, 30000))
            << "the pause click left the pause icon lit";
        const QRect row = onScreen(twinPlay()->parentWidget());
        waitForStillScreen(session, row);
        keep(prefix + QStringLiteral("03_paused"));
        EXPECT_LT(previewAccentShare(session.screenshot(), playArea), 0.02)
            << "the track started again after the pause click";
        const QImage pausedRow = session.screenshot().copy(row);

        // Play again: the preview starts the track over.
        session.click(playArea.center());
        QTest::mouseClick(twinPlay(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return previewAccentShare(session.screenshot(), playArea) > 0.025; }, 30000))
            << "the second play click lit no pause";
        ASSERT_TRUE(waitUntil([&] { return changedShare(pausedRow, session.screenshot().copy(row)) > 0.0; }, 30000));
        const double playedAgainAt = playedShare(session.screenshot(), groove);
        keep(prefix + QStringLiteral("04_played_again"));
        EXPECT_LT(playedAgainAt, played - 0.05) << "the track went on from " << playedAgainAt << " instead of starting over";

        // The pane closes from the rail while the track plays.
        ASSERT_NO_FATAL_FAILURE(studio.clickRailEntry(QStringLiteral("Audio")));
        ASSERT_TRUE(waitUntil([&] { return twin.shell().leftPane() == nullptr; }));
        waitForStillScreen(session, window.rect);
    }
    EXPECT_EQ(programAsked("/api/ai/media/tide/download"), 1u) << "the stored copy was fetched again";
}

}  // namespace
}  // namespace orvelle::testing
