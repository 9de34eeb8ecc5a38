/*
 * Puts a catch-all around Qt's event dispatch, because an exception must not unwind through Qt's
 * own event loop; the event that threw reports false.
 */
#include "main/orvelle_application.h"

#include "channels/event_error_handler.h"

namespace orvelle::runner {

OrvelleApplication::OrvelleApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool OrvelleApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        channels::handleEventError(std::current_exception());
        return false;
    }
}

}  // namespace orvelle::runner
