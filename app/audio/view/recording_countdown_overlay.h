#pragma once

#include <QPointer>
#include <QWidget>

#include "audio/model/recording_controller.h"

namespace orvelle {

// Laid over the workspace's preview while a take runs: during the countdown the picture dimmed
// with the number (3, 2, 1) in its middle; while recording a "REC" pill near the top; nothing
// otherwise. It never takes the pointer: everything under it stays usable. Repaints only when
// what it shows changes. UI thread.
class RecordingCountdownOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPillTop = 72;

    RecordingCountdownOverlay(RecordingController& controller, QWidget* parent = nullptr);

    // What it shows now: the countdown's number, "REC", or nothing.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onControllerChanged();

    QPointer<RecordingController> controller_;
    QString shown_;
};

}  // namespace orvelle
