#pragma once

// Whether an audio device keeps real time. Some outputs take samples as fast as they are given
// (ALSA's null device on a headless machine): a clock read from them races through the timeline.
// The device's own time is compared with the host clock over the first half second of its stream;
// a device ahead of the host by more than its buffers could explain runs fast, and the clock falls
// back to the host counter for the rest of the session.

namespace orvelle::runner {

class DeviceClockJudge {
public:
    enum class Verdict { judging, realTime, runsFast };

    // How long the device is watched, and how far ahead of the host its time may be (the buffers
    // a real device fills before it starts playing; a racing one is seconds ahead within a tick).
    static constexpr double kJudgingSeconds = 0.5;
    static constexpr double kSlackSeconds = 1.0;

    explicit DeviceClockJudge(double startedAtSeconds) : startedAtSeconds_(startedAtSeconds) {}

    // One look at the device: its seconds played (or taken) since the stream started, at host time
    // `hostNowSeconds`. Once decided, the verdict stays.
    Verdict Observe(double hostNowSeconds, double deviceSeconds);
    Verdict verdict() const { return verdict_; }

private:
    double startedAtSeconds_ = 0.0;
    Verdict verdict_ = Verdict::judging;
};

}  // namespace orvelle::runner
