#pragma once

#include <QObject>

class QSocketNotifier;

namespace orvelle::runner {

// Turns SIGTERM and SIGINT (the system's or the terminal's request to end the program) into a
// `requested()` signal on the UI thread, so the program closes its window and stops exactly as if
// the user had closed it.
//
// At most one object at a time: a signal handler can only reach process-wide state. The previous
// handlers come back when the object is destroyed.
class TerminationRequests : public QObject {
    Q_OBJECT

public:
    explicit TerminationRequests(QObject* parent = nullptr);
    ~TerminationRequests() override;

signals:
    void requested();

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace orvelle::runner
