/*
 * Copies the controller's script, speed and phase into a teleprompter display, once at
 * construction and again at each change signal. The full set of inputs is passed every time, so
 * the display never has to merge partial updates.
 */
#include "audio/view/recording_teleprompter_panel.h"

#include <QVBoxLayout>

#include "audio/view/teleprompter_display.h"

namespace orvelle {

RecordingTeleprompterPanel::RecordingTeleprompterPanel(RecordingController& controller,
                                                       std::function<int64_t()> nowUs, QWidget* parent)
    : QWidget(parent), controller_(&controller), display_(new TeleprompterDisplay(std::move(nowUs), this)) {
    setObjectName(QStringLiteral("recording-teleprompter-panel"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(display_);
    connect(&controller, &RecordingController::changed, this, &RecordingTeleprompterPanel::rebuild);
    // The signal reports later changes only, so the present state is fetched here.
    rebuild();
}

void RecordingTeleprompterPanel::rebuild() {
    // Once the controller is gone the display keeps its last inputs.
    if (!controller_) {
        return;
    }
    display_->setInputs({.script = controller_->teleprompterScript(),
                         .wordsPerMinute = controller_->wordsPerMinute(),
                         .recordingActive = controller_->phase() == RecordingPhase::recording,
                         .countdownActive = controller_->phase() == RecordingPhase::countdown});
}

}  // namespace orvelle
