#include "support/event_loop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace orvelle::testing {

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void drainEvents() {
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace orvelle::testing
