#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "audio/model/audio_recorder.h"
#include "audio/model/recording_clock.h"

namespace orvelle {

inline constexpr const char* kRecorderStartTimeoutMessage = "Audio recorder did not start in time.";

// The only place that talks to the audio recorder: microphone access, the capture devices, one
// WAV recording at a time with the fixed settings, the level samples for the meter, and the idle
// input monitor (a throw-away recording into "recording_monitor/input_monitor.wav" whose only use
// is to feed the meter while the Record panel is open). Recorder errors propagate; the monitor's
// stop never fails. Owned by RecordingController, its only user. UI thread only.
class AudioRecordingService : public QObject {
    Q_OBJECT

public:
    static constexpr int kAmplitudeIntervalMs = 50;
    static constexpr int kStartPollIntervalMs = 25;
    static constexpr int kStartTimeoutMs = 2000;

    AudioRecordingService(std::unique_ptr<AudioRecorder> recorder, RecordingClock clock, QObject* parent = nullptr);
    ~AudioRecordingService() override;

    bool hasMicrophonePermission();
    std::vector<AudioInputDevice> listCaptureDevices();
    bool isRecording() const;
    // Starts recording into `path` on the device (the default input when none or empty).
    void start(const std::optional<QString>& deviceId, const QString& path);
    // Finishes as soon as the recorder records (asked every 25 ms); fails with
    // "Audio recorder did not start in time." when 2 seconds pass first.
    QFuture<void> waitUntilRecording();
    // The finished file's path, or none.
    std::optional<QString> stop();
    // Stops and lets the recorder discard its file; forgets the monitor's file.
    void cancel();
    // The frames captured since the current (or last) start.
    int64_t framesCaptured() const;

    // Stops a running monitor, then records into the scratch file and waits until it records.
    QFuture<void> startInputMonitor(const std::optional<QString>& deviceId);
    void stopInputMonitor();
    // Stops the monitor and releases the recorder. Later calls find no recorder and do nothing.
    void dispose();

    // The scratch file of the input monitor.
    static QString inputMonitorPath();

signals:
    // The input level in dBFS (0 full scale, negative infinity silence), every 50 ms while the
    // recorder records.
    void amplitude(double dbfs);

private:
    void pollUntilRecording(const std::shared_ptr<QPromise<void>>& promise, int64_t startedAtMs);
    void sampleAmplitudeLater(int generation);

    std::unique_ptr<AudioRecorder> recorder_;
    RecordingClock clock_;
    std::optional<QString> monitorPath_;
    // Raised by every start, stop and cancel: a level sampling loop of an older recording ends.
    int amplitudeGeneration_ = 0;
};

}  // namespace orvelle
