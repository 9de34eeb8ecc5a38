#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

#include "audio/model/recording_controller.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orvelle {

class ChoiceChip;
class RecordingInputLevelMeter;
class SwitchRow;

// The Record panel's settings: the input source (or why there is none), the level meter, the
// mute of the project's audio, the teleprompter switch and, while it is on, the script, the
// reading speed chips, the custom words-per-minute field and the read-time estimate. Everything
// is read from RecordingController at each of its notifications and updated in place; the two
// text fields take the controller's text only when it differs from theirs, so typing is never
// overwritten. Every setting is disabled while a take runs.
//
// Each opening (the panel shown after being hidden, or for the first time) lists the devices
// after its first frame and starts the idle input monitor; the closing (hidden, or gone) stops the
// monitor, which runs only while the panel is on screen. UI thread.
class AudioRecordingSection : public QWidget {
    Q_OBJECT

public:
    explicit AudioRecordingSection(RecordingController& controller, QWidget* parent = nullptr);
    ~AudioRecordingSection() override;

    QLabel* loadingLabel() const { return loading_; }
    QLabel* noDevicesLabel() const { return noDevices_; }
    QPushButton* retryButton() const { return retry_; }
    QComboBox* deviceBox() const { return devices_; }
    RecordingInputLevelMeter* meter() const { return meter_; }
    SwitchRow* muteRow() const { return mute_; }
    SwitchRow* teleprompterRow() const { return teleprompter_; }
    QWidget* scriptBlock() const { return scriptBlock_; }
    QPlainTextEdit* scriptField() const { return script_; }
    ChoiceChip* speedChip(int index) const { return chips_.at(static_cast<std::size_t>(index)); }
    QLineEdit* wpmField() const { return wpm_; }
    QLabel* estimateLabel() const { return estimate_; }

    // "Estimated read time: 1:09 (150 words @ 130 wpm)", or "Estimated read time: —" without words.
    static QString estimateText(int words, int64_t readTimeMs, int wordsPerMinute);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void stopMonitoring();
    void rebuild();
    void rebuildDevices(bool busy);
    void syncWpmField();
    void fitScriptHeight();

    QPointer<RecordingController> controller_;
    bool monitoring_ = false;
    bool open_ = false;
    // Counts the openings, so that the start queued by one that already ended does nothing.
    int opening_ = 0;
    QLabel* loading_;
    QWidget* noDevicesRow_;
    QLabel* noDevices_;
    QPushButton* retry_;
    QWidget* deviceColumn_;
    QComboBox* devices_;
    std::vector<AudioInputDevice> shownDevices_;
    RecordingInputLevelMeter* meter_;
    SwitchRow* mute_;
    SwitchRow* teleprompter_;
    QWidget* scriptBlock_;
    QPlainTextEdit* script_;
    std::vector<ChoiceChip*> chips_;  // the presets in order, then "Custom"
    QLineEdit* wpm_;
    QLabel* estimate_;
};

}  // namespace orvelle
