/*
 * Decides when a decoder has to seek, read on or be left alone, and which queued picture goes on
 * screen. The functions keep no state: the caller passes in a snapshot and carries out the
 * returned decision. Media times are microseconds and waits are seconds, and time sums go through
 * saturating helpers so that extreme targets don't wrap. Choosing a frame relies on the ready
 * queue being in ascending time order.
 */
#include "compositor/flat_provider_rules.h"

#include <algorithm>
#include <cmath>

#include "media/saturating_numbers.h"

namespace orvelle::runner {

namespace {

constexpr int64_t kBackwardToleranceUs = 500'000;
constexpr int64_t kEarlyFrameReachUs = 500'000;
constexpr double kUnforcedPrimeSpacingSeconds = 0.5;
constexpr double kPrimeBackoffSeconds = 1.0;
constexpr double kReopenBackoffCapSeconds = 30.0;
constexpr std::size_t kQueueLowWater = 4;
constexpr std::size_t kPoolFloor = 2;
constexpr std::size_t kPoolTrimStep = 2;

int64_t AbsoluteDistance(int64_t a, int64_t b) {
    return a > b ? SaturatedSub(a, b) : SaturatedSub(b, a);
}

// The newest picture decoding has given: the queues' newest, else the one on screen, else where
// the last prime went.
int64_t DecodedUpToUs(const PrimeState& state) {
    if (state.newestRawUs || state.newestReadyUs) {
        // A missing side counts as the lowest value, so the other one wins.
        return std::max(state.newestRawUs.value_or(INT64_MIN), state.newestReadyUs.value_or(INT64_MIN));
    }
    return state.heldUs.value_or(state.primedAtUs);
}

// A paused target whose picture the decoder has yet to reach, with the decoder able to go on.
bool PausedTargetAhead(const PrimeState& state, int64_t targetUs) {
    return state.paused && state.readerOpen && !state.openFailed && !state.exhausted &&
           SaturatedSub(targetUs, state.frameDurationUs / 2) > DecodedUpToUs(state);
}

// Whether a seek decodes fewer pictures to the target than going on from where decoding stands.
bool SeekIsShorter(const PrimeState& state, int64_t targetUs) {
    if (!state.seekPointUs) {
        return false;
    }
    const int64_t frame = std::max<int64_t>(state.frameDurationUs, 1);
    // The extra one is the seek point's own picture. With 33,333 us frames, a target of 2,000,000
    // and a seek point at 1,000,000, seeking costs 31 pictures; decoding that stands at 500,000
    // needs 45, so the seek wins. A tie decodes on.
    const int64_t fromSeekPoint = SaturatedAdd(SaturatedSub(targetUs, *state.seekPointUs) / frame, 1);
    const int64_t onFromDecoded = SaturatedSub(targetUs, DecodedUpToUs(state)) / frame;
    return fromSeekPoint < onFromDecoded;
}

}  // namespace

int64_t FrameDurationUs(double frameRate) {
    // Written as a negation so that NaN also falls back to 30; 29.97 gives 33,366 us.
    if (!(frameRate > 1.0)) {
        frameRate = 30.0;
    }
    return SaturatedInt64(std::trunc(1'000'000.0 / frameRate));
}

double ReopenBackoffSeconds(int32_t openFailures) {
    double wait = kPrimeBackoffSeconds;
    // Failures 1 to 5 wait 1, 2, 4, 8 and 16 seconds, and from the sixth on it is 30. Stopping at
    // the cap keeps the loop short for large counts.
    for (int32_t failure = 1; failure < openFailures && wait < kReopenBackoffCapSeconds; ++failure) {
        wait *= 2.0;
    }
    return std::min(wait, kReopenBackoffCapSeconds);
}

PrimeDecision DecidePrime(const PrimeState& state, int64_t targetUs, int64_t windowUs, bool force) {
    PrimeDecision decision;
    // A prime under way already covers targets from half a second before it to one window after
    // it; even a forced call doesn't restart it.
    if (state.pendingPrimeUs && SaturatedSub(*state.pendingPrimeUs, kBackwardToleranceUs) <= targetUs &&
        targetUs <= SaturatedAdd(*state.pendingPrimeUs, windowUs)) {
        return decision;
    }
    decision.headUs = state.firstReadyUs.value_or(state.heldUs.value_or(state.primedAtUs));
    const bool hasReady = state.firstReadyUs.has_value();
    // Tested first because this reason alone skips the spacing check below without force.
    if (state.wasRetired) {
        decision.reason = "idle-resume";
    } else if (!state.readerOpen || state.openFailed) {
        decision.reason = "closed";
    } else if (SaturatedAdd(targetUs, kBackwardToleranceUs) < decision.headUs) {
        decision.reason = "backward";
    } else if (hasReady && targetUs > SaturatedAdd(state.newestReadyUs.value_or(0), windowUs)) {
        // Nothing lies beyond the last decoded picture, so seeking forward would be pointless.
        if (state.exhausted) {
            return decision;
        }
        decision.reason = "forward-jump";
    } else if (!hasReady && !state.exhausted &&
               targetUs > SaturatedAdd(state.newestRawUs.value_or(state.heldUs.value_or(state.primedAtUs)), windowUs)) {
        decision.reason = "forward-jump";
    } else if (PausedTargetAhead(state, targetUs)) {
        // Decoding on returns before the spacing and backoff checks, since it needs no seek.
        if (!SeekIsShorter(state, targetUs)) {
            decision.action = PrimeAction::decodeOn;
            return decision;
        }
        decision.reason = "forward-jump";
    } else if (hasReady || !state.exhausted) {
        if (!state.exhausted && state.readerOpen && state.queued <= kQueueLowWater) {
            decision.action = PrimeAction::wakeWorker;
        }
        return decision;
    } else if (state.heldUs && AbsoluteDistance(*state.heldUs, targetUs) <= windowUs) {
        return decision;
    } else {
        decision.reason = "exhausted";
    }

    // From here on a refusal still carries its reason and head, so callers must go by the action.
    if (decision.reason != "idle-resume" && !force && state.sinceLastPrime < kUnforcedPrimeSpacingSeconds) {
        return decision;
    }
    // Force does not shorten the wait after a failed open.
    if (state.openFailed && state.sinceLastPrime < ReopenBackoffSeconds(state.openFailures)) {
        return decision;
    }
    if (state.failedPrimeUs) {
        // Say a prime failed at 5,000,000 with 33,333 us frames. Targets below 4,966,667 clear the
        // mark and prime at once, those within 16,666 of the failure stay refused however long ago
        // it was, and the rest wait one second.
        if (SaturatedAdd(targetUs, state.frameDurationUs) < *state.failedPrimeUs) {
            decision.clearFailedPrime = true;
        } else if (AbsoluteDistance(targetUs, *state.failedPrimeUs) <= state.frameDurationUs / 2 ||
                   state.sinceFailedPrime < kPrimeBackoffSeconds) {
            return decision;
        }
    }
    decision.action = PrimeAction::reprime;
    return decision;
}

FrameChoice ChooseFrame(const std::deque<QueuedFrameTime>& ready, const std::optional<QueuedFrameTime>& held,
                        uint64_t generation, int64_t timeUs, int64_t frameDurationUs,
                        std::optional<int64_t> primingToUs, bool paused, bool decodingEnded) {
    FrameChoice choice;
    const int64_t dueBy = SaturatedAdd(timeUs, frameDurationUs / 2);
    // Counts every due picture; the last one counted is the candidate to show, and older ones are
    // passed over. At 1,000,000 with 33,333 us frames, pictures up to 1,016,666 are due.
    while (choice.taken < ready.size() && ready[choice.taken].ptsUs <= dueBy) {
        ++choice.taken;
    }
    if (primingToUs) {
        // The prime's own rule for reaching its target: half a frame before it.
        const int64_t reachedAt = SaturatedSub(*primingToUs, frameDurationUs / 2);
        // Pictures short of the prime's target are counted as taken without being chosen, so the
        // run-up to it doesn't flash by.
        if (timeUs >= reachedAt && choice.taken > 0 && ready[choice.taken - 1].ptsUs < reachedAt) {
            choice.showHeld = held && held->generation == generation &&
                              AbsoluteDistance(held->ptsUs, timeUs) <= kEarlyFrameReachUs;
            return choice;
        }
    }
    const bool heldIsClose =
        held && held->generation == generation && AbsoluteDistance(held->ptsUs, timeUs) <= kEarlyFrameReachUs;
    if (paused && choice.taken > 0) {
        // The last due picture is final if it lies within half a frame, if a later one is queued
        // behind it or if decoding has ended. Otherwise a closer one may still come, so it stays
        // in the queue.
        const bool timesOwn = ready[choice.taken - 1].ptsUs >= SaturatedSub(timeUs, frameDurationUs / 2) ||
                              choice.taken < ready.size() || decodingEnded;
        if (!timesOwn) {
            --choice.taken;
            choice.showHeld = heldIsClose;
            return choice;
        }
    }
    if (choice.taken == 0 && !ready.empty() && ready.front().ptsUs <= SaturatedAdd(timeUs, kEarlyFrameReachUs) &&
        !heldIsClose) {
        // Half a second early rather than nothing.
        choice.taken = 1;
    }
    choice.showTaken = choice.taken > 0;
    choice.showHeld = !choice.showTaken && heldIsClose;
    return choice;
}

std::size_t PoolTrimCount(std::size_t pooled) {
    // Trims gradually: 7 pooled shrink to 5, 3 and then 2, where it stops.
    return pooled > kPoolFloor ? std::min(pooled - kPoolFloor, kPoolTrimStep) : 0;
}

}  // namespace orvelle::runner
