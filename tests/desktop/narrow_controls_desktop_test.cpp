// The real `orvelle` on a small screen (its window held at the studio's smallest width), with the
// rail's Audio pane and the header's Account panel both open: the playback strip under the picture,
// a few hundred pixels wide between them, keeps play, both clocks whole, a usable seek slider, mute
// and fullscreen, none riding over another, and every one of them drawn on the real screen. Where
// things lie is read from a twin of the studio offscreen in this process, given the same size.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <optional>
#include <vector>

#include "account/view/account_panel.h"
#include "ai/view/ai_audio_panel.h"
#include "desktop/ai_music_steps.h"
#include "desktop/screen_checks.h"
#include "desktop/served_studio.h"
#include "shell/view/studio_shell.h"
#include "support/test_http_server.h"
#include "workspace/view/canvas_shape_bar.h"
#include "workspace/view/playback_controls_bar.h"
#include "workspace/view/user_avatar_button.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

namespace orvelle::testing {
namespace {

constexpr QSize kNarrowScreen{1056, 800};

// Every shown control of the strip whole inside it, none over another, the clocks' texts whole and
// the seek slider at least its usable width.
void expectControlsApart(PlaybackControlsBar* bar, const char* when) {
    SCOPED_TRACE(when);
    const std::vector<QWidget*> controls{bar->playButton(),   bar->positionLabel(),  bar->seekSlider(),
                                         bar->durationLabel(), bar->muteButton(),    bar->volumeSlider(),
                                         bar->canvasShapeBar(), bar->rotateButton(), bar->fullscreenButton()};
    for (QWidget* kept : std::vector<QWidget*>{bar->playButton(), bar->positionLabel(), bar->seekSlider(), bar->durationLabel(),
                          bar->muteButton(), bar->fullscreenButton()}) {
        EXPECT_TRUE(kept->isVisibleTo(bar)) << kept->objectName().toStdString() << " is gone";
    }
    std::vector<std::pair<QWidget*, QRect>> placed;
    for (QWidget* control : controls) {
        if (!control->isVisibleTo(bar)) continue;
        const QRect box(control->mapTo(bar, QPoint(0, 0)), control->size());
        EXPECT_TRUE(bar->rect().contains(box)) << control->objectName().toStdString() << " is cut at the strip's edge";
        for (const auto& [other, otherBox] : placed) {
            EXPECT_FALSE(box.intersects(otherBox))
                << control->objectName().toStdString() << " lies over " << other->objectName().toStdString();
        }
        placed.emplace_back(control, box);
    }
    for (QLabel* clock : {bar->positionLabel(), bar->durationLabel()}) {
        EXPECT_GE(clock->contentsRect().width(), clock->fontMetrics().horizontalAdvance(clock->text()))
            << clock->objectName().toStdString() << " is cut";
    }
    EXPECT_GE(bar->seekSlider()->width(), PlaybackControlsBar::kMinSeekWidth);
}

TEST(NarrowControlsDesktop, ThePlaybackStripBetweenBothPanesKeepsItsControlsWhole) {
    TestHttpServer service;
    service.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{}; });
    ServedStudio studio(service.baseUrl(), kNarrowScreen, QStringLiteral("narrow_controls"));
    ASSERT_NO_FATAL_FAILURE(studio.startProgram());
    ASSERT_NO_FATAL_FAILURE(studio.startTwin());
    XSession& session = studio.session();
    StudioProgram& twin = studio.twin();
    const auto onScreen = [&](const QWidget* widget) { return studio.onScreen(widget); };
    auto* bar = twin.workspace().findChild<PlaybackControlsBar*>();
    ASSERT_NE(bar, nullptr);

    // The Audio pane alone: the strip has some 600 px.
    AiAudioPanel* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(studio.openPane<AiAudioPanel>(QStringLiteral("Audio"), pane));
    waitForStillScreen(session, QRect(QPoint(), kNarrowScreen));
    drainEvents();
    studio.keep(QStringLiteral("01_beside_the_audio_pane"));
    expectControlsApart(bar, "beside the Audio pane");

    // The Account panel too: the strip is down to a few hundred pixels.
    AccountPanel* account = nullptr;
    ShownWindow settled;
    ASSERT_NO_FATAL_FAILURE(openAccountBesideMusicPane(studio, pane, account, settled));
    studio.keep(QStringLiteral("02_between_both_panes"));
    EXPECT_LT(bar->width(), 420) << "the strip is not narrow between both panes";
    expectControlsApart(bar, "between both panes");

    // On the real screen: the strip between the panes, both clocks drawn, each whole in its place.
    const QImage shot = session.screenshot();
    const QRect strip = onScreen(bar);
    EXPECT_TRUE(settled.rect.contains(strip)) << "the strip lies outside the window";
    EXPECT_FALSE(strip.intersects(onScreen(account))) << "the strip runs under the Account panel";
    EXPECT_FALSE(strip.intersects(onScreen(pane))) << "the strip runs under the Audio pane";
    for (QLabel* clock : {bar->positionLabel(), bar->durationLabel()}) {
        EXPECT_GT(regionShare(shot, onScreen(clock), [](const QColor& colour) { return colour.lightness() > 150; }),
                  0.03)
            << clock->objectName().toStdString() << " drew no digits on the screen";
    }
    EXPECT_GT(distinctColours(shot.copy(onScreen(bar->fullscreenButton())), 16), 1)
        << "no fullscreen button drawn";
}

}  // namespace
}  // namespace orvelle::testing
