// The composition harness's seek stress against a scripted compositor: the seek targets of a cycle
// on both sides of the boundary, clamped to the timeline, the run into the boundary and the
// closing pause at the odd offset; nothing new starts once the screen is gone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "main/model/composition_seek_stress.h"
#include "preview/model/method_channel_preview_composition_backend.h"
#include "support/event_loop.h"
#include "support/manual_delays.h"
#include "support/scripted_native_channel.h"

using namespace orvelle;
using orvelle::channels::EncodableMap;
using orvelle::testing::ScriptedNativeChannel;
using orvelle::testing::waitUntil;

namespace {

// "seek 7700000", "play", "pause" for each call the compositor saw.
std::vector<std::string> stressCalls(const ScriptedNativeChannel& compositor) {
    // Flattens the recorded calls to text in the order they arrived. A seek whose arguments are
    // not a map, or that has no `timelineUs`, throws and fails the test.
    std::vector<std::string> calls;
    for (const channels::MethodCall& call : compositor.calls()) {
        std::string text = call.method;
        if (call.method == "seek") {
            const auto& map = std::get<EncodableMap>(call.arguments);
            // Small times travel as 32-bit integers.
            const channels::EncodableValue& time = map.at("timelineUs");
            const auto* narrow = time.getIf<int32_t>();
            // 7700000 fits in 32 bits, which reach to 2147483647 us, or nearly 36 minutes; beyond
            // that the 64-bit form is read.
            text += " " + std::to_string(narrow ? int64_t{*narrow} : std::get<int64_t>(time));
        }
        calls.push_back(text);
    }
    return calls;
}

}  // namespace

TEST(CompositionSeekStress, SeeksAroundTheBoundaryPlaysIntoItAndPausesAtTheOddOffset) {
    struct Case {
        const char* name;
        // The boundary, the end of the timeline and the number of cycles, with times in
        // microseconds.
        CompositionSeekStress::Setup setup;
        std::vector<std::string> calls;
    };
    // The first case shows the offsets unclamped: 300000 before the boundary, 450000 after it,
    // then 300000 further out on either side each time, up to 1350000. The run-in starts 2000000
    // before it, and the closing seek lies 1234567 before it. In the second case 1000000 + 750000
    // passes the end and becomes 1500000, while 1000000 - 1200000 becomes 0.
    const std::vector<Case> cases{
        {"a boundary in the middle",
         {8'000'000, 16'000'000, 1},
         {"seek 7700000", "seek 8450000", "seek 7400000", "seek 8750000", "seek 7100000", "seek 9050000",
          "seek 6800000", "seek 9350000", "seek 6000000", "play", "pause", "seek 6765433"}},
        {"a boundary near both ends",
         {1'000'000, 1'500'000, 1},
         {"seek 700000", "seek 1450000", "seek 400000", "seek 1500000", "seek 100000", "seek 1500000", "seek 0",
          "seek 1500000", "seek 0", "play", "pause", "seek 0"}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        orvelle::testing::TestMessenger channels;
        ScriptedNativeChannel compositor{channels.messenger, MethodChannelPreviewCompositionBackend::kChannelName};
        MethodChannelPreviewCompositionBackend backend(channels.messenger);
        orvelle::testing::ManualDelays delays;
        CompositionSeekStress stress(backend, entry.setup, delays.delay(), [] { return true; });
        QFuture<void> done = stress.run();
        // Eight seeks, four on each side, are each followed by a wait of 90, released here by
        // hand. The ninth seek has no such wait: it leads straight to the play.
        for (int seek = 0; seek < 8; ++seek) {
            ASSERT_TRUE(waitUntil([&] { return delays.count(90) == 1; }));
            delays.fire(90);
        }
        // The play runs until this delay fires; only then may the pause and the closing seek
        // follow.
        ASSERT_TRUE(waitUntil([&] { return delays.count(3500) == 1; }));
        delays.fire(3500);
        ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
        EXPECT_EQ(stressCalls(compositor), entry.calls);
    }
}

TEST(CompositionSeekStress, NoNewStepOnceTheScreenIsGone) {
    orvelle::testing::TestMessenger channels;
    ScriptedNativeChannel compositor{channels.messenger, MethodChannelPreviewCompositionBackend::kChannelName};
    MethodChannelPreviewCompositionBackend backend(channels.messenger);
    orvelle::testing::ManualDelays delays;
    bool shown = true;
    CompositionSeekStress stress(backend, {8'000'000, 16'000'000, 3}, delays.delay(), [&] { return shown; });
    QFuture<void> done = stress.run();
    ASSERT_TRUE(waitUntil([&] { return delays.count(90) == 1; }));
    // The screen goes while the first wait is pending, so the stress finds out only when the delay
    // fires. Neither the second seek nor the play follows, though three cycles were asked for, but
    // the pause and the closing seek are still sent.
    shown = false;
    delays.fire(90);
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    EXPECT_EQ(stressCalls(compositor), (std::vector<std::string>{"seek 7700000", "pause", "seek 6765433"}));
}
