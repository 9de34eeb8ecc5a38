/*
 * Turns a single-shot timer into a future.
 */
#include "core/timer_delay.h"

#include <QPromise>
#include <QTimer>

#include <memory>

namespace orvelle {

QFuture<void> timerDelay(QObject* context, int delayMs) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The lambda holds the last reference to the promise, so dropping it unfired destroys the
    // promise and cancels the future.
    QTimer::singleShot(delayMs, context, [promise] { promise->finish(); });
    return promise->future();
}

}  // namespace orvelle
