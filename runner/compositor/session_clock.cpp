/*
 * Turns host time into a timeline position through an anchor, a host second paired with a timeline
 * microsecond. While playing, the position is extrapolated from that pair at the rate; while
 * paused, the microsecond half is the position. play and seek set both halves, and pause folds the
 * elapsed time into the microsecond half. The Session functions at the end drive whichever clock
 * they are given through its virtual calls.
 */
#include "compositor/session_clock.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "media/native_log.h"
#include "media/saturating_numbers.h"

namespace orvelle::runner {

// Half a second at rate 2 gives 1000000; a product of -1.5 us gives -1, not -2.
int64_t ElapsedMicroseconds(double elapsedSeconds, double rate) {
    return SaturatedInt64(std::trunc(elapsedSeconds * rate * 1000000.0));
}

HostTimeSessionClock::HostTimeSessionClock(HostSecondsSource hostSeconds)
    : hostSeconds_(hostSeconds ? std::move(hostSeconds) : HostSecondsSource(HostSeconds)),
      anchorSeconds_(hostSeconds_()) {}

bool HostTimeSessionClock::isPlaying() {
    const std::lock_guard lock(mutex_);
    return playing_;
}

double HostTimeSessionClock::rate() {
    const std::lock_guard lock(mutex_);
    return rate_;
}

// The caller holds mutex_, which is not recursive, so this must not lock it again.
int64_t HostTimeSessionClock::PositionLocked(double now) const {
    if (!playing_) {
        return anchorUs_;
    }
    return SaturatedAdd(anchorUs_, ElapsedMicroseconds(now - anchorSeconds_, rate_));
}

int64_t HostTimeSessionClock::positionUs() {
    const std::lock_guard lock(mutex_);
    return PositionLocked(hostSeconds_());
}

void HostTimeSessionClock::play(int64_t startUs, double rate) {
    if (!std::isfinite(rate)) {
        char text[96];
        std::snprintf(text, sizeof text, "host clock: non-finite rate %f; playing 1x", rate);
        CompositionLog(text);
        rate = 1.0;
    }
    const std::lock_guard lock(mutex_);
    anchorUs_ = startUs;
    anchorSeconds_ = hostSeconds_();
    rate_ = rate;
    playing_ = true;
}

void HostTimeSessionClock::pause() {
    const std::lock_guard lock(mutex_);
    if (!playing_) {
        return;
    }
    // Must run before playing_ is cleared: afterwards PositionLocked would return the old anchor
    // and the played time would be lost.
    anchorUs_ = PositionLocked(hostSeconds_());
    playing_ = false;
}

void HostTimeSessionClock::seek(int64_t timelineUs) {
    const std::lock_guard lock(mutex_);
    anchorUs_ = timelineUs;
    // Moving the host half too keeps time played before the seek from being added to the new
    // position.
    anchorSeconds_ = hostSeconds_();
}

void SessionPlay(SessionClock& clock, int32_t sessionId, std::optional<int64_t> timelineUs, double rate) {
    if (timelineUs) {
        clock.seek(*timelineUs);
    }
    clock.play(clock.positionUs(), rate);
    CompositionLog("session " + std::to_string(sessionId) + ": play from " + std::to_string(clock.positionUs()) + "us");
}

void SessionPause(SessionClock& clock, int32_t sessionId) {
    clock.pause();
    CompositionLog("session " + std::to_string(sessionId) + ": pause at " + std::to_string(clock.positionUs()) + "us");
}

void SessionSeek(SessionClock& clock, int64_t timelineUs) {
    clock.seek(timelineUs);
}

}  // namespace orvelle::runner
