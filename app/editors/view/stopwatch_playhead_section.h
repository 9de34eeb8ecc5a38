#pragma once

#include <functional>

#include <QWidget>

#include "editors/model/stopwatch_settings_texts.h"

class QLabel;
class QPushButton;

namespace orvelle {

// The part of the stopwatch editor that follows the playhead: the reading at the playhead in a
// 28 px monospaced face, whether it runs there, and the "Start here"/"Resume here"/"Stop here"
// and "Reset here" buttons, which ask for a marker of their action.
class StopwatchPlayheadSection : public QWidget {
    Q_OBJECT
public:
    using MarkerRequest = std::function<void(StopwatchAction action)>;

    StopwatchPlayheadSection(MarkerRequest requestMarker, QWidget* parent = nullptr);

    void showState(const StopwatchPlayheadState& state);

    QLabel* reading() const { return reading_; }
    QLabel* status() const { return status_; }
    QPushButton* toggleButton() const { return toggle_; }
    QPushButton* resetButton() const { return reset_; }

private:
    MarkerRequest requestMarker_;
    StopwatchAction toggleAction_ = StopwatchAction::start;
    QLabel* reading_;
    QLabel* status_;
    QPushButton* toggle_;
    QPushButton* reset_;
};

}  // namespace orvelle
