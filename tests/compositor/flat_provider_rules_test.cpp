/*
 * Checks the decisions behind a flat source provider as plain functions of plain values: when to
 * prime again, decode on or wait, which queued frame to show, how long to wait before reopening,
 * and how far to shrink the pool. No decoder, GPU or real clock takes part; stream times are
 * passed in microseconds and waits in seconds. Most tests are tables whose neighbouring rows lie
 * on both sides of a limit, so changing a limit or its rounding breaks a named row. One test goes
 * further and runs ChooseFrame tick after tick on a simulated queue, to check the sequence of
 * pictures on the screen and not just single choices.
 */
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compositor/flat_provider_rules.h"

using namespace orvelle::runner;

// A rate of 1.0 or less is not taken as a real one and gives 1,000,000 / 30 = 33,333 us. Others
// are divided out and the fraction is lost: 59.94 gives 16,683.35, so 16,683.
TEST(FlatProviderRules, FrameDurationFallsBackToThirtyFramesASecond) {
    EXPECT_EQ(FrameDurationUs(0.0), 33'333);
    EXPECT_EQ(FrameDurationUs(1.0), 33'333);
    EXPECT_EQ(FrameDurationUs(-5.0), 33'333);
    EXPECT_EQ(FrameDurationUs(59.94), 16'683);
    EXPECT_EQ(FrameDurationUs(25.0), 40'000);
}

namespace {

// A streaming provider: reader open, frames 1,000,000..1,100,000 queued, last reprime long ago.
PrimeState StreamingState() {
    PrimeState state;
    state.readerOpen = true;
    state.firstReadyUs = 1'000'000;
    state.newestReadyUs = 1'100'000;
    // One fewer than in the "enough queued" case below.
    state.queued = 4;
    state.primedAtUs = 1'000'000;
    // Ten seconds is well past the short waits after a prime or a failed one, so a case built on
    // this state is held back by a wait only if it sets a smaller value itself.
    state.sinceLastPrime = 10.0;
    state.sinceFailedPrime = 10.0;
    return state;
}

}  // namespace

// Each case changes a few fields of the streaming state and asks for one target. The window ahead
// is 1.3 s throughout.
TEST(FlatProviderRules, PrimeDecisionTable) {
    struct Case {
        const char* name;
        PrimeState state;
        int64_t targetUs;
        // A forced prime skips the pause after a recent prime, but not the wait after a failed
        // open or a failed prime.
        bool force;
        PrimeAction action;
        std::string reason;
    };
    // No reader is open in this state, so the first request has to prime whatever its target.
    PrimeState fresh;
    fresh.sinceLastPrime = 10.0;
    // A prime to 5 s is already on its way. It covers targets from 0.5 s before it to one window
    // after it, 4,500,000 to 6,300,000; beyond that the target is judged against the queue again.
    PrimeState pending = StreamingState();
    pending.pendingPrimeUs = 5'000'000;
    PrimeState recent = StreamingState();
    recent.sinceLastPrime = 0.4;
    PrimeState exhausted = StreamingState();
    exhausted.exhausted = true;
    PrimeState retired = StreamingState();
    // Resuming after retirement does not wait: it primes 0.1 s after the last prime, even
    // unforced.
    retired.wasRetired = true;
    retired.sinceLastPrime = 0.1;
    PrimeState openFailed = StreamingState();
    // After a failed open the wait is a full second, so 0.7 s is too early even for a forced
    // request.
    openFailed.openFailed = true;
    openFailed.sinceLastPrime = 0.7;
    // Decoding has ended and the queue is empty, so just the held frame at 3 s is left to judge
    // by. It serves 2.6 s, 0.4 s before it; 0.5 s is too far back, and 4.4 s is more than a window
    // ahead.
    PrimeState drained = StreamingState();
    drained.firstReadyUs.reset();
    drained.newestReadyUs.reset();
    drained.exhausted = true;
    drained.heldUs = 3'000'000;
    PrimeState full = StreamingState();
    full.queued = 5;
    // The last prime, to 8 s, gave nothing half a second ago. Nearby and later targets wait, but
    // one 100 ms earlier may succeed where that one did not, so it is tried at once.
    PrimeState failed = StreamingState();
    failed.exhausted = true;
    failed.firstReadyUs.reset();
    failed.newestReadyUs.reset();
    failed.failedPrimeUs = 8'000'000;
    failed.sinceFailedPrime = 0.5;
    // Decoding ahead with nothing uploaded yet: the held frame at 1 s, decoded up to 1.1 s.
    PrimeState decodingAhead = StreamingState();
    decodingAhead.firstReadyUs.reset();
    decodingAhead.newestReadyUs.reset();
    decodingAhead.heldUs = 1'000'000;
    // Decoded but not uploaded. The window is measured from here when it is set, up to 2,400,000,
    // and from the held frame when it is not, up to 2,300,000.
    decodingAhead.newestRawUs = 1'100'000;
    decodingAhead.queued = 3;
    PrimeState heldOnly = decodingAhead;
    heldOnly.newestRawUs.reset();
    heldOnly.queued = 0;
    // Rows that differ by 1 us fix the limits as inclusive. With the newest frame at 1,100,000, a
    // target of 2,400,000 just wakes the worker and 2,400,001 primes again. Backwards, the first
    // frame at 1,000,000 allows 500,000 but not 499,999.
    const Case cases[] = {
        {"first prime", fresh, 0, false, PrimeAction::reprime, "closed"},
        {"nothing ready, beyond the window after the newest decoded", decodingAhead, 2'400'001, true,
         PrimeAction::reprime, "forward-jump"},
        {"nothing ready, within the window after the newest decoded", decodingAhead, 2'400'000, true,
         PrimeAction::wakeWorker, ""},
        {"nothing ready or decoded, beyond the window after the held frame", heldOnly, 2'300'001, true,
         PrimeAction::reprime, "forward-jump"},
        {"nothing ready or decoded, within the window after the held frame", heldOnly, 2'300'000, true,
         PrimeAction::wakeWorker, ""},
        {"backward by exactly half a second", StreamingState(), 500'000, true, PrimeAction::wakeWorker, ""},
        {"backward by half a second and 1 us", StreamingState(), 499'999, true, PrimeAction::reprime, "backward"},
        {"forward beyond the window", StreamingState(), 2'400'001, true, PrimeAction::reprime, "forward-jump"},
        {"forward within the window", StreamingState(), 2'400'000, true, PrimeAction::wakeWorker, ""},
        {"forward beyond while exhausted", exhausted, 2'400'001, true, PrimeAction::nothing, ""},
        {"enough queued", full, 1'050'000, false, PrimeAction::nothing, ""},
        {"unforced 0.4 s after a reprime", recent, 100'000, false, PrimeAction::nothing, ""},
        {"forced 0.4 s after a reprime", recent, 100'000, true, PrimeAction::reprime, "backward"},
        {"pending prime covers half a second before", pending, 4'500'000, true, PrimeAction::nothing, ""},
        {"pending prime covers one window after", pending, 6'300'000, true, PrimeAction::nothing, ""},
        {"pending prime does not cover further", pending, 6'300'001, true, PrimeAction::reprime, "forward-jump"},
        {"retired resumes at once", retired, 1'000'000, false, PrimeAction::reprime, "idle-resume"},
        {"failed open waits a second", openFailed, 1'000'000, true, PrimeAction::nothing, ""},
        {"held frame still serves", drained, 2'600'000, true, PrimeAction::nothing, ""},
        {"held frame too far", drained, 500'000, true, PrimeAction::reprime, "backward"},
        {"drained and beyond the held frame", drained, 4'400'000, true, PrimeAction::reprime, "exhausted"},
        {"same target as the failed prime", failed, 8'010'000, true, PrimeAction::nothing, ""},
        {"another target within the back-off", failed, 9'500'000, true, PrimeAction::nothing, ""},
        {"more than a frame before the failed prime", failed, 7'900'000, true, PrimeAction::reprime, "exhausted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrimeDecision decision = DecidePrime(c.state, c.targetUs, 1'300'000, c.force);
        EXPECT_EQ(decision.action, c.action);
        // The reason is checked for a new prime only; for the other actions it is compared with
        // itself, so their reason column has no effect.
        EXPECT_EQ(decision.reason, c.action == PrimeAction::reprime ? c.reason : decision.reason);
    }
    // The prime that goes ahead in spite of an earlier failure also drops the memory of it;
    // otherwise the old failure would go on holding back targets near it.
    EXPECT_TRUE(DecidePrime(failed, 7'900'000, 1'300'000, true).clearFailedPrime);
    EXPECT_EQ(DecidePrime(fresh, 0, 1'300'000, false).headUs, 0);
}

// A file that cannot be opened is tried again less and less often, not every second for ever.
TEST(FlatProviderRules, ReopeningAFileThatFailedBacksOff) {
    // The wait doubles from the second failure on: 1, 2, 4 and, at the fifth, 16 seconds. The
    // sixth would make 32 and is held at 30, and so is the fortieth, where plain doubling would
    // have grown out of all use.
    for (const auto& [failures, seconds] : std::vector<std::pair<int32_t, double>>{
             {0, 1.0}, {1, 1.0}, {2, 2.0}, {3, 4.0}, {5, 16.0}, {6, 30.0}, {40, 30.0}}) {
        EXPECT_EQ(ReopenBackoffSeconds(failures), seconds) << failures << " failures";
    }
    PrimeState thirdFailure;
    thirdFailure.openFailed = true;
    thirdFailure.exhausted = true;
    // Three failures mean a wait of 4 s. The large `sinceFailedPrime` keeps the separate wait
    // after a failed prime out of the result.
    thirdFailure.openFailures = 3;
    thirdFailure.sinceFailedPrime = 100.0;
    // The limit is inclusive: 3.9 s is too soon, 4.0 s tries again. The request is forced, which
    // does not shorten the wait.
    for (const auto& [since, action] : std::vector<std::pair<double, PrimeAction>>{
             {1.5, PrimeAction::nothing}, {3.9, PrimeAction::nothing}, {4.0, PrimeAction::reprime}}) {
        thirdFailure.sinceLastPrime = since;
        const PrimeDecision decision = DecidePrime(thirdFailure, 2'000'000, 1'300'000, true);
        EXPECT_EQ(decision.action, action) << since << " s after the last try";
        EXPECT_EQ(decision.reason, action == PrimeAction::reprime ? "closed" : decision.reason);
    }
}

TEST(FlatProviderRules, FrameChoiceTable) {
    // The asked time `t` and the frame duration `d`. A frame is due up to half a duration early,
    // here 16,666 us.
    constexpr int64_t t = 10'000'000;
    constexpr int64_t d = 33'333;
    struct Case {
        const char* name;
        // Times paired with the generation of the prime they came from, oldest first. The current
        // generation in this test is 1.
        std::deque<QueuedFrameTime> ready;
        std::optional<QueuedFrameTime> held;
        // How many frames leave the front of the queue. If `showTaken` is set, the last of them is
        // the one shown and those before it are skipped.
        std::size_t taken;
        bool showTaken;
        bool showHeld;
    };
    // In the first row the frames at t - 40,000 and t - 7,000 are due and t + 20,000 is not, so
    // two are taken and the second is shown. With nothing due, an early frame may stand in up to
    // 500,000 us ahead, but a held frame of the current generation within that distance goes
    // first, because it keeps the picture steady.
    const Case cases[] = {
        {"newest due frame", {{t - 40'000, 1}, {t - 7'000, 1}, {t + 20'000, 1}}, std::nullopt, 2, true, false},
        {"half a frame early counts as due", {{t + d / 2, 1}}, std::nullopt, 1, true, false},
        {"early frame rather than nothing", {{t + 400'000, 1}}, std::nullopt, 1, true, false},
        {"held frame close by wins over an early one",
         {{t + 400'000, 1}},
         QueuedFrameTime{t - 100'000, 1},
         0,
         false,
         true},
        {"held frame of an old generation is ignored",
         {{t + 400'000, 1}},
         QueuedFrameTime{t - 100'000, 0},
         1,
         true,
         false},
        {"too early and nothing held", {{t + 500'001, 1}}, std::nullopt, 0, false, false},
        {"held frame too far", {}, QueuedFrameTime{t - 500'001, 1}, 0, false, false},
        {"held frame of an old generation alone", {}, QueuedFrameTime{t, 0}, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameChoice choice = ChooseFrame(c.ready, c.held, 1, t, d);
        EXPECT_EQ(choice.taken, c.taken);
        EXPECT_EQ(choice.showTaken, c.showTaken);
        EXPECT_EQ(choice.showHeld, c.showHeld);
    }
}

// While a prime to the asked time is under way, the frames it decodes on its way there are taken
// off the queue but never shown (the picture on screen stays); its target's frame is shown as
// soon as it is queued, and a time before the target shows what is due then.
TEST(FlatProviderRules, APrimesFramesOnItsWayAreNotShown) {
    constexpr int64_t target = 9'500'000;
    constexpr int64_t d = 33'333;
    struct Case {
        const char* name;
        std::deque<QueuedFrameTime> ready;
        int64_t timeUs;
        // The target of the prime under way, empty when there is none. Frames are held back only
        // while the asked time is that target, not an earlier one.
        std::optional<int64_t> priming;
        std::size_t taken;
        bool showTaken;
    };
    // Half a frame before 9,500,000 is 9,483,334, and a frame from there on counts as the
    // target's. The one at 9,466,666 does not, so it is passed over. Without a prime the newest
    // due frame is shown even when it is four seconds old.
    const Case cases[] = {
        {"frames seconds before the target", {{5'500'000, 1}, {5'533'333, 1}, {5'566'666, 1}}, target, target, 3,
         false},
        {"the target's frame behind the pre-roll", {{9'433'333, 1}, {9'466'666, 1}, {9'500'000, 1}}, target, target, 3,
         true},
        {"half a frame before the target reaches it", {{target - d / 2, 1}}, target, target, 1, true},
        {"an asked time before the target shows what is due then", {{5'500'000, 1}, {5'533'333, 1}}, 5'533'333,
         target, 2, true},
        {"no prime under way", {{5'500'000, 1}, {5'533'333, 1}}, target, std::nullopt, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No frame is held here, so `showHeld` must be false in every row.
        const FrameChoice choice = ChooseFrame(c.ready, std::nullopt, 1, c.timeUs, d, c.priming);
        EXPECT_EQ(choice.taken, c.taken);
        EXPECT_EQ(choice.showTaken, c.showTaken);
        EXPECT_FALSE(choice.showHeld);
    }
}

// Paused at 5 s with 5.033..5.4 s decoded ahead and key frames every second, a target the decoder
// has yet to reach is decoded on to unless a seek decodes fewer pictures; playing, or with the
// target already decoded, nothing changes.
TEST(FlatProviderRules, APausedTargetJustAheadIsDecodedOnToUnlessASeekIsShorter) {
    constexpr int64_t d = 33'333;
    // The twelve queued frames run from 5,033,333 to 5,400,000 at one duration apart.
    PrimeState paused;
    paused.readerOpen = true;
    paused.paused = true;
    paused.firstReadyUs = 5'033'333;
    paused.newestReadyUs = 5'400'000;
    paused.heldUs = 5'000'000;
    paused.queued = 12;
    paused.primedAtUs = 5'000'000;
    paused.sinceLastPrime = 10.0;
    paused.sinceFailedPrime = 10.0;
    // Where a seek to the target would have to start decoding. Its distance from the target is the
    // cost of a seek, set against the distance from the newest decoded picture.
    paused.seekPointUs = 5'000'000;
    PrimeState playing = paused;
    playing.paused = false;
    PrimeState rawAhead = paused;
    rawAhead.newestRawUs = 5'500'000;
    PrimeState keyFrameNear = paused;
    keyFrameNear.seekPointUs = 5'433'333;
    PrimeState keyFrameNearer = paused;
    keyFrameNearer.seekPointUs = 5'500'000;
    // Without a known seek point there is nothing to compare, so a target inside the window is
    // decoded on to.
    PrimeState unindexed = paused;
    unindexed.seekPointUs.reset();
    PrimeState ended = paused;
    ended.exhausted = true;
    PrimeState nothingQueued = paused;
    nothingQueued.firstReadyUs.reset();
    nothingQueued.newestReadyUs.reset();
    nothingQueued.queued = 0;
    struct Case {
        const char* name;
        PrimeState state;
        int64_t targetUs;
        PrimeAction action;
    };
    // Costs for a target of 5,750,000: from 5,400,000 there are 10 more pictures, from the key
    // frame at 5,000,000 there are 23 with the key frame itself, from 5,500,000 there are 8. At
    // 5,433,333 both ways cost 10, and the tie goes to decoding on, which keeps what is queued.
    // The newest picture covers times up to half a frame after it, 5,416,666; one more microsecond
    // needs the next picture.
    const Case cases[] = {
        {"750 ms ahead: 10 pictures on against 23 from the key frame", paused, 5'750'000, PrimeAction::decodeOn},
        {"the target's picture is the newest decoded", paused, 5'400'000 + d / 2, PrimeAction::nothing},
        {"just past the newest decoded", paused, 5'400'000 + d / 2 + 1, PrimeAction::decodeOn},
        {"the target's picture waits for its upload", rawAhead, 5'500'000, PrimeAction::nothing},
        {"decoding on from a picture not yet uploaded", rawAhead, 5'750'000, PrimeAction::decodeOn},
        {"a key frame nearer than the decoder: 8 pictures against 10", keyFrameNearer, 5'750'000,
         PrimeAction::reprime},
        {"a key frame as near as the decoder: 10 pictures either way", keyFrameNear, 5'750'000,
         PrimeAction::decodeOn},
        {"no seek point in the index", unindexed, 6'500'000, PrimeAction::decodeOn},
        {"beyond the window is a forward jump", paused, 6'700'001, PrimeAction::reprime},
        {"decoding ended", ended, 5'750'000, PrimeAction::nothing},
        {"playing: decoding ahead goes on", playing, 5'750'000, PrimeAction::nothing},
        {"nothing queued, decoded up to the held frame", nothingQueued, 5'750'000, PrimeAction::decodeOn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrimeDecision decision = DecidePrime(c.state, c.targetUs, 1'300'000, true);
        EXPECT_EQ(decision.action, c.action);
        // Here the reason is checked for every action. A seek chosen because it is shorter is
        // named "forward-jump" just like one beyond the window.
        EXPECT_EQ(decision.reason, c.action == PrimeAction::reprime ? "forward-jump" : "");
    }
}

namespace {

// The pictures the screen shows, in turn, from a click on: each tick the next batch of decoded
// frames joins the queue and the choice is applied as the provider applies it.
std::vector<int64_t> PicturesShownAfterAClick(std::deque<QueuedFrameTime> ready,
                                              const std::vector<std::vector<int64_t>>& arrivals, int64_t timeUs,
                                              std::optional<int64_t> priming, bool paused, bool decodingEnded) {
    constexpr int64_t d = 33'333;
    constexpr uint64_t generation = 1;
    // The picture on the screen when the click comes. With a prime under way it belongs to the
    // generation before, so ChooseFrame does not count it as a frame for the new time.
    std::optional<QueuedFrameTime> held = QueuedFrameTime{5'000'000, priming ? generation - 1 : generation};
    std::vector<int64_t> shown;
    // Runs three ticks past the last batch, so a choice that comes late, or a wrong extra picture,
    // still shows up. A case without arrivals gets just these three.
    for (std::size_t tick = 0; tick <= arrivals.size() + 2; ++tick) {
        if (tick < arrivals.size()) {
            for (const int64_t ptsUs : arrivals[tick]) {
                ready.push_back({ptsUs, generation});
            }
            // The prime counts as finished once the newest arrival is within half a frame of its
            // target, before this tick's choice is made. Cleared later, the target's own picture
            // would wait a tick. Looking at the last arrival is enough because batches are in time
            // order.
            if (priming && !arrivals[tick].empty() && arrivals[tick].back() >= *priming - d / 2) {
                priming.reset();
            }
        }
        // True from the tick that brings the last batch, since nothing can come after it.
        const bool ended = decodingEnded && tick + 1 >= arrivals.size();
        const FrameChoice choice = ChooseFrame(ready, held, generation, timeUs, d, priming, paused, ended);
        std::optional<QueuedFrameTime> candidate;
        // Taken frames leave the queue whether or not they are shown; those not shown are lost, as
        // the next tick starts with what remains.
        for (std::size_t i = 0; i < choice.taken; ++i) {
            candidate = ready.front();
            ready.pop_front();
        }
        if (choice.showTaken && candidate) {
            held = candidate;
            // Notes changes of the picture only, so showing the same one again does not lengthen
            // the list.
            if (shown.empty() || shown.back() != candidate->ptsUs) {
                shown.push_back(candidate->ptsUs);
            }
        }
    }
    return shown;
}

// Three pictures a tick from `fromUs` on, every 33,333 us, up to and with `toUs`.
std::vector<std::vector<int64_t>> ThreeATick(int64_t fromUs, int64_t toUs) {
    std::vector<std::vector<int64_t>> ticks;
    for (int64_t ptsUs = fromUs; ptsUs <= toUs; ptsUs += 33'333) {
        // Starts a new batch when the last one has three pictures; the final batch may be shorter.
        if (ticks.empty() || ticks.back().size() == 3) {
            ticks.emplace_back();
        }
        ticks.back().push_back(ptsUs);
    }
    return ticks;
}

// A queue as decoding ahead leaves it: pictures of generation 1 every 33,333 us, both ends
// included when they lie on that grid.
std::deque<QueuedFrameTime> Queued(int64_t fromUs, int64_t toUs) {
    std::deque<QueuedFrameTime> ready;
    for (int64_t ptsUs = fromUs; ptsUs <= toUs; ptsUs += 33'333) {
        ready.push_back({ptsUs, 1});
    }
    return ready;
}

}  // namespace

// Paused at 5 s and clicked 740 ms ahead (5,733,326 us is the target's picture): the screen changes
// once, to the target's own picture, however the pictures before it reach the queue. Playing, the
// newest due frame is shown as it comes.
TEST(FlatProviderRules, APausedSeekShowsOnlyTheTargetsPicture) {
    constexpr int64_t click = 5'740'000;
    // Picture 22 after 5 s, 6,674 us before the click. The next one is 26,659 us after it, more
    // than half a frame, so it is not due.
    constexpr int64_t own = 5'000'000 + 22 * 33'333;
    const std::deque<QueuedFrameTime> readAhead = Queued(5'033'333, 5'399'996);
    struct Case {
        const char* name;
        std::deque<QueuedFrameTime> ready;
        std::vector<std::vector<int64_t>> arrivals;
        int64_t timeUs;
        std::optional<int64_t> priming;
        bool paused;
        bool decodingEnded;
        std::vector<int64_t> shown;
    };
    // Batches up to 5,699,993, then a jump to 5,899,991. Once a picture beyond the click is
    // queued, the target's own can no longer come, and the one before the gap is shown.
    std::vector<std::vector<int64_t>> gapped = ThreeATick(5'433'329, 5'699'993);
    gapped.push_back({5'899'991});
    // What settles a paused choice differs by row: the target's own picture arriving, a later
    // picture proving a gap, or the end of decoding. In the playing row the first tick brings
    // pictures up to 5,499,995 and the second 5,533,328, and both are shown.
    const Case cases[] = {
        {"inside the read-ahead: every picture on the way queued", readAhead, ThreeATick(5'433'329, 5'899'991),
         click, std::nullopt, true, false, {own}},
        {"inside the read-ahead: decoding on, only the target's queued", readAhead, {{}, {}, {own, own + 33'333}},
         click, click, true, false, {own}},
        {"the target's picture already queued", Queued(5'033'333, 5'899'991), {}, click, std::nullopt, true, false,
         {own}},
        {"outside the read-ahead: a prime's pre-roll from the key frame", {}, ThreeATick(5'000'000, 5'899'991),
         click, click, true, false, {own}},
        {"a gap in the stream: the picture before it is the time's own", readAhead, gapped, click, std::nullopt,
         true, false, {5'699'993}},
        {"the stream ends before the target", readAhead, ThreeATick(5'433'329, 5'633'327), click, std::nullopt,
         true, true, {5'633'327}},
        {"playing shows what is newest", readAhead, ThreeATick(5'433'329, 5'533'328), click, std::nullopt, false,
         false, {5'499'995, 5'533'328}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole list is compared, so a picture that flashes up on the way to the target fails
        // the case even if the last one is right.
        EXPECT_EQ(PicturesShownAfterAClick(c.ready, c.arrivals, c.timeUs, c.priming, c.paused, c.decodingEnded),
                  c.shown);
    }
}

TEST(FlatProviderRules, PoolShrinksByTwoDownToTwo) {
    // At most two are released at a time and two are kept: 15 gives 2, 3 gives 1, 2 gives 0. The
    // count is unsigned, so the row with an empty pool guards against 0 - 2 wrapping to a huge
    // number.
    const std::pair<std::size_t, std::size_t> cases[] = {{5, 2}, {3, 1}, {2, 0}, {0, 0}, {15, 2}};
    for (const auto& [pooled, released] : cases) {
        EXPECT_EQ(PoolTrimCount(pooled), released) << pooled;
    }
}
