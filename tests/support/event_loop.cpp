/*
 * Lets a test wait on the Qt event loop by polling a condition between short turns of it. The
 * dialog wait is built on the same poll, so it shares its deadline behaviour.
 */
#include "support/event_loop.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QThread>

namespace orvelle::testing {

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            // Asked once more, as the condition may have come true since the loop's own check.
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is queued, so this keeps the loop from
        // spinning.
        QThread::msleep(1);
    }
    return true;
}

void drainEvents() {
    // A handled event can queue another, which a later pass picks up.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

QDialog* waitForDialog(const char* objectName, int timeoutMs) {
    QDialog* found = nullptr;
    waitUntil(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(widget);
                    dialog && dialog->isVisible() && dialog->objectName() == QLatin1String(objectName)) {
                    found = dialog;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

}  // namespace orvelle::testing
