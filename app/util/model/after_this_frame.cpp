/*
 * Hands out a stateless function that queues each task through Qt's event loop.
 */
#include "util/model/after_this_frame.h"

#include <QTimer>

namespace orvelle {

AfterThisFrame afterThisFrameTimer() {
    return [](QObject* context, std::function<void()> task) { QTimer::singleShot(0, context, std::move(task)); };
}

}  // namespace orvelle
