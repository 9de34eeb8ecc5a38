// The workspace during a take: the countdown overlay lies over the preview and lets the pointer
// through, and the teleprompter shows to the preview's right, 340 px wide after a 16 px gap,
// only while a take with the teleprompter on runs; the overlay follows the picture fullscreen.
#include <gtest/gtest.h>

#include <QTest>

#include "audio/model/null_audio_recorder.h"
#include "audio/model/recording_controller.h"
#include "audio/view/recording_countdown_overlay.h"
#include "audio/view/recording_teleprompter_panel.h"
#include "channels/texture_registrar.h"
#include "project/model/project_library_state.h"
#include "state/model/app_menu_state.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/manual_recording_clock.h"
#include "support/studio_state_fixture.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

// Walks one take through a real workspace in a shown window: idle, countdown, recording,
// fullscreen and back, then cancelled. A hand-moved clock drives the controller, so the phases
// change when the test says so, while layout and painting run on the real event loop and are
// waited for. Widget state proves placement, and grabbed pixels prove that the overlay is really
// painted on top. The steps build on each other, so an ASSERT guards each state that the later
// checks need.
TEST(WorkspaceRecordingScreens, TheOverlayCoversThePreviewAndTheTeleprompterSitsBesideIt) {
    WorkspaceModelFixture models;
    ManualRecordingClock clock;
    // The recorder reads the same clock as the controller, so both agree on the time. It holds a
    // reference, so the clock has to be declared before the controller that ends up owning the
    // recorder.
    auto recorder = std::make_unique<NullAudioRecorder>([&clock] { return clock.now(); });
    recorder->devices = {{QStringLiteral("Null/Mic"), QStringLiteral("Mic")}};
    RecordingControllerServices services;
    services.recorder = std::move(recorder);
    services.clock = clock.clock();
    RecordingController controller(nullptr, std::move(services));
    channels::TextureRegistrar textures{models.channels.poster};
    // Declared after the models, textures and controller, so it is destroyed first and deletes the
    // screen while everything the screen points to still exists.
    QWidget window;
    window.resize(1200, 700);
    auto* layout = new QVBoxLayout(&window);
    auto* screen = new VideoWorkspace(testWorkspaceServices(models.crash, models.delays, models.frames), textures,
                                      [] { return nullptr; }, &window);
    layout->addWidget(screen);
    screen->setModels({&models.studioFixture.studio(), nullptr, &models.state, &models.library, &models.menu, nullptr,
                       &controller});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    drainEvents();

    RecordingCountdownOverlay* overlay = screen->countdownOverlay();
    RecordingTeleprompterPanel* teleprompter = screen->teleprompter();
    ASSERT_TRUE(overlay && teleprompter);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), screen->preview()->geometry());
    EXPECT_FALSE(teleprompter->isVisible());

    controller.setTeleprompterEnabled(true);
    EXPECT_FALSE(teleprompter->isVisible()) << "only while a take runs";
    controller.startRecording(models.state);
    ASSERT_EQ(controller.phase(), RecordingPhase::countdown);
    // Waits for both at once: the panel takes width from the preview, and the overlay has to
    // follow the narrower geometry.
    ASSERT_TRUE(waitUntil([&] { return teleprompter->isVisible() && overlay->geometry() == screen->preview()->geometry(); }));
    EXPECT_EQ(teleprompter->width(), 340);
    // QRect::right() is the last column inside the rectangle, hence the extra 1: a preview ending
    // at column 835 and a panel starting at 852 leave 852 - 835 - 1 = 16.
    EXPECT_EQ(teleprompter->geometry().left() - screen->preview()->geometry().right() - 1, 16);
    EXPECT_EQ(overlay->shownText(), QStringLiteral("3"));
    // The dimmed picture with its number is drawn over the preview.
    const QImage shot = window.grab().toImage();
    const QPoint middle = overlay->mapTo(&window, overlay->rect().center());
    EXPECT_GT(shot.pixelColor(middle).lightness(), 200) << "the white 3 in the middle of the preview";

    // The take goes on with the picture fullscreen: "REC" stays over it, and comes back with it.
    clock.advance(3000);
    ASSERT_EQ(controller.phase(), RecordingPhase::recording);
    // Polled by waitUntil, so each call drains events and takes a new grab and position instead of
    // reusing stale ones.
    const auto recShownOverPicture = [&] {
        drainEvents();
        const QImage picture = window.grab().toImage();
        // Mapped to the window because the preview changes parents in fullscreen, while the grab
        // is in window coordinates.
        const QRect preview(screen->preview()->mapTo(&window, QPoint()), screen->preview()->size());
        // The pill's red border, 72 px below the top, in the middle.
        const QRect pill(preview.center().x() - 40, preview.top() + 72, 80, 30);
        int red = 0;
        for (int y = pill.top(); y <= pill.bottom(); ++y) {
            for (int x = pill.left(); x <= pill.right(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                // Adds 1 for a red pixel: (220, 50, 50) counts, white (255, 255, 255) fails on
                // green.
                red += pixel.red() > 180 && pixel.green() < 110 && pixel.blue() < 110;
            }
        }
        // More than 20 of the 80 x 30 = 2400 pixels must be red, so a few stray ones don't pass.
        return overlay->isVisible() && overlay->geometry() == screen->preview()->geometry() && red > 20;
    };
    EXPECT_TRUE(waitUntil(recShownOverPicture)) << "no REC over the picture in the main panel";
    screen->state().setFullscreen(true);
    // The move has to be seen first, or the next check could pass on the picture still in the main
    // panel.
    ASSERT_TRUE(waitUntil([&] { return screen->preview()->parentWidget() == screen; }));
    EXPECT_TRUE(waitUntil(recShownOverPicture)) << "no REC over the fullscreen picture";
    screen->state().setFullscreen(false);
    ASSERT_TRUE(waitUntil([&] { return screen->preview()->parentWidget() == screen->mainPanel(); }));
    EXPECT_TRUE(waitUntil(recShownOverPicture)) << "no REC once the picture is back in the main panel";

    controller.cancelSession();
    ASSERT_TRUE(waitUntil([&] { return controller.phase() == RecordingPhase::idle; }));
    EXPECT_TRUE(waitUntil([&] { return !teleprompter->isVisible(); }));
    EXPECT_EQ(overlay->shownText(), QString());
}
