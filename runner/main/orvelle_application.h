#pragma once

#include <QApplication>

namespace orvelle::runner {

// The program's application object. An exception that escapes an event handler is caught at the
// dispatch and handed to the application's event error handler (channels/event_error_handler.h),
// which reports it and logs it; the event counts as not handled and the loop goes on, so one
// failing handler never ends an editing session.
class OrvelleApplication : public QApplication {
public:
    OrvelleApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace orvelle::runner
