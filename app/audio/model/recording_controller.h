#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/model/audio_input_device.h"
#include "audio/model/audio_input_preferences.h"
#include "audio/model/audio_recorder.h"
#include "audio/model/recording_audio_normalizer.h"
#include "audio/model/recording_clock.h"
#include "audio/model/recording_input_level.h"
#include "audio/model/recording_project.h"
#include "audio/model/teleprompter_speed.h"
#include "core/json.h"
#include "timeline/model/audio_clip.h"

namespace orvelle {

class AudioRecordingService;
class CrashReporting;
class DesktopAnalytics;
class FfmpegResolver;

// The voice-over recorder's phases as the workspace player sees them.
enum class RecordingPhase { idle, countdown, recording, finishing };

// The playback work the recorder asks of the video workspace without knowing it; an empty slot
// makes its request complete at once. UI thread.
struct RecordingWorkspaceHooks {
    std::function<QFuture<void>(double timelineMs)> beginRecordingPlayback;
    std::function<QFuture<void>()> endRecordingMonitoringMute;
    std::function<QFuture<void>()> pausePlayback;
    std::function<void()> handleRecordingMonitoringMuteChanged;
};

// What a controller is built with; the defaults are the product's.
struct RecordingControllerServices {
    std::unique_ptr<AudioRecorder> recorder;  // empty: the PortAudio recorder
    RecordingClock clock;                     // empty functions: real timers, a monotonic clock
    CrashReporting* crashReporting = nullptr;
    std::shared_ptr<FfmpegResolver> ffmpeg;  // the normaliser's; empty: its own resolver
    std::chrono::milliseconds normalizerBaseTimeLimit = RecordingAudioNormalizer::kDefaultBaseTimeLimit;
    QString preferenceFile;                // empty: "audio_input.json" in the preferences folder
    std::function<int64_t()> wallClockMs;  // names take files; empty: the system clock
};

// The user-facing texts of a take's failures.
inline constexpr const char* kMicrophoneRefusedMessage =
    "Microphone access is required. Open Settings > Privacy > Microphone and allow desktop apps to access your "
    "microphone.";
inline constexpr const char* kNoInputDevicesMessage = "No audio input devices were found on this computer.";
inline constexpr const char* kRecordingStartFailedMessage = "Could not start recording. Check microphone permissions.";
inline constexpr const char* kRecordingFileMissingMessage = "Recording file was not created.";
inline constexpr const char* kRecordingSaveFailedMessage = "Could not save the recording.";
inline constexpr const char* kInputDeviceListingFailedMessage = "Could not list audio input devices.";

// Runs voice-over takes: the input devices and the chosen one, the live input level, the 3-2-1
// countdown, the WAV take recorded into the project's recordings folder while the project plays
// from the playhead (through the four hooks the shown workspace installs), the take's loudness
// normalisation and its commit as a new audio asset and clip. It also holds the teleprompter's
// settings. One of the studio's shared models: created last, disposed with the root object.
//
// Every start holds its own token, so a cancelled countdown that wakes later ends without
// touching a newer take. Cancel acts only in `countdown` and `recording`. dispose() finishes a
// take that records rather than discarding it, and after it every continuation (countdown,
// stop, normaliser, monitor) ends without touching the controller or the project: nothing
// commits and the take file stays. A stop whose recorder fails still unmutes and pauses the
// project, and keeps what the recorder wrote. Emits changed() after every
// change a screen can see. UI thread only.
//
// The workspace's four members are virtual, so the workspace's tests can stand in for it.
class RecordingController : public QObject {
    Q_OBJECT

public:
    static constexpr int kCountdownStepMs = 1000;
    static constexpr int kElapsedStepMs = 200;
    static constexpr int kLevelNotifyIntervalMs = 100;
    // How long a stop waits for the workspace to finish starting the take's playback.
    static constexpr int kPlaybackStartWaitMs = 2000;

