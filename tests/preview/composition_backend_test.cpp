/*
 * Drives the preview composition backend through a real messenger while a scripted native end
 * records each call and plays back chosen replies. One half of the checks looks at what goes out,
 * the method names and argument maps. The other half looks at what comes back: how replies of a
 * wrong or missing type are converted, and which error replies become exceptions. Position events
 * run the opposite way, from the native end to a listener. Results arrive through futures, so the
 * tests wait for them before they look at the recorded calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "channels/channel_error.h"
#include "core/state_error.h"
#include "preview/model/method_channel_preview_composition_backend.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/scripted_native_channel.h"

using namespace orvelle;
using namespace orvelle::channels;
using orvelle::testing::awaitFuture;
using orvelle::testing::ScriptedNativeChannel;
using orvelle::testing::waitUntil;

namespace {

// Waits for the future to finish before calling waitForFinished, which by then has nothing to wait
// for and just rethrows a stored exception. A future that succeeded gives nullptr, which failsWith
// counts as no match.
template <typename T>
std::exception_ptr failureOf(QFuture<T> future) {
    waitUntil([&] { return future.isFinished(); });
    try {
        future.waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The type and the whole text must both match. A null failure or an exception of another type ends
// in false, so the caller's EXPECT_TRUE reports it and no exception leaves the test.
template <typename Error>
bool failsWith(const std::exception_ptr& failure, const std::string& text) {
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const Error& error) {
        return error.what() == text;
    } catch (...) {
    }
    return false;
}

// Member order matters: the scripted channel and the backend are both built on channels.messenger,
// so channels must be constructed first and destroyed last.
struct CompositionBackendTest : ::testing::Test {
    orvelle::testing::TestMessenger channels;
    ScriptedNativeChannel native{channels.messenger, "orvelle/composition_preview"};
    MethodChannelPreviewCompositionBackend backend{channels.messenger};
};

}  // namespace

TEST_F(CompositionBackendTest, EveryOperationSendsTheMapTheCompositorReads) {
    SphericalViewport viewport;
    viewport.yawDeg = 30.0;
    viewport.fovPresetId = "ultrawide";
    struct Case {
        std::function<QFuture<void>()> send;
        std::string method;
        EncodableValue arguments;
    };
    // Each row pairs a send with the exact map expected for it. An omitted timeline position
    // leaves its key out instead of sending zero, 5'000'000'000 checks that a position beyond 32
    // bits survives, and volume is held to 0.0 to 1.0, so 1.7 goes out as 1.0 and -0.5 as 0.0.
    // Pause carries a null value, while the viewport and dispose calls without arguments carry an
    // empty map.
    const std::vector<Case> cases{
        {[&] { return backend.updatePlan("{\"schemaVersion\":1}"); }, "updatePlan",
         EncodableMap{{"planJson", "{\"schemaVersion\":1}"}}},
        {[&] { return backend.play(); }, "play", EncodableMap{{"rate", 1.0}}},
        {[&] { return backend.play(int64_t{5'000'000'000}); }, "play",
         EncodableMap{{"timelineUs", int64_t{5'000'000'000}}, {"rate", 1.0}}},
        {[&] { return backend.pause(); }, "pause", EncodableValue()},
        {[&] { return backend.seek(2'500'000); }, "seek", EncodableMap{{"timelineUs", 2'500'000}, {"exact", false}}},
        {[&] { return backend.setVolume(1.7); }, "setVolume", EncodableMap{{"volume", 1.0}}},
        {[&] { return backend.setVolume(-0.5); }, "setVolume", EncodableMap{{"volume", 0.0}}},
        {[&] { return backend.setViewportOverride(); }, "setViewportOverride", EncodableMap{}},
        {[&] { return backend.setViewportOverride("c1", viewport); }, "setViewportOverride",
         EncodableMap{{"sourceId", "c1"},
                      {"viewport", EncodableMap{{"yawDeg", 30.0},
                                                {"pitchDeg", 0.0},
                                                {"rollDeg", 0.0},
                                                {"fovDeg", 90.0},
                                                {"fovPresetId", "ultrawide"}}}}},
        {[&] { return backend.dispose(); }, "dispose", EncodableMap{}},
        {[&] { return backend.dispose(4); }, "dispose", EncodableMap{{"sessionId", 4}}},
    };
    for (const Case& c : cases) {
        // The record is emptied for each row, so a count of one proves that the operation sent a
        // single message and that entry 0 belongs to this row.
        native.clearCalls();
        awaitFuture(c.send());
        ASSERT_EQ(native.calls().size(), 1u) << c.method;
        EXPECT_EQ(native.calls()[0].method, c.method);
        EXPECT_EQ(native.calls()[0].arguments, c.arguments) << c.method;
    }

    // Opening needs a map as its reply, so this one is scripted before the call. The caller passes
    // just the height 720; the width 1280 in the expected map is added by the backend.
    native.reply("open", EncodableMap{{"sessionId", 3}, {"textureId", int64_t{9}}});
    CompositionPlan plan;
    plan.revision = 2;
    awaitFuture(backend.open(plan, 720));
    EXPECT_EQ(native.calls().back().arguments,
              (EncodableValue(EncodableMap{
                  {"planJson", plan.toJsonText()}, {"outputWidth", 1280}, {"outputHeight", 720}})));
}

TEST_F(CompositionBackendTest, RepliesConvertWithDefaultsAndFixedFailures) {
    // Numbers of the wrong kind are converted, not refused: 3.9 is cut to session 3, and 1e300,
    // far outside the integer range, is held at INT64_MAX.
    native.reply("open", EncodableMap{{"sessionId", 3.9}, {"textureId", 1e300}});
    EXPECT_EQ(awaitFuture(backend.open("{}", 720)), (CompositionPreviewSession{3, INT64_MAX}));
    // An empty map still counts as a session. The missing ids fall back to 0 for the session and
    // -1 for the texture.
    native.reply("open", EncodableMap{});
    EXPECT_EQ(awaitFuture(backend.open("{}", 720)), (CompositionPreviewSession{0, -1}));
    // A reply that is no map at all cannot be filled with defaults, so the future fails with a
    // fixed StateError text. An error reply differs: it arrives as a ChannelError whose text is
    // the native message.
    native.reply("open", EncodableValue("session"));
    EXPECT_TRUE(failsWith<StateError>(failureOf(backend.open("{}", 720)), "Composition open did not return a session."));
    native.replyError("open", "bad_plan", "Invalid composition plan");
    const std::exception_ptr badPlan = failureOf(backend.open("{}", 720));
    EXPECT_TRUE(failsWith<ChannelError>(badPlan, "Invalid composition plan"));

    // The width 3840.0 becomes the integer 3840, and the height 2^40 is held at INT32_MAX. Keys
    // left out of the reply take their defaults, here 0 for the third field and 30.0 for the last.
    native.reply("probeMedia", EncodableMap{{"width", 3840.0}, {"height", int64_t{1} << 40}, {"durationMs", 1500}});
    EXPECT_EQ(awaitFuture(backend.probeMedia("/clip.mp4")), (CompositionMediaProbe{3840, INT32_MAX, 0, 1500.0, 30.0}));
    EXPECT_EQ(native.calls().back().arguments, EncodableValue(EncodableMap{{"path", "/clip.mp4"}}));
    // A null reply means that there is no probe result. It gives nullopt and does not fail the
    // future.
    native.reply("probeMedia", EncodableValue());
    EXPECT_EQ(awaitFuture(backend.probeMedia("/missing.mp4")), std::nullopt);

    native.reply("debugStats", EncodableMap{{"framesPresented", 12}});
    EXPECT_EQ(awaitFuture(backend.debugStats()), (EncodableMap{{"framesPresented", 12}}));
    // Statistics that come back as a list are replaced by an empty map, so a caller can read the
    // result without checking its type.
    native.reply("debugStats", EncodableList{1, 2});
    EXPECT_TRUE(awaitFuture(backend.debugStats()).empty());
    native.reply("debugDumpFrame", EncodableValue("/tmp/frame.png"));
    EXPECT_EQ(awaitFuture(backend.debugDumpFrame("/tmp/frame.png")), "/tmp/frame.png");

    // Operations that return nothing must still pass on a native error, with its code intact.
    // ADD_FAILURE is reached just when the await does not throw.
    native.replyError("updatePlan", "bad_plan", "Invalid composition plan");
    try {
        awaitFuture(backend.updatePlan("{"));
        ADD_FAILURE() << "an error reply must reach the caller";
    } catch (const ChannelError& error) {
        EXPECT_EQ(error.code(), "bad_plan");
    }
}

TEST_F(CompositionBackendTest, CapabilitiesAreUnavailableUnlessTheCompositorAnswersWithAMap) {
    // Each row scripts a reply and gives the expected availability and flat support. Any map means
    // available, but a flag counts just when it is a real boolean: the integer 1 leaves flat
    // support false. A null, an error and an unimplemented method all give the unavailable answer
    // without failing the future.
    const std::vector<std::pair<std::function<void()>, CompositionPreviewCapabilities>> cases{
        {[&] { native.reply("capabilities", EncodableMap{{"supportsFlat", true}, {"harness", true}}); },
         {true, true}},
        {[&] { native.reply("capabilities", EncodableMap{{"supportsFlat", 1}}); }, {true, false}},
        {[&] { native.reply("capabilities", EncodableValue()); }, {false, false}},
        {[&] { native.replyError("capabilities", "device_lost", "No device"); }, {false, false}},
        {[&] { native.replyNotImplemented("capabilities"); }, {false, false}},
    };
    for (const auto& [script, expected] : cases) {
        script();
        const CompositionPreviewCapabilities answered = awaitFuture(backend.capabilities());
        EXPECT_EQ(answered.available, expected.available);
        EXPECT_EQ(answered.supportsFlat, expected.supportsFlat);
    }

    // Nothing listens on this messenger, which is a different case from a native end that answers
    // with an error. The result is the same unavailable answer.
    orvelle::testing::TestMessenger lonely;
    MethodChannelPreviewCompositionBackend unanswered(lonely.messenger);
    EXPECT_FALSE(awaitFuture(unanswered.capabilities()).available);

    // A send the UI thread refuses is not "unavailable": it fails the caller.
    lonely.poster.clear();
    // The refusal is known at the time of the send, so the future is already finished when it is
    // returned and no events need to be run before checking it.
    QFuture<CompositionPreviewCapabilities> refused = unanswered.capabilities();
    EXPECT_TRUE(refused.isFinished());
    EXPECT_THROW(refused.waitForFinished(), ChannelSendRefused);
}

TEST_F(CompositionBackendTest, PositionEventsReachTheListenerAndEveryCallIsAnsweredWithNull) {
    std::vector<CompositionPositionUpdate> updates;
    std::vector<MethodReply> replies;
    const auto onReply = [&](const MethodReply& reply) { replies.push_back(reply); };

    native.invoke("position", EncodableMap{{"sessionId", 2}, {"timelineUs", int64_t{1'500'000}}, {"playing", true}},
                  onReply);
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 1; }));
    EXPECT_TRUE(updates.empty());  // no listener yet

    // The earlier position was answered but dropped, and setting a listener does not replay it.
    // What the listener collects starts with the next event.
    backend.setPositionListener([&](const CompositionPositionUpdate& update) { updates.push_back(update); });
    native.invoke("position", EncodableMap{{"sessionId", 2}, {"timelineUs", 2.5e6}, {"playing", true}}, onReply);
    // Missing and mistyped fields take defaults here too: no timelineUs gives 0, and the integer 1
    // is not accepted as true, so playing is false. The update is still delivered.
    native.invoke("position", EncodableMap{{"sessionId", 2}, {"playing", 1}}, onReply);
    // Neither a list in place of the map nor an unknown method reaches the listener, yet both must
    // be answered so that the sender is not left waiting.
    native.invoke("position", EncodableList{2, 3}, onReply);
    native.invoke("somethingElse", EncodableMap{}, onReply);
    // One reply from before the listener was set and four from after it make five. Just the two
    // calls with a position map after that point make updates.
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 5; }));

    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].sessionId, 2);
    EXPECT_EQ(updates[0].timelineUs, 2'500'000);
    EXPECT_TRUE(updates[0].playing);
    EXPECT_EQ(updates[1].timelineUs, 0);
    EXPECT_FALSE(updates[1].playing);
    for (const MethodReply& reply : replies) {
        EXPECT_EQ(reply.kind, MethodReply::Kind::success);
        EXPECT_TRUE(reply.value.isNull());
    }
}
