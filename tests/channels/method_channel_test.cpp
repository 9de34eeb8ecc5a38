/*
 * Drives two method channels that share one messenger and one channel name: a call made on one
 * side runs the handler set on the other, and the answer comes back as a reply callback or a
 * future. Delivery goes through a poster bound to a QObject's thread, so a test has to let the
 * event loop turn before it reads a result. Handlers may answer at once, from a worker, or not at
 * all. The last two tests clear the poster to stand for teardown and check what is refused,
 * dropped or failed after that.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <memory>
#include <optional>
#include <thread>

#include "channels/channel_error.h"
#include "channels/method_channel.h"
#include "channels/method_invocation.h"
#include "channels/ui_thread_poster.h"
#include "support/event_loop.h"

using namespace orvelle::channels;
using orvelle::testing::waitUntil;

namespace {

struct ChannelPair : ::testing::Test {
    // Declaration order matters: the poster points at the context, the messenger holds on to the
    // poster and the channels use the messenger. Members are destroyed in reverse, so nothing
    // outlives what it was built on.
    QObject uiContext;
    UiThreadPoster poster{&uiContext};
    ChannelMessenger messenger{poster};
    MethodChannel native{messenger, ChannelSide::native, "orvelle/test"};
    MethodChannel app{messenger, ChannelSide::application, "orvelle/test"};
};

}  // namespace

TEST_F(ChannelPair, ArgumentsArriveAsTheirOwnCopyWithIntWidthsKept) {
    std::optional<MethodCall> received;
    native.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        received = call;
        result->success(EncodableMap{{"echo", call.arguments}});
    });

    // The same number goes in twice at different widths, so a codec that merged integer types
    // would fail the checks below.
    EncodableMap arguments{{"small", int32_t{7}}, {"large", int64_t{7}}, {"bytes", std::vector<uint8_t>{1, 2}}};
    std::optional<MethodReply> reply;
    app.invokeMethod("echo", arguments, [&](const MethodReply& r) { reply = r; });
    arguments["small"] = int32_t{99};  // the caller's later changes do not reach the handler

    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->method, "echo");
    const EncodableValue* small = received->arguments.find("small");
    const EncodableValue* large = received->arguments.find("large");
    ASSERT_TRUE(small && large);
    EXPECT_TRUE(small->getIf<int32_t>() && *small->getIf<int32_t>() == 7);
    EXPECT_TRUE(large->getIf<int64_t>());
    EXPECT_FALSE(large->getIf<int32_t>());
    // Equality includes the stored width: 7 held in 32 bits is not equal to 7 held in 64 bits.
    EXPECT_FALSE(EncodableValue(int32_t{7}) == EncodableValue(int64_t{7}));
    EXPECT_EQ(reply->kind, MethodReply::Kind::success);
    // Compared with the handler's copy, because the caller's map now holds 99 under "small".
    EXPECT_EQ(*reply->value.find("echo"), received->arguments);
}

TEST_F(ChannelPair, ReplyAnsweredOnAWorkerArrivesOnTheUiThreadExactlyOnce) {
    std::thread worker;
    std::atomic<int> acceptedAnswers{0};
    native.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
        // The result can only be moved, so the worker's closure takes ownership and the handler
        // returns before an answer exists.
        worker = std::thread([&, result = std::move(result)]() mutable {
            acceptedAnswers += result->success(int32_t{1}) ? 1 : 0;
            acceptedAnswers += result->error("late_error", "ignored") ? 1 : 0;
            acceptedAnswers += result->notImplemented() ? 1 : 0;
        });
    });

    int replies = 0;
    QThread* replyThread = nullptr;
    app.invokeMethod("work", EncodableValue(), [&](const MethodReply& reply) {
        ++replies;
        replyThread = QThread::currentThread();
        EXPECT_EQ(reply.kind, MethodReply::Kind::success);
    });
    ASSERT_TRUE(waitUntil([&] { return replies > 0; }));
    // The worker exists once the handler has run, and it may still be making its two late attempts
    // when the reply arrives. Joining makes the count final, and the drain afterwards would bring
    // in a second reply if one had been queued.
    worker.join();
    orvelle::testing::drainEvents();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(acceptedAnswers.load(), 1);
    EXPECT_EQ(replyThread, uiContext.thread());
}

TEST_F(ChannelPair, ErrorsCarryCodeMessageAndDetails) {
    native.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method == "fail") {
            result->error("bad_plan", "The plan could not be read.", EncodableMap{{"line", int32_t{3}}});
        } else if (call.method == "forget") {
            // dropped without an answer
        } else {
            result->notImplemented();
        }
    });

    std::vector<MethodReply> replies;
    for (const char* method : {"fail", "forget", "unknown"}) {
        // The calls go out without waiting in between, so the indexes below also rely on replies
        // keeping the order of the calls.
        app.invokeMethod(method, EncodableValue(), [&](const MethodReply& r) { replies.push_back(r); });
    }
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 3; }));
    EXPECT_EQ(replies[0].kind, MethodReply::Kind::error);
    EXPECT_EQ(replies[0].errorCode, "bad_plan");
    EXPECT_EQ(replies[0].errorMessage, "The plan could not be read.");
    ASSERT_TRUE(replies[0].errorDetails);
    EXPECT_EQ(*replies[0].errorDetails->find("line"), EncodableValue(int32_t{3}));
    EXPECT_EQ(replies[1].kind, MethodReply::Kind::error);
    // Destroying a result that was not answered sends this error, so a caller is not left waiting.
    EXPECT_EQ(replies[1].errorCode, "no_reply");
    EXPECT_EQ(replies[2].kind, MethodReply::Kind::notImplemented);
}

TEST_F(ChannelPair, ChannelWithoutHandlerFailsWithItsOwnKind) {
    MethodChannel nobody(messenger, ChannelSide::application, "orvelle/nobody");
    std::optional<MethodReply> reply;
    nobody.invokeMethod("anything", EncodableValue(), [&](const MethodReply& r) { reply = r; });
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    // Differs from notImplemented, which is an answer a handler gives itself.
    EXPECT_EQ(reply->kind, MethodReply::Kind::missingHandler);
}

TEST_F(ChannelPair, EventsFromTheNativeSideReachTheApplicationHandler) {
    std::vector<int64_t> positions;
    app.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        int64_t timelineUs = 0;
        // The name is tested first, so the argument lookup is dereferenced only for "position"
        // events.
        if (call.method == "position" && call.arguments.find("timelineUs")->toInt64(timelineUs)) {
            positions.push_back(timelineUs);
        }
        result->success();
    });
    std::thread renderThread([&] {
        // A render thread hands the event to the UI thread; it never calls the application itself.
        poster.post([&] { native.invokeMethod("position", EncodableMap{{"timelineUs", int64_t{5'000'000}}}); });
    });
    renderThread.join();
    ASSERT_TRUE(waitUntil([&] { return !positions.empty(); }));
    EXPECT_EQ(positions.front(), 5'000'000);
}

TEST_F(ChannelPair, PostsAfterTeardownAreDroppedIncludingQueuedOnes) {
    int ran = 0;
    EXPECT_TRUE(poster.post([&] { ++ran; }));  // queued before the slot is cleared
    poster.clear();
    EXPECT_FALSE(poster.post([&] { ++ran; }));
    native.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
        ++ran;
        result->success();
    });
    // The refusal shows at once in the return value; the drain then proves that neither the
    // handler nor the earlier queued post runs.
    EXPECT_FALSE(app.invokeMethod("late"));
    orvelle::testing::drainEvents();
    EXPECT_EQ(ran, 0);
}

// A handler that answers on a worker while the window goes away: the answer is dropped with the
// UI thread's queue, and the caller's future fails rather than reading as cancelled (a failure
// handler behind a continuation would read a cancelled future's missing result).
TEST_F(ChannelPair, AnAnswerDroppedWithTheWindowFailsTheAwaitedCall) {
    std::unique_ptr<MethodResult> held;
    native.setMethodCallHandler(
        [&](const MethodCall&, std::unique_ptr<MethodResult> result) { held = std::move(result); });
    QFuture<EncodableValue> reply = invokeMethodForReply(app, "open");
    ASSERT_TRUE(waitUntil([&] { return held != nullptr; }));
    std::optional<bool> handled;
    // Unset means that no failure branch ran, so `handled` tells a failure from a chain that
    // merely finished.
    QFuture<bool> chain = reply.then(&uiContext, [](const EncodableValue&) { return true; })
                              .onFailed(&uiContext, [&] {
                                  handled = false;
                                  return false;
                              });
    poster.clear();
    held.reset();  // answers "no_reply" into a queue that no longer runs
    // Qt delivers these continuations to uiContext itself, not through the poster, so they still
    // run after the clear.
    ASSERT_TRUE(waitUntil([&] { return chain.isFinished(); }));
    EXPECT_THROW(reply.waitForFinished(), ChannelSendRefused);
    EXPECT_EQ(handled, std::optional<bool>(false));
    EXPECT_FALSE(chain.result());
}
