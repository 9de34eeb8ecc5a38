/*
 * Starts the application in a plain host widget with various command lines and observes it from
 * outside: through the menu channel, the widgets below the host, a shared model, and the calls on
 * a recorded window. A run has its own messenger and poster, so handlers of one start cannot
 * answer in another. The order is the same throughout: start, wait for the expected state, read
 * what is needed, then detach while the host and the messenger still exist.
 */
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channels/app_entry.h"
#include "channels/method_channel.h"
#include "channels/ui_thread_poster.h"
#include "export/model/overlay_export_controller.h"
#include "export/view/export_right_panel.h"
#include "main/view/application_instance.h"
#include "main/view/orvelle_desktop_app.h"
#include "main/view/native_preview_smoke_screen.h"
#include "shell/window_manager_double.h"
#include "shell/view/project_file_menu_strip.h"
#include "timeline_panel/view/timeline_panel.h"
#include "support/event_loop.h"
#include "support/scripted_native_channel.h"
#include "support/test_folders.h"

using namespace orvelle::channels;
using orvelle::testing::waitUntil;

namespace {

// The application started with `arguments` in a host widget, on a messenger of its own.
struct HostedApplication {
    // The launch takes plain addresses of the messenger and the host, so this object must outlive
    // the application's use of them. `instance` stays null if the start returned nothing or
    // another type.
    explicit HostedApplication(const QStringList& arguments = {}) {
        AppLaunch launch;
        launch.messenger = &messenger;
        launch.arguments = arguments;
        launch.hostWidget = &host;
        application = orvelleStartApplication(launch);
        instance = dynamic_cast<orvelle::ApplicationInstance*>(application.get());
    }

    // Whether the studio came up (it installs the bridge once analytics has started; the
    // harnesses never do).
    bool studioStarted() const {
        // A null instance gives false at once, without waiting.
        return instance && waitUntil([&] { return instance->started(); });
    }

    // The order of the members matters: they are destroyed from last to first, so the application
    // goes before the host, the messenger and the poster it works with.
    QObject uiContext;
    UiThreadPoster poster{&uiContext};
    ChannelMessenger messenger{poster};
    QWidget host;
    // Takes whatever type the start function returns, and owns the application that `instance`
    // points into.
    decltype(orvelleStartApplication(std::declval<const AppLaunch&>())) application;
    orvelle::ApplicationInstance* instance = nullptr;
};

// Starts the application with `arguments` and sends one menu call from the native side.
MethodReply::Kind menuReplyKind(const QStringList& arguments, bool& hasMenuStrip, bool& hasTimeline) {
    HostedApplication hosted(arguments);
    ChannelMessenger& messenger = hosted.messenger;
    QWidget& host = hosted.host;
    auto& application = hosted.application;
    // The composition harness has to pass this check too, so `started()` does not tell the studio
    // from a harness; the widgets and the kind of reply do.
    EXPECT_TRUE(hosted.studioStarted());
    hasMenuStrip = host.findChild<orvelle::ProjectFileMenuStrip*>() != nullptr;
    hasTimeline = host.findChild<orvelle::TimelinePanel*>() != nullptr;

    MethodChannel native(messenger, ChannelSide::native, "orvelle/menu");
    std::optional<MethodReply> reply;
    // The reply may arrive later and is written to a local variable, hence the wait before
    // anything else happens.
    native.invokeMethod("openProject", EncodableValue(), [&](const MethodReply& r) { reply = r; });
    EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
    application->detach();
    // Detaching must take the handler off the messenger, which lives on after it.
    EXPECT_FALSE(messenger.hasHandler(ChannelSide::application, "orvelle/menu"));
    // Without a reply the result is `error`, a kind that no caller expects, so the caller's
    // comparison fails as well.
    return reply ? reply->kind : MethodReply::Kind::error;
}

}  // namespace

TEST(ApplicationInstance, TheStudioAnswersTheMenuChannelAndTheHarnessesDoNot) {
    orvelle::testing::ScopedUserFolders folders;
    orvelle::testing::ScopedEnvironment environment;
    // A loopback address keeps API requests of the start on this machine.
    environment.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
    bool strip = false;
    bool timeline = false;
    EXPECT_EQ(menuReplyKind({}, strip, timeline), MethodReply::Kind::success);
    EXPECT_TRUE(strip);
    EXPECT_TRUE(timeline) << "the studio shows the timeline panel in its timeline slot";
    // The switch without a file name does not select the harness: the menu is answered as in a
    // start without arguments.
    EXPECT_EQ(menuReplyKind({"--native-export-smoke="}, strip, timeline), MethodReply::Kind::success);
    EXPECT_EQ(menuReplyKind({"--composition-smoke=a.mp4"}, strip, timeline), MethodReply::Kind::missingHandler);
    EXPECT_FALSE(strip);
    EXPECT_FALSE(timeline);
}

