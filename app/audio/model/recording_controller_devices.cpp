// The input devices, the idle input monitor with the level meter, and the settings the Record
// panel edits.
#include "audio/model/recording_controller.h"

#include <algorithm>
#include <cmath>

#include "audio/model/audio_recording_service.h"

namespace orvelle {

// ---- devices --------------------------------------------------------------------------------------

void RecordingController::refreshInputDevices() {
    // Passing true lets a running monitor move to the device this refresh selects.
    // startMonitorNow() passes false, because a restart from there would call back into the start
    // it is still in the middle of.
    refreshDevices(true);
}

void RecordingController::refreshDevices(bool restartMonitorAfter) {
    if (disposed_) {
        return;
    }
    // Cleared before listing, so any earlier message goes away even when the refresh succeeds.
    errorMessage_.reset();
    std::vector<AudioInputDevice> devices;
    try {
        devices = service_->listCaptureDevices();
    } catch (...) {
        report(std::current_exception());
        // A failed listing still counts as loaded. The previous list and selection stay as they
        // were, and the monitor is not restarted.
        inputDevicesLoaded_ = true;
        errorMessage_ = QString::fromUtf8(kInputDeviceListingFailedMessage);
        notify();
        return;
    }
    inputDevices_ = std::move(devices);
    inputDevicesLoaded_ = true;
    // The saved device wins only while it is still listed. With "b" saved, a list of "a", "b"
    // selects "b"; once "b" is unplugged the first entry, "a", is selected, and the preference is
    // not rewritten.
    const std::optional<QString> saved = preferences_.readDeviceId();
    if (inputDevices_.empty()) {
        selectedInputDeviceId_.reset();
    } else if (saved && std::any_of(inputDevices_.begin(), inputDevices_.end(),
                                    [&](const AudioInputDevice& device) { return device.id == *saved; })) {
        selectedInputDeviceId_ = saved;
    } else {
        selectedInputDeviceId_ = inputDevices_.front().id;
    }
    notify();
    // start_ is tested besides busy() because a start can hold its token while the phase is still
    // idle, and the monitor must not be restarted under it.
    if (restartMonitorAfter && monitorWanted_ && !busy() && !start_) {
        restartMonitor();
    }
}

void RecordingController::selectInputDevice(const QString& deviceId) {
    if (disposed_) {
        return;
    }
    selectedInputDeviceId_ = deviceId;
    try {
        preferences_.writeDeviceId(deviceId);
    } catch (...) {
        // The choice holds for this run; only its memory for the next one is lost.
        report(std::current_exception());
    }
    notify();
    if (monitorWanted_ && !busy() && !start_) {
        restartMonitor();
    }
}

// ---- the idle input monitor -----------------------------------------------------------------------

void RecordingController::startInputMonitoring() {
    if (disposed_) {
        return;
    }
    // Recorded even during a take, so resumeMonitorWhenWanted() can start the monitor afterwards.
    monitorWanted_ = true;
    if (!busy() && !start_) {
        startMonitorNow();
    }
}

void RecordingController::stopInputMonitoring() {
    if (disposed_) {
        return;
    }
    monitorWanted_ = false;
    // During a start or a take only the wish is dropped; the meter and the recorder are left
    // alone.
    if (!busy() && !start_) {
        stopMonitorNow();
    }
}

void RecordingController::startMonitorNow() {
    if (disposed_ || !monitorWanted_ || busy() || start_) {
        return;
    }
    // Every failure is silent: the meter simply stays at 0.
    try {
        if (!service_->hasMicrophonePermission()) {
            return;
        }
        if (inputDevices_.empty()) {
            refreshDevices(false);
        }
        if (inputDevices_.empty() || !selectedInputDeviceId_) {
            return;
        }
        // Identifies this start. If it gets 5 and a stop raises the counter to 6 before the
        // recorder is ready, the continuation sees 5 against 6 and ends without connecting the
        // meter.
        const int generation = ++monitorGeneration_;
        // Passing this as context runs the continuation on the controller's thread and ties it to
        // the controller's lifetime. The surrounding try sees only exceptions thrown by the call
        // itself; those stored in the future end in onFailed.
        service_->startInputMonitor(selectedInputDeviceId_)
            .then(this,
                  [this, generation] {
                      if (disposed_ || generation != monitorGeneration_ || busy() || start_) {
                          return;
                      }
                      startLevelMeter(true);
                      notify();
                  })
            .onFailed(this, [] {});
    } catch (...) {
    }
}

void RecordingController::stopMonitorNow() {
    // Raised first, so a start still pending is already outdated while the rest is torn down.
    ++monitorGeneration_;
    stopLevelMeter();
    service_->stopInputMonitor();
    notify();
}

void RecordingController::resumeMonitorWhenWanted() {
    // Callers must have returned the phase to idle and released start_ first, or nothing starts.
    if (monitorWanted_ && phase_ == RecordingPhase::idle) {
        startMonitorNow();
    }
}

void RecordingController::restartMonitor() {
    stopMonitorNow();
    startMonitorNow();
}

// ---- the level meter ------------------------------------------------------------------------------

void RecordingController::startLevelMeter(bool reset) {
    // Without this, a second start would leave two connections and handle every reading twice.
    cancelAmplitudeSubscription();
    if (reset) {
        level_ = {};
    }
    // Empty makes the next reading notify at once.
    lastLevelNotifyMs_.reset();
    amplitudeConnection_ =
        connect(service_, &AudioRecordingService::amplitude, this, &RecordingController::onAmplitude);
}

void RecordingController::cancelAmplitudeSubscription() {
    disconnect(amplitudeConnection_);
    amplitudeConnection_ = {};
}

void RecordingController::stopLevelMeter() {
    cancelAmplitudeSubscription();
    level_ = {};
}

void RecordingController::onAmplitude(double dbfs) {
    if (disposed_) {
        return;
    }
    const RecordingInputLevel previous = level_;
    level_ = nextRecordingInputLevel(previous, dbfs);
    const int64_t now = clock_.now();
    // Limits repaints: a step from 0.50 to 0.53 notifies immediately, while 0.50 to 0.51 waits
    // until 100 ms have passed since the last notification. The comparison is with the previous
    // reading, so a slow drift shows through the interval alone.
    if (std::abs(level_.level - previous.level) >= 0.02 || !lastLevelNotifyMs_ ||
        now - *lastLevelNotifyMs_ >= kLevelNotifyIntervalMs) {
        lastLevelNotifyMs_ = now;
        notify();
    }
}

// ---- settings -------------------------------------------------------------------------------------

int RecordingController::wordsPerMinute() const {
    return useCustomWpm_ ? customWpm_ : teleprompterSpeedWordsPerMinute(teleprompterSpeed_);
}

int RecordingController::teleprompterWordCount() const {
    return orvelle::teleprompterWordCount(teleprompterScript_);
}

int64_t RecordingController::teleprompterReadTimeMs() const {
    return orvelle::teleprompterReadTimeMs(teleprompterScript_, wordsPerMinute());
}

void RecordingController::setMonitoringMute(bool mute) {
    if (disposed_ || mute == monitoringMute_) {
        return;
    }
    // Stored before the hook runs, so a workspace that reads monitoringMute() from it gets the new
    // value.
    monitoringMute_ = mute;
    notify();
    if (hooks_.handleRecordingMonitoringMuteChanged) {
        hooks_.handleRecordingMonitoringMuteChanged();
    }
}

void RecordingController::setTeleprompterEnabled(bool enabled) {
    if (disposed_ || enabled == teleprompterEnabled_) {
        return;
    }
    teleprompterEnabled_ = enabled;
    notify();
}

void RecordingController::setTeleprompterScript(const QString& script) {
    if (disposed_ || script == teleprompterScript_) {
        return;
    }
    teleprompterScript_ = script;
    notify();
}

void RecordingController::setTeleprompterSpeed(TeleprompterSpeed speed) {
    // Choosing the stored preset still matters while the custom speed is active, since it switches
    // back to the preset.
    if (disposed_ || (!useCustomWpm_ && teleprompterSpeed_ == speed)) {
        return;
    }
    useCustomWpm_ = false;
    teleprompterSpeed_ = speed;
    notify();
}

void RecordingController::selectCustomWpm() {
    if (disposed_ || useCustomWpm_) {
        return;
    }
    useCustomWpm_ = true;
    notify();
}

void RecordingController::setCustomWpm(int wordsPerMinute) {
    if (disposed_) {
        return;
    }
    const int clamped = std::min(std::max(wordsPerMinute, kMinCustomWordsPerMinute), kMaxCustomWordsPerMinute);
    // An unchanged number still goes through when a preset is active, because it also selects the
    // custom speed.
    if (clamped == customWpm_ && useCustomWpm_) {
        return;
    }
    customWpm_ = clamped;
    useCustomWpm_ = true;
    notify();
}

void RecordingController::setCustomWpmText(const QString& text) {
    bool isNumber = false;
    // Empty text, "12.5" and numbers too large for 64 bits all fail here and leave the stored
    // speed alone.
    const qlonglong value = text.trimmed().toLongLong(&isNumber);
    if (!isNumber) {
        selectCustomWpm();
        return;
    }
    // Narrowed before the cast, since 4294967297 would otherwise wrap to 1. It becomes 601 here
    // and setCustomWpm() makes it 600; -7 becomes -1 and then 1.
    setCustomWpm(static_cast<int>(std::min<qlonglong>(std::max<qlonglong>(value, -1), kMaxCustomWordsPerMinute + 1)));
}

}  // namespace orvelle
