/*
 * Drives the desktop menu bridge from the native end of its channel, with both ends on one
 * messenger inside the test. A method name sent by the test reaches the bridge, which posts an
 * action to the menu state or starts an update check, and the reply comes back through the event
 * loop. That is why the tests wait for replies before they look at the state. The last test goes
 * the other way and lets the bridge call a native handler.
 */
#include <gtest/gtest.h>

#include <QPromise>
#include <QSignalSpy>

#include <optional>
#include <vector>

#include "channels/method_channel.h"
#include "channels/ui_thread_poster.h"
#include "shell/model/desktop_menu_bridge.h"
#include "state/model/app_menu_state.h"
#include "support/event_loop.h"

using namespace orvelle;
using namespace orvelle::channels;
using orvelle::testing::waitUntil;

namespace {

// The native side of the menu channel, played by the test on the application's messenger.
struct NativeMenuSide : ::testing::Test {
    // The order of these members matters: the poster uses the context, the messenger the poster
    // and the channel the messenger. Members are built from top to bottom and destroyed in
    // reverse, so each outlives what depends on it.
    QObject uiContext;
    UiThreadPoster poster{&uiContext};
    ChannelMessenger messenger{poster};
    MethodChannel native{messenger, ChannelSide::native, DesktopMenuBridge::kChannelName};
    AppMenuState menu;

    // Sends `method` from the native side; the reply lands in `replies`.
    void send(const std::string& method, std::vector<MethodReply>& replies) {
        // The callback keeps a reference to `replies`, so the caller's vector must still exist
        // when the reply arrives.
        native.invokeMethod(method, EncodableValue(),
                            [&replies](const MethodReply& reply) { replies.push_back(reply); });
    }

    MethodReply sendAndWait(const std::string& method) {
        std::vector<MethodReply> replies;
        send(method, replies);
        EXPECT_TRUE(waitUntil([&] { return !replies.empty(); }));
        // EXPECT_TRUE does not end the function, so a reply that never came is replaced by an
        // error here; front() on an empty vector would be undefined.
        return replies.empty() ? MethodReply::error("test", "no reply") : replies.front();
    }
};

// The application's installed bridge, with an update check the test finishes by hand.
struct MenuChannel : NativeMenuSide {
    std::optional<QPromise<void>> updateCheck;
    int updateChecksStarted = 0;
    // Declared after the promise and the counter because its callback uses both. Each check gets a
    // new promise, and the test ends the check by calling finish() on it.
    DesktopMenuBridge bridge{messenger, menu, [this] {
                                 ++updateChecksStarted;
                                 updateCheck.emplace();
                                 updateCheck->start();
                                 return updateCheck->future();
                             }};

    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // bridge owning the channel.
    void SetUp() override { ASSERT_TRUE(bridge.install()); }
};

}  // namespace

TEST_F(MenuChannel, ProjectCommandsPostTheirActionAndTheLastOneWins) {
    QSignalSpy notifications(&menu, &AppMenuState::changed);
    std::vector<MethodReply> replies;
    // The same command twice gives two notifications, although the pending action is the same
    // after the second.
    send("renameProject", replies);
    send("renameProject", replies);
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 2; }));
    EXPECT_TRUE(replies[0].isSuccess() && replies[1].isSuccess());
    EXPECT_EQ(notifications.count(), 2);
    EXPECT_EQ(menu.pendingAction(), AppMenuAction::renameProject);

    // Only one action can be pending: both calls succeed, but openProject replaces newProject
    // before anyone takes it. Taking it empties the place, so a second take finds nothing.
    send("newProject", replies);
    send("openProject", replies);
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 4; }));
    EXPECT_EQ(notifications.count(), 4);
    EXPECT_EQ(menu.takePendingAction(), AppMenuAction::openProject);
    EXPECT_EQ(menu.pendingAction(), std::nullopt);
    EXPECT_EQ(menu.takePendingAction(), std::nullopt);
    EXPECT_EQ(notifications.count(), 4);  // taking does not notify
}

