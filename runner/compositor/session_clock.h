#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "compositor/host_seconds.h"

namespace orvelle::runner {

// A session's transport clock: which timeline microsecond is presented now, and whether it plays.
// Every operation may be called from any thread (UI thread: transport calls; render thread:
// position and state).
class SessionClock {
public:
    virtual ~SessionClock() = default;

    virtual bool isPlaying() = 0;
    virtual double rate() = 0;
    virtual int64_t positionUs() = 0;
    // Plays from startUs at `rate`; re-anchors when already playing.
    virtual void play(int64_t startUs, double rate) = 0;
    // Freezes the position; nothing on a paused clock.
    virtual void pause() = 0;
    // Moves the position; the transport state stays.
    virtual void seek(int64_t timelineUs) = 0;
};

// The clock of a session without an audio device: the position extrapolated from the host clock.
// Starts paused at 0 with rate 1. A non-finite rate plays as 1 (and is logged); any finite rate,
// 0 or negative included, extrapolates as given, and positions saturate at the int64 limits.
class HostTimeSessionClock final : public SessionClock {
public:
    explicit HostTimeSessionClock(HostSecondsSource hostSeconds = HostSeconds);

    bool isPlaying() override;
    double rate() override;
    int64_t positionUs() override;
    void play(int64_t startUs, double rate) override;
    void pause() override;
    void seek(int64_t timelineUs) override;

private:
    int64_t PositionLocked(double now) const;

    HostSecondsSource hostSeconds_;
    std::mutex mutex_;  // guards everything below
    double anchorSeconds_ = 0.0;
    int64_t anchorUs_ = 0;
    bool playing_ = false;
    double rate_ = 1.0;
};

// `elapsedSeconds` of play at `rate` in microseconds, truncated toward zero and saturated.
int64_t ElapsedMicroseconds(double elapsedSeconds, double rate);

// The channel's transport calls on a session's active clock. Play seeks first when a time is
// given, then plays on from the clock's position and logs "session <id>: play from <us>us"; pause
// logs "session <id>: pause at <us>us"; seek only seeks.
void SessionPlay(SessionClock& clock, int32_t sessionId, std::optional<int64_t> timelineUs, double rate);
void SessionPause(SessionClock& clock, int32_t sessionId);
void SessionSeek(SessionClock& clock, int64_t timelineUs);

}  // namespace orvelle::runner
