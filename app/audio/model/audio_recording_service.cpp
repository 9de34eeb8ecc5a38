/*
 * Drives one recorder for both real takes and the throw-away input monitor, and turns its polled
 * state into a signal and a future. Two loops run on the injected clock: one samples the level
 * after a start, the other asks whether capture has begun. The level loop carries a generation
 * number that start, stop, cancel and dispose raise, so an outdated loop ends at its next tick.
 * The monitor is an ordinary recording whose path is remembered so that its file can be deleted
 * later.
 */
#include "audio/model/audio_recording_service.h"

#include <QFile>
#include <QPromise>

#include <stdexcept>

#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/path_join.h"

namespace orvelle {

AudioRecordingService::AudioRecordingService(std::unique_ptr<AudioRecorder> recorder, RecordingClock clock,
                                             QObject* parent)
    : QObject(parent), recorder_(std::move(recorder)), clock_(std::move(clock)) {}

AudioRecordingService::~AudioRecordingService() {
    dispose();
}

QString AudioRecordingService::inputMonitorPath() {
    return joinPath(appDataSubdirectory(QStringLiteral("recording_monitor")), QStringLiteral("input_monitor.wav"));
}

bool AudioRecordingService::hasMicrophonePermission() {
    return recorder_ && recorder_->hasPermission();
}

std::vector<AudioInputDevice> AudioRecordingService::listCaptureDevices() {
    return recorder_ ? recorder_->listInputDevices() : std::vector<AudioInputDevice>();
}

bool AudioRecordingService::isRecording() const {
    return recorder_ && recorder_->isRecording();
}

int64_t AudioRecordingService::framesCaptured() const {
    return recorder_ ? recorder_->framesCaptured() : 0;
}

void AudioRecordingService::start(const std::optional<QString>& deviceId, const QString& path) {
    if (!recorder_) {
        throw std::runtime_error("The audio recorder has been released.");
    }
    recorder_->start(deviceId && !deviceId->isEmpty() ? deviceId : std::nullopt, path);
    // Raised only once the recorder has accepted the start. If this start takes number 3, a tick
    // still pending with 2 finds a mismatch and ends, so two loops never sample side by side.
    const int generation = ++amplitudeGeneration_;
    sampleAmplitudeLater(generation);
}

void AudioRecordingService::sampleAmplitudeLater(int generation) {
    clock_.pause(this, kAmplitudeIntervalMs).then(this, [this, generation] {
        if (generation != amplitudeGeneration_ || !recorder_) {
            return;
        }
        if (recorder_->isRecording()) {
            emit amplitude(recorder_->amplitudeDbfs());
        }
        // Goes on even while nothing records, because capture may begin some time after start().
        sampleAmplitudeLater(generation);
    });
}

QFuture<void> AudioRecordingService::waitUntilRecording() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    pollUntilRecording(promise, clock_.now());
    return future;
}

void AudioRecordingService::pollUntilRecording(const std::shared_ptr<QPromise<void>>& promise, int64_t startedAtMs) {
    if (isRecording()) {
        promise->finish();
        return;
    }
    // A released recorder fails the wait at once, with the same timeout message.
    if (!recorder_ || clock_.now() - startedAtMs >= kStartTimeoutMs) {
        promise->setException(std::make_exception_ptr(std::runtime_error(kRecorderStartTimeoutMessage)));
        promise->finish();
        return;
    }
    // A promise left unfinished (this service gone first) cancels the wait.
    clock_.pause(this, kStartPollIntervalMs).then(this, [this, promise, startedAtMs] {
        pollUntilRecording(promise, startedAtMs);
    });
}

std::optional<QString> AudioRecordingService::stop() {
    ++amplitudeGeneration_;
    return recorder_ ? recorder_->stop() : std::nullopt;
}

void AudioRecordingService::cancel() {
    ++amplitudeGeneration_;
    monitorPath_.reset();
    if (recorder_) {
        recorder_->cancel();
    }
}

QFuture<void> AudioRecordingService::startInputMonitor(const std::optional<QString>& deviceId) {
    stopInputMonitor();
    const QString path = inputMonitorPath();
    createFolders(appDataSubdirectory(QStringLiteral("recording_monitor")));
    // Remembered before start(), so that a start that throws still leaves the path for the next
    // stopInputMonitor() to delete.
    monitorPath_ = path;
    start(deviceId, path);
    return waitUntilRecording();
}

void AudioRecordingService::stopInputMonitor() {
    // Copied first because cancel() clears monitorPath_, and the file must still be removed
    // afterwards.
    const std::optional<QString> path = monitorPath_;
    // A monitor still starting up counts too: it would go on capturing into a deleted file.
    if (isRecording() || path) {
        try {
            cancel();
        } catch (...) {
        }
    }
    monitorPath_.reset();
    if (path) {
        removeQuietly(*path);
    }
}

void AudioRecordingService::dispose() {
    if (!recorder_) {
        return;
    }
    // Has to come before the reset, since it cancels through the recorder; an unfinished take is
    // discarded as well.
    stopInputMonitor();
    ++amplitudeGeneration_;
    recorder_.reset();
}

}  // namespace orvelle
