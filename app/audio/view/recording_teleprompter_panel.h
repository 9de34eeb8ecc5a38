#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "audio/model/recording_controller.h"

namespace orvelle {

class TeleprompterDisplay;

// The teleprompter beside the preview: a TeleprompterDisplay fed from RecordingController at
// every change (script, speed, and whether the take counts down or records). The workspace shows
// it while the controller's showTeleprompter holds. UI thread.
class RecordingTeleprompterPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 340;
    static constexpr int kGap = 16;

    RecordingTeleprompterPanel(RecordingController& controller, std::function<int64_t()> nowUs = {},
                               QWidget* parent = nullptr);

    TeleprompterDisplay* display() const { return display_; }

private:
    void rebuild();

    QPointer<RecordingController> controller_;
    TeleprompterDisplay* display_;
};

}  // namespace orvelle