    explicit RecordingController(QObject* parent = nullptr);
    RecordingController(DesktopAnalytics* analytics, RecordingControllerServices services, QObject* parent = nullptr);
    ~RecordingController() override;

    // ---- State
    virtual RecordingPhase phase() const { return phase_; }
    // While counting down, recording or finishing; the Record panel's settings are disabled then.
    bool busy() const { return phase_ != RecordingPhase::idle; }
    // 3, 2, 1, then 0.
    int countdownValue() const { return countdownValue_; }
    // Whether the project's own audio is muted while a take records; on until the user turns it off.
    virtual bool monitoringMute() const { return monitoringMute_; }
    const std::optional<QString>& selectedInputDeviceId() const { return selectedInputDeviceId_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    // The current take's running time, in 200 ms steps.
    int64_t elapsedMs() const { return elapsedMs_; }
    const std::vector<AudioInputDevice>& inputDevices() const { return inputDevices_; }
    bool inputDevicesLoaded() const { return inputDevicesLoaded_; }
    double inputLevel() const { return level_.level; }
    double inputPeak() const { return level_.peak; }

    bool teleprompterEnabled() const { return teleprompterEnabled_; }
    const QString& teleprompterScript() const { return teleprompterScript_; }
    TeleprompterSpeed teleprompterSpeed() const { return teleprompterSpeed_; }
    bool useCustomWpm() const { return useCustomWpm_; }
    int customWpm() const { return customWpm_; }
    // The custom speed when chosen, else the preset's.
    int wordsPerMinute() const;
    int teleprompterWordCount() const;
    int64_t teleprompterReadTimeMs() const;
    // The workspace shows the teleprompter beside the preview while this is true.
    bool showTeleprompter() const { return teleprompterEnabled_ && busy(); }

    // ---- Takes
    // Checks the microphone and the devices, counts down and starts the take. Ignored while
    // busy or while another start runs. Finishes when the take records (or the start ended).
    QFuture<void> startRecording(RecordingProject& project);
    // Ends the take, normalises it and commits it: the new clip, or null. Only in `recording`.
    QFuture<AudioClip::Ptr> stopRecording(RecordingProject& project);
    // Abandons a countdown or a take and deletes its file. Only in `countdown` and `recording`:
    // a take that is finishing is already being saved.
    QFuture<void> cancelSession();

    // ---- Settings
    void setMonitoringMute(bool mute);
    void setTeleprompterEnabled(bool enabled);
    void setTeleprompterScript(const QString& script);
    void setTeleprompterSpeed(TeleprompterSpeed speed);
    void selectCustomWpm();
    // Clamped to 1..600; chooses the custom speed.
    void setCustomWpm(int wordsPerMinute);
    // The custom speed field's text: a whole number is set (clamped); any other text only
    // chooses the custom speed and keeps the stored value.
    void setCustomWpmText(const QString& text);

    // ---- Devices and the idle input monitor
    void refreshInputDevices();
    void selectInputDevice(const QString& deviceId);
    // The Record panel appeared / went away: the level meter runs from an idle input monitor
    // while it is on screen.
    void startInputMonitoring();
    void stopInputMonitoring();

    // Stops the timers, the meter, the monitor and the recorder (a take that records is finished
    // and kept, uncommitted). Once; nothing changes afterwards.
    void dispose();
    bool isDisposed() const { return disposed_; }

    // ---- The workspace
    virtual void setWorkspaceHooks(RecordingWorkspaceHooks hooks);
    virtual void clearWorkspaceHooks();

    // The folder of a project's takes: "projects/<sanitised id>_media/recordings" in the
    // application data.
    static QString recordingsFolder(const std::string& projectId);

signals:
    void changed();

private:
    // One press of Record: valid until that start ends, is cancelled or the controller is disposed.
    struct StartAttempt {
        RecordingProject* project = nullptr;
        QPointer<QObject> projectContext;
        bool ended = false;
    };
    using Attempt = std::shared_ptr<StartAttempt>;

    void notify();
    void report(std::exception_ptr error);
    void track(const std::string& event, const Json& properties = Json::object());
    bool current(const Attempt& attempt) const;
    void endStart(Attempt attempt);

    // recording_controller.cpp: the take.
    QFuture<void> countdownStep(const Attempt& attempt, int value);
    QFuture<void> prepareTake(const Attempt& attempt);
    QFuture<void> beginTake(const Attempt& attempt);
    void failStart(const Attempt& attempt, std::exception_ptr error);
    QFuture<AudioClip::Ptr> saveTake(RecordingProject* project, QPointer<QObject> projectContext,
                                     std::optional<QString> stoppedPath);
    void finishStop();
    void deleteTakeFile();
    QString newTakePath(const std::string& projectId);
    void startElapsedTimer();
    void cancelElapsedTimer();
    void elapsedTick(int generation);
    // Runs a workspace hook; one that ends cancelled counts as done.
    QFuture<void> callHook(const std::function<QFuture<void>()>& hook);
    // The step, with a cancellation turned into a plain end.
    QFuture<void> endedOrCancelled(QFuture<void> step);
    // Finishes once the take's playback hook has ended in any way (at once when none runs).
    QFuture<void> afterPlaybackStarted();
    // Runs `next` at once when `hook` has ended, else once it ends in any way.
    void afterHook(QFuture<void> hook, std::function<void()> next);

    // recording_controller_devices.cpp: devices, the monitor and the meter.
    void refreshDevices(bool restartMonitor);
    void startMonitorNow();
    void stopMonitorNow();
    void resumeMonitorWhenWanted();
    void restartMonitor();
    void startLevelMeter(bool reset);
    void cancelAmplitudeSubscription();
    void stopLevelMeter();
    void onAmplitude(double dbfs);

    DesktopAnalytics* analytics_ = nullptr;
    CrashReporting* crashReporting_ = nullptr;
    RecordingClock clock_;
    std::function<int64_t()> wallClockMs_;
    AudioRecordingService* service_ = nullptr;  // a child of this object
    AudioInputPreferences preferences_;
    RecordingAudioNormalizer normalizer_;
    RecordingWorkspaceHooks hooks_;

    RecordingPhase phase_ = RecordingPhase::idle;
    int countdownValue_ = 0;
    bool monitoringMute_ = true;
    std::optional<QString> selectedInputDeviceId_;
    std::optional<QString> errorMessage_;
    int64_t elapsedMs_ = 0;
    std::vector<AudioInputDevice> inputDevices_;
    bool inputDevicesLoaded_ = false;
    RecordingInputLevel level_;
    bool teleprompterEnabled_ = false;
    QString teleprompterScript_;
    TeleprompterSpeed teleprompterSpeed_ = TeleprompterSpeed::normal;
    bool useCustomWpm_ = false;
    int customWpm_ = kDefaultCustomWordsPerMinute;

    Attempt start_;
    // The project of the take that records: the take ends by itself at the file size limit.
    RecordingProject* recordingProject_ = nullptr;
    QPointer<QObject> recordingProjectContext_;
    std::optional<QString> outputPath_;
    std::optional<double> recordingStartMs_;
    // The take's playback hook while it runs: a stop unmutes and pauses only after it.
    std::optional<QFuture<void>> playbackStarting_;
    // Milliseconds of the file captured before the project began to play.
    double preRollMs_ = 0.0;
    int elapsedGeneration_ = 0;
    // Raised by every monitor stop: a monitor start still waiting for its recorder then ends.
    int monitorGeneration_ = 0;
    QMetaObject::Connection amplitudeConnection_;
    std::optional<int64_t> lastLevelNotifyMs_;
    bool monitorWanted_ = false;
    // A cancel waits for the workspace to end its mute: the take is neither stopped nor cancelled again meanwhile.
    bool cancelling_ = false;
    bool disposed_ = false;
};

}  // namespace orvelle
