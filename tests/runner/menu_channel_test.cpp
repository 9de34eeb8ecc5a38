/*
 * Tests the menu channel in both directions, with the test playing the application. Requests to
 * show a dialog open a real message box as a child of the window, which the test finds, inspects
 * and closes by clicking its button. In the other direction, the channel sends the update command
 * to a handler set by the test.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QWidget>

#include <optional>

#include "main/menu_channel.h"
#include "runner/application_side.h"

using namespace orvelle::channels;
using orvelle::runner::MenuChannel;
using orvelle::testing::waitUntil;

namespace {

// The window comes first because the two members after it are given its address; it is therefore
// also destroyed last.
struct MenuChannelTest : ::testing::Test {
    QWidget window;
    orvelle::testing::ApplicationSide application{&window, "orvelle/menu"};
    MenuChannel menu{application.messenger, &window};
};

}  // namespace

TEST_F(MenuChannelTest, ShowNativeDialogShowsAnInformationBoxAndAnswersOnceItIsClosed) {
    struct Case {
        EncodableValue arguments;
        QString caption;
        QString text;
    };
    // A title that is missing or not a string gives the caption Orvelle, while one that is present
    // but not valid UTF-8 gives an empty caption. A message that is missing or not valid UTF-8
    // becomes a single space. Arguments that are not a map count as having neither.
    const Case cases[] = {
        {EncodableValue(), "Orvelle", " "},
        {EncodableMap{{"title", int32_t{5}}}, "Orvelle", " "},
        {EncodableMap{{"title", "Export"}, {"message", "Your video is ready."}}, "Export", "Your video is ready."},
        {EncodableMap{{"title", "\xff"}, {"message", "caf\xc3\xa9"}}, "", QString::fromUtf8("caf\xc3\xa9")},
        {EncodableMap{{"message", "\xc3"}}, "Orvelle", " "},
        {EncodableList{EncodableValue("Export")}, "Orvelle", " "},
    };
    for (const Case& item : cases) {
        std::optional<MethodReply> reply;
        // The fixture's blocking call cannot be used here: it waits for the reply, which comes
        // only after the box is closed further down.
        application.channel.invokeMethod("showNativeDialog", item.arguments, [&](const MethodReply& r) { reply = r; });
        QMessageBox* box = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (box = window.findChild<QMessageBox*>()) != nullptr; }));
        EXPECT_EQ(box->windowTitle(), item.caption);
        EXPECT_EQ(box->text(), item.text);
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        // Gives a reply sent too early the time to arrive, so that the next check can see it.
        orvelle::testing::drainEvents();
        EXPECT_FALSE(reply) << "answered before the box was closed";

        box->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
        EXPECT_EQ(reply->kind, MethodReply::Kind::success);
        EXPECT_TRUE(reply->value.isNull());
        // The old box must be gone before the next round, or the search there would find it
        // instead of the new one.
        ASSERT_TRUE(waitUntil([&] { return window.findChild<QMessageBox*>() == nullptr; }));
    }
}

TEST_F(MenuChannelTest, OtherMethodsAreNotImplemented) {
    // The update command travels only towards the application, so the native side does not answer
    // to its name.
    for (const char* method : {"newProject", "openProject", "checkForUpdates", ""}) {
        EXPECT_EQ(application.call(method, EncodableMap{{"title", "x"}}).kind, MethodReply::Kind::notImplemented)
            << method;
    }
    // The title passed along must not have opened a box by mistake.
    EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty());
}

TEST_F(MenuChannelTest, CheckForUpdatesReachesTheApplicationWithoutArguments) {
    std::vector<MethodCall> received;
    application.channel.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        received.push_back(call);
        result->success();
    });
    menu.sendCheckForUpdates();
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
    // A second copy of the command would be delivered here and break the count below.
    orvelle::testing::drainEvents();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "checkForUpdates");
    EXPECT_TRUE(received[0].arguments.isNull());
}
