#pragma once

#include <QFuture>

#include <cstdint>
#include <functional>

class QObject;

namespace orvelle {

// The time a voice-over take runs on: the countdown's seconds, the 200 ms elapsed steps, the
// 50 ms level samples and the recorder's start wait. Tests pass both functions and move time by
// hand; empty ones are the real timers and a monotonic clock.
struct RecordingClock {
    std::function<QFuture<void>(int delayMs)> delay;
    std::function<int64_t()> nowMs;

    // A pause of `delayMs` that finishes on `context`'s thread (cancelled when it goes first).
    QFuture<void> pause(QObject* context, int delayMs) const;
    int64_t now() const;
};

}  // namespace orvelle
