#include <gtest/gtest.h>

#include <QMenuBar>
#include <QWidget>

#include <optional>

#include "channels/app_entry.h"
#include "channels/method_channel.h"
#include "channels/ui_thread_poster.h"
#include "main/view/application_instance.h"
#include "shell/view/project_file_menu_strip.h"
#include "timeline_panel/view/timeline_panel.h"
#include "support/event_loop.h"
#include "support/test_folders.h"

using namespace orvelle::channels;
using orvelle::testing::waitUntil;

namespace {

// Starts the application with `arguments` and sends one menu call from the native side.
MethodReply::Kind menuReplyKind(const QStringList& arguments, bool& hasMenuStrip, bool& hasTimeline) {
    QObject uiContext;
    UiThreadPoster poster(&uiContext);
    ChannelMessenger messenger(poster);
    QWidget host;
    AppLaunch launch;
    launch.messenger = &messenger;
    launch.arguments = arguments;
    launch.hostWidget = &host;
    auto application = orvelleStartApplication(launch);
    // The studio installs the bridge once analytics has started; the harnesses never do.
    auto* instance = dynamic_cast<orvelle::ApplicationInstance*>(application.get());
    EXPECT_TRUE(instance && waitUntil([&] { return instance->started(); }));
    hasMenuStrip = host.findChild<orvelle::ProjectFileMenuStrip*>() != nullptr;
    hasTimeline = host.findChild<orvelle::TimelinePanel*>() != nullptr;

    MethodChannel native(messenger, ChannelSide::native, "orvelle/menu");
    std::optional<MethodReply> reply;
    native.invokeMethod("openProject", EncodableValue(), [&](const MethodReply& r) { reply = r; });
    EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
    application->detach();
    EXPECT_FALSE(messenger.hasHandler(ChannelSide::application, "orvelle/menu"));
    return reply ? reply->kind : MethodReply::Kind::error;
}

}  // namespace

TEST(ApplicationInstance, TheStudioAnswersTheMenuChannelAndTheHarnessesDoNot) {
    orvelle::testing::ScopedUserFolders folders;
    orvelle::testing::ScopedEnvironment environment;
    environment.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
    bool strip = false;
    bool timeline = false;
    EXPECT_EQ(menuReplyKind({}, strip, timeline), MethodReply::Kind::success);
    EXPECT_TRUE(strip);
    EXPECT_TRUE(timeline) << "the studio shows the timeline panel in its timeline slot";
    EXPECT_EQ(menuReplyKind({"--native-export-smoke="}, strip, timeline), MethodReply::Kind::success);
    EXPECT_EQ(menuReplyKind({"--composition-smoke=a.mp4"}, strip, timeline), MethodReply::Kind::missingHandler);
    EXPECT_FALSE(strip);
    EXPECT_FALSE(timeline);
}
