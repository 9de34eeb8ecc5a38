/*
 * Picks the source of delays and of time separately, so one can be injected while the other stays
 * real; an injected delay never sees `context`.
 */
#include "audio/model/recording_clock.h"

#include <chrono>

#include "core/timer_delay.h"

namespace orvelle {

QFuture<void> RecordingClock::pause(QObject* context, int delayMs) const {
    return delay ? delay(delayMs) : timerDelay(context, delayMs);
}

int64_t RecordingClock::now() const {
    if (nowMs) {
        return nowMs();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace orvelle
