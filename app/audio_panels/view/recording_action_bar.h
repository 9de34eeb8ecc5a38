#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "audio/model/recording_controller.h"

class QLabel;
class QPushButton;

namespace orvelle {

class ProjectState;
class SnackbarHost;

// The Record panel's controls of a take: the last error, the running time while recording, and
// the buttons of the phase: "Record" (disabled while the take is being saved), "Stop" and
// "Discard" while recording, "Starting…" and "Cancel" while counting down. Every control is made
// once and shown or hidden, so a notification never replaces the button under the pointer. A
// stopped take that reached the timeline is announced in the studio's snack bar, if the bar is
// still on screen when the save ends. UI thread.
class RecordingActionBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kAddedNoticeMs = 4000;

    RecordingActionBar(RecordingController& controller, ProjectState& project,
                       std::function<SnackbarHost*()> snackbar, QWidget* parent = nullptr);

    QLabel* errorLabel() const { return error_; }
    QLabel* elapsedLabel() const { return elapsed_; }
    QPushButton* recordButton() const { return record_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* discardButton() const { return discard_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* startingLabel() const { return starting_; }

    // "01:05": whole minutes (two digits at least), a colon, two-digit seconds.
    static QString elapsedText(int64_t elapsedMs);

private:
    void rebuild();
    void onStop();

    QPointer<RecordingController> controller_;
    ProjectState& project_;
    std::function<SnackbarHost*()> snackbar_;
    QLabel* error_;
    QWidget* elapsedRow_;
    QLabel* elapsed_;
    QWidget* buttonRow_;
    QPushButton* record_;
    QPushButton* stop_;
    QPushButton* discard_;
    QLabel* starting_;
    QPushButton* cancel_;
};

}  // namespace orvelle