TEST_F(MenuChannel, UnknownMethodIsNotImplementedAndChangesNothing) {
    QSignalSpy notifications(&menu, &AppMenuState::changed);
    EXPECT_EQ(sendAndWait("quit").kind, MethodReply::Kind::notImplemented);
    EXPECT_EQ(notifications.count(), 0);
    EXPECT_EQ(menu.pendingAction(), std::nullopt);

    // Called directly, the bridge throws for the name that the channel answered with
    // notImplemented above.
    try {
        bridge.handle(MethodCall{"quit", EncodableValue()});
        FAIL() << "an unknown method must raise";
    } catch (const UnhandledMenuMethod& failure) {
        EXPECT_STREQ(failure.what(), "Unhandled menu method: quit");
    }
    // Names match exactly.
    EXPECT_THROW(bridge.handle(MethodCall{"NewProject", EncodableValue()}), UnhandledMenuMethod);
}

TEST_F(MenuChannel, CheckForUpdatesAnswersWhenTheCheckEndsWithoutHoldingUpOtherCalls) {
    std::vector<MethodReply> updateReplies;
    std::vector<MethodReply> otherReplies;
    send("checkForUpdates", updateReplies);
    ASSERT_TRUE(waitUntil([&] { return updateChecksStarted == 1; }));
    send("openProject", otherReplies);
    ASSERT_TRUE(waitUntil([&] { return otherReplies.size() == 1; }));
    // Lets an early update reply that is still queued be delivered first; without this the
    // emptiness check below could pass merely because it looked too soon.
    orvelle::testing::drainEvents();
    EXPECT_TRUE(updateReplies.empty());
    EXPECT_EQ(menu.pendingAction(), AppMenuAction::openProject);

    updateCheck->finish();
    ASSERT_TRUE(waitUntil([&] { return updateReplies.size() == 1; }));
    EXPECT_TRUE(updateReplies[0].isSuccess());
}

TEST_F(NativeMenuSide, CheckForUpdatesWithoutAnUpdateCheckAnswersAtOnce) {
    DesktopMenuBridge bridge(messenger, menu, {});
    ASSERT_TRUE(bridge.install());
    EXPECT_TRUE(sendAndWait("checkForUpdates").isSuccess());
}

TEST_F(MenuChannel, OnlyTheFirstInstallTakesTheChannel) {
    AppMenuState otherMenu;
    {
        DesktopMenuBridge second(messenger, otherMenu, {});
        // install() returns false for a second bridge on the channel and also for the first one
        // when it is asked again.
        EXPECT_FALSE(second.install());
        EXPECT_FALSE(bridge.install());
    }  // the second bridge never owned the handler, so its end leaves the first one in place
    EXPECT_TRUE(sendAndWait("newProject").isSuccess());
    EXPECT_EQ(menu.pendingAction(), AppMenuAction::newProject);
    EXPECT_EQ(otherMenu.pendingAction(), std::nullopt);
}

TEST_F(NativeMenuSide, WithoutAnInstalledBridgeTheApplicationDoesNotAnswer) {
    DesktopMenuBridge notInstalled(messenger, menu, {});
    // Building a bridge does not register it. The reply is missingHandler, not the notImplemented
    // that an installed bridge gives for an unknown name.
    EXPECT_EQ(sendAndWait("newProject").kind, MethodReply::Kind::missingHandler);
    EXPECT_EQ(menu.pendingAction(), std::nullopt);
}

TEST_F(MenuChannel, NativeDialogSendsTitleAndMessageAndAlwaysCompletes) {
    // No native handler yet.
    QFuture<void> unanswered = bridge.showNativeDialog("Installer opened.", "Update Started");
    ASSERT_TRUE(waitUntil([&] { return unanswered.isFinished(); }));

    std::vector<MethodCall> shown;
    // The first call is answered with success and later ones with an error, so one handler serves
    // both cases below.
    native.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        shown.push_back(call);
        if (shown.size() == 1) {
            result->success();
        } else {
            result->error("dialog_failed", "no window");
        }
    });
    // The message comes first and the title second, and the map checked below shows that each
    // lands under its own key.
    QFuture<void> answered =
        bridge.showNativeDialog("Orvelle v1.2.0 is the latest available release.", "You Are Up To Date");
    ASSERT_TRUE(waitUntil([&] { return answered.isFinished(); }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].method, "showNativeDialog");
    EXPECT_EQ(shown[0].arguments,
              EncodableValue(EncodableMap{{"title", "You Are Up To Date"},
                                          {"message", "Orvelle v1.2.0 is the latest available release."}}));

    // An error reply must finish the future without cancelling it, so code that waits for the
    // dialog is not left hanging.
    QFuture<void> failed = bridge.showNativeDialog("m", "t");
    ASSERT_TRUE(waitUntil([&] { return failed.isFinished(); }));
    EXPECT_FALSE(failed.isCanceled());
}
