// The program as it is built today: both preview services are idle, so nothing answers on either
// preview channel. The clients must say "unavailable" (never a fake session or texture), the
// controller must stay inactive, and nothing may keep running.
#include <gtest/gtest.h>

#include <memory>

#include "channels/channel_error.h"
#include "main/main_window.h"
#include "main/window_service.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::runner;
using orvelle::testing::awaitFuture;
using orvelle::testing::waitUntil;

namespace {

// Gives the window an application to start. It owns nothing, so detach has nothing to release.
class QuietApplication final : public channels::AppInstance {
public:
    void detach() override {}
};

// Ignores the context it is given, so one function can serve as the factory for both preview
// services.
std::unique_ptr<WindowService> idleService(const WindowServiceContext&) { return std::make_unique<IdleWindowService>(); }

}  // namespace

TEST(IdleProgram, PreviewClientsAnswerUnavailableAndTheControllerStaysInactive) {
    MainWindowServices services;
    services.startApplication = [](const channels::AppLaunch&) { return std::make_unique<QuietApplication>(); };
    services.makeNativePreviewBridge = idleService;
    services.makeCompositionPreview = idleService;
    MainWindow window(std::move(services), {}, QString());
    ASSERT_TRUE(window.createWindow(QPoint(0, 0), QSize(800, 600)));

    MethodChannelNativePreviewBackend nativePreview(window.messenger());
    // With no handler on the channel, the capability query settles on the default value, while
    // opening a video has no such fallback and throws.
    EXPECT_EQ(awaitFuture(nativePreview.capabilities()), NativePreviewCapabilities{});
    EXPECT_THROW(awaitFuture(nativePreview.openFlatVideo("/media/clip.mp4", 640, 360, true)),
                 channels::MissingChannelHandler);

    orvelle::testing::RecordingCrashReporting reporting;
    ProjectState project(nullptr);
    // The timeline has a clip on purpose: the controller must stay inactive because nothing
    // answers, not because there is nothing to show.
    project.applyTimeline(orvelle::testing::timelineOf({orvelle::testing::videoClip("c1", 0, 4000)}));
    {
        // The inner block destroys the controller before destroyWindow, since it works through the
        // window's messenger.
        PreviewCompositionController controller(window.messenger(), reporting);
        int activeChanges = 0;
        controller.setOnActiveChanged([&](bool) { ++activeChanges; });
        controller.requestSync(project);
        // Waiting for isSyncing to be false would not be enough, as that already holds before the
        // coalescing timer starts the sync.
        ASSERT_TRUE(waitUntil([&] { return controller.capabilitiesChecked() && !controller.isSyncing(); }));
        EXPECT_FALSE(controller.compositorAvailable());
        EXPECT_FALSE(controller.session());
        // Revision 0 shows that no plan was numbered or sent.
        EXPECT_EQ(controller.planRevision(), 0);
        EXPECT_FALSE(controller.isSyncTimerPending());

        // Later requests run one quiet sync each and leave nothing pending.
        controller.requestSync(project);
        ASSERT_TRUE(waitUntil([&] { return !controller.isSyncTimerPending() && !controller.isSyncing(); }));
        EXPECT_FALSE(controller.session());
        EXPECT_EQ(activeChanges, 0);
        EXPECT_TRUE(reporting.reports.empty());
        // Play without a session must finish quietly; a failed future would throw here.
        awaitFuture(controller.play());
    }
    window.destroyWindow();
}