// The encoder probe runs from start-up, before anything opens the export panel, so the first
// export finds the encoders known.
TEST(ApplicationInstance, TheStudioProbesTheEncodersAtStartUp) {
    orvelle::testing::ScopedUserFolders folders;
    orvelle::testing::ScopedEnvironment environment;
    environment.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
    HostedApplication hosted;
    ASSERT_TRUE(hosted.studioStarted());
    // Rules out the panel as the one that started the probe.
    EXPECT_EQ(hosted.host.findChild<orvelle::ExportRightPanel*>(), nullptr);
    // The cast is not checked at run time and relies on the key belonging to this type. A null
    // stays null through it and is caught below.
    auto* controller = static_cast<orvelle::OverlayExportController*>(
        hosted.instance->desktopApp()->models().existing(orvelle::SharedModel::overlayExportController));
    ASSERT_NE(controller, nullptr);
    // Both conditions are needed: before the probe begins, "not probing" is true as well. The
    // count of 1 also catches a second probe.
    EXPECT_TRUE(waitUntil(
        [&] { return controller->capabilityCache().probesStarted() == 1 && !controller->probingEncoders(); }, 30000));
    hosted.application->detach();
}

namespace {

// Starts the application as a native harness against a native side that refuses every call, and
// waits for the harness to end the run through the window.
struct HarnessRun {
    // -1 means that no code was reported; the harnesses are expected to end with 1 or 0, so it
    // cannot pass for a result.
    int exitCode = -1;
    std::vector<std::string> windowCalls;
    QString status;
};

// `Screen` is the widget type whose status text is read; if the host has no such child, the status
// stays empty and the caller's comparison fails.
template <typename Screen>
HarnessRun runRefusedNativeHarness(const QStringList& arguments, const char* refusedMethod) {
    QObject uiContext;
    UiThreadPoster poster(&uiContext);
    ChannelMessenger messenger(poster);
    orvelle::testing::ScriptedNativeChannel native(messenger, "orvelle/native_preview");
    // Set up before the start, because the harness may send its first call as soon as it runs.
    native.replyError(refusedMethod, "missing_file", "Source file not found.");
    orvelle::testing::RecordedWindowManager window;
    QWidget host;
    AppLaunch launch;
    launch.messenger = &messenger;
    launch.arguments = arguments;
    launch.hostWidget = &host;
    launch.windowManager = &window;
    auto application = orvelleStartApplication(launch);
    auto* instance = dynamic_cast<orvelle::ApplicationInstance*>(application.get());
    HarnessRun run;
    EXPECT_TRUE(instance && waitUntil([&] { return instance->harnessExitCode().has_value(); }, 10000));
    if (auto* screen = host.findChild<Screen*>()) {
        run.status = screen->statusText();
    }
    run.exitCode = instance ? instance->harnessExitCode().value_or(-1) : -1;
    run.windowCalls = window.log;
    // The refusal must not skip the clean-up: the last call to reach the native side is still the
    // disposal.
    EXPECT_EQ(native.methods().back(), "dispose");
    application->detach();
    return run;
}

}  // namespace

TEST(ApplicationInstance, TheNativeHarnessesEndTheRunThroughTheWindowWithTheirCode) {
    orvelle::testing::ScopedUserFolders folders;
    orvelle::testing::TempFolder output;
    const HarnessRun exported = runRefusedNativeHarness<orvelle::NativeExportSmokeScreen>(
        {QStringLiteral("--native-export-smoke=/media/missing.insv"),
         QStringLiteral("--native-export-smoke-output=") + output.file(QStringLiteral("out.mp4"))},
        "exportBaseVideo");
    EXPECT_EQ(exported.exitCode, 1);
    // The text joins the code and the message of the scripted refusal, which shows that both get
    // from the channel to the screen.
    EXPECT_EQ(exported.status, QStringLiteral("Native export smoke failed: missing_file: Source file not found."));
    EXPECT_EQ(exported.windowCalls.back(), "destroy");

    // The preview harness reports its failure in its lines and still ends with 0.
    const HarnessRun previewed = runRefusedNativeHarness<orvelle::NativePreviewSmokeScreen>(
        {QStringLiteral("--native-preview-smoke=/media/missing.mp4"),
         QStringLiteral("--native-preview-smoke-hold-ms=20")},
        "openFlatVideo");
    EXPECT_EQ(previewed.exitCode, 0);
    EXPECT_EQ(previewed.status, QStringLiteral("Native preview smoke failed: missing_file: Source file not found."));
    EXPECT_EQ(previewed.windowCalls.back(), "destroy");
}
