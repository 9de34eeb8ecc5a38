#pragma once

#include <QFuture>

class QObject;

namespace orvelle {

// A future that finishes `delayMs` milliseconds from now on `context`'s thread; cancelled instead
// when `context` is destroyed first.
QFuture<void> timerDelay(QObject* context, int delayMs);

}  // namespace orvelle
