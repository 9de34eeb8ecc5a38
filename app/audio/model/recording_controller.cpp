// The take itself: the countdown, the start, the stop with its normalisation and commit, the
// cancel and the disposal. Each asynchronous step re-checks, when it resumes, that it still
// belongs to the take that started it and that the controller has not been disposed.
#include "audio/model/recording_controller.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPromise>

#include <stdexcept>
#include <utility>

#include "analytics/model/desktop_analytics.h"
#include "audio/model/audio_recording_service.h"
#include "audio/model/portaudio_audio_recorder.h"
#include "audio/model/recording_duration_bucket.h"
#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/path_join.h"
#include "diagnostics/model/crash_reporting.h"
#include "project/model/project_file_layout.h"
#include "util/model/ffmpeg_resolver.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

std::shared_ptr<FfmpegResolver> resolverOrDefault(std::shared_ptr<FfmpegResolver> resolver) {
    return resolver ? std::move(resolver) : std::make_shared<FfmpegResolver>();
}

std::unique_ptr<AudioRecorder> recorderOrDefault(std::unique_ptr<AudioRecorder> recorder) {
    return recorder ? std::move(recorder) : std::make_unique<PortAudioRecorder>();
}

QFuture<void> readyTake() {
    return QtFuture::makeReadyFuture();
}

}  // namespace

RecordingController::RecordingController(QObject* parent)
    : RecordingController(nullptr, RecordingControllerServices{}, parent) {}

// services.clock goes both to this controller and to the recording service, so time moved by hand
// moves for both.
RecordingController::RecordingController(DesktopAnalytics* analytics, RecordingControllerServices services,
                                         QObject* parent)
    : QObject(parent),
      analytics_(analytics),
      crashReporting_(services.crashReporting),
      clock_(services.clock),
      wallClockMs_(std::move(services.wallClockMs)),
      service_(new AudioRecordingService(recorderOrDefault(std::move(services.recorder)), services.clock, this)),
      preferences_(services.preferenceFile),
      normalizer_(resolverOrDefault(std::move(services.ffmpeg)), services.normalizerBaseTimeLimit) {}

RecordingController::~RecordingController() {
    dispose();
}

// ---- small helpers --------------------------------------------------------------------------------

void RecordingController::notify() {
    if (!disposed_) {
        emit changed();
    }
}

// Does nothing without a crash reporter or with an empty exception pointer, so callers need not
// check either.
void RecordingController::report(std::exception_ptr error) {
    if (crashReporting_ && error) {
        crashReporting_->captureFailure(error, std::string(), FailureOperation::audio);
    }
}

void RecordingController::track(const std::string& event, const Json& properties) {
    if (analytics_) {
        analytics_->track(event, properties);
    }
}

// True while `attempt` is the start in progress, has not been ended, and its project context still
// exists. Continuations ask this before they use attempt->project, which is a raw pointer and may
// outlive its object.
bool RecordingController::current(const Attempt& attempt) const {
    return !disposed_ && attempt && attempt == start_ && !attempt->ended && attempt->projectContext;
}

// Taken by value because callers pass start_ itself, which is reset here. Setting `ended` reaches
// continuations that share the attempt, so they give up when they resume. With no start in
// progress it does nothing.
void RecordingController::endStart(Attempt attempt) {
    if (attempt) {
        attempt->ended = true;
    }
    if (start_ == attempt) {
        start_.reset();
    }
}

QFuture<void> RecordingController::callHook(const std::function<QFuture<void>()>& hook) {
    return hook ? endedOrCancelled(hook()) : QtFuture::makeReadyFuture();
}

QFuture<void> RecordingController::endedOrCancelled(QFuture<void> step) {
    // A cancelled step carries no result, and a value continuation further down the chain would
    // read one that is not there; a failure still passes through.
    return step.onCanceled(this, [] {});
}

void RecordingController::afterHook(QFuture<void> hook, std::function<void()> next) {
    // A hook that has already finished, even by failing, runs `next` before this function returns.
    // Callers must therefore set the state that `next` relies on before they call.
    if (hook.isFinished()) {
        next();
        return;
    }
    whenFutureEnds<void>(std::move(hook), this, [next = std::move(next)](QFuture<void>) { next(); });
}

QFuture<void> RecordingController::afterPlaybackStarted() {
    // The exchange empties playbackStarting_, so one playback start is waited for once and a later
    // take does not meet an old future.
    std::optional<QFuture<void>> pending = std::exchange(playbackStarting_, std::nullopt);
    if (!pending || pending->isFinished()) {
        return readyTake();
    }
    auto started = std::make_shared<QPromise<void>>();
    started->start();
    QFuture<void> future = started->future();
    // Called by the hook's end and by the timeout, whichever comes first; the check turns the
    // second call into nothing.
    const auto finish = [started] {
        if (!started->future().isFinished()) {
            started->finish();
        }
    };
    afterHook(*pending, finish);
    // A seek that never ends must not hold the take: it is saved after a while all the same.
    clock_.pause(this, kPlaybackStartWaitMs).then(this, finish);
    return future;
}

// A project id "abc" that needs no sanitizing gives "projects/abc_media/recordings" under the app
// data folder.
QString RecordingController::recordingsFolder(const std::string& projectId) {
    return joinPath(appDataSubdirectory(QStringLiteral("projects")),
                    sanitizeProjectFileName(QString::fromStdString(projectId)) + QStringLiteral("_media"),
                    QStringLiteral("recordings"));
}

// The folder is created on each call, so a project's first take needs no preparation. A wall clock
// reading of 5000 gives "recording_5000.wav".
QString RecordingController::newTakePath(const std::string& projectId) {
    const QString folder = recordingsFolder(projectId);
    createFolders(folder);
    const int64_t nowMs = wallClockMs_ ? wallClockMs_() : QDateTime::currentMSecsSinceEpoch();
    return joinPath(folder, QStringLiteral("recording_") + QString::number(nowMs) + QStringLiteral(".wav"));
}

void RecordingController::deleteTakeFile() {
    const std::optional<QString> path = std::move(outputPath_);
    // Needed because a moved-from optional still holds a value; without the reset outputPath_
    // would look set and prepareTake() would skip starting the recorder.
    outputPath_.reset();
    if (path) {
        removeQuietly(*path);
    }
}

// ---- elapsed time ---------------------------------------------------------------------------------

void RecordingController::startElapsedTimer() {
    // The new generation also ends a tick chain still waiting from before, so two chains never add
    // to elapsedMs_ together.
    elapsedTick(++elapsedGeneration_);
}

void RecordingController::cancelElapsedTimer() {
    ++elapsedGeneration_;
}

// Each tick waits one step and then schedules the next. A waiting tick is not withdrawn when the
// timer is cancelled: it finds another generation on resuming and returns without a successor.
void RecordingController::elapsedTick(int generation) {
    clock_.pause(this, kElapsedStepMs).then(this, [this, generation] {
        if (disposed_ || generation != elapsedGeneration_) {
            return;
        }
        // Time is counted in steps and not read from the clock: with steps of 200 ms, the fifth
        // tick brings it to 1000.
        elapsedMs_ += kElapsedStepMs;
        notify();
        // The recorder ended the take by itself (the file reached its size limit, or the device
        // went away): it is saved as if Stop had been pressed.
        if (phase_ == RecordingPhase::recording && !service_->isRecording() && recordingProject_ &&
            recordingProjectContext_) {
            // No further tick is scheduled, since stopRecording() has ended this chain.
            stopRecording(*recordingProject_);
            return;
        }
        elapsedTick(generation);
    });
}

// ---- starting -------------------------------------------------------------------------------------

QFuture<void> RecordingController::startRecording(RecordingProject& project) {
    // start_ is tested as well because phase_ becomes countdown only after the permission and
    // device checks, and the notify() below can already run listeners that call back in.
    if (disposed_ || busy() || start_) {
        return readyTake();
    }
    auto attempt = std::make_shared<StartAttempt>();
    attempt->project = &project;
    attempt->projectContext = project.recordingContext();
    start_ = attempt;
    errorMessage_.reset();
    notify();

    try {
        if (!service_->hasMicrophonePermission()) {
            errorMessage_ = QString::fromUtf8(kMicrophoneRefusedMessage);
            endStart(attempt);
            notify();
            return readyTake();
        }
    } catch (...) {
        failStart(attempt, std::current_exception());
        return readyTake();
    }
    // The devices are listed again only when none are known, and the check after it decides
    // whether there is anything to record from.
    if (inputDevices_.empty()) {
        refreshDevices(false);
    }
    if (inputDevices_.empty()) {
        errorMessage_ = QString::fromUtf8(kNoInputDevicesMessage);
        endStart(attempt);
        notify();
        return readyTake();
    }
    phase_ = RecordingPhase::countdown;
    // The returned future ends when the whole start is over, not just the countdown.
    return countdownStep(attempt, 3);
}

// Shows one countdown value, waits, then goes on to the next: 3, 2, 1, then beginTake(), which
// sets 0. At 1 the pause begins only after the recorder is running, so that value stays up for the
// recorder's start plus one step.
QFuture<void> RecordingController::countdownStep(const Attempt& attempt, int value) {
    countdownValue_ = value;
    notify();
    QFuture<void> prepared = readyTake();
    if (value == 1) {
        // Started now, so the recorder runs by the time the countdown reaches 0.
        try {
            prepared = prepareTake(attempt);
        } catch (...) {
            // Turns a direct throw into a failed future, so it reaches the same onFailed as a
            // failure that comes later.
            prepared = QtFuture::makeExceptionalFuture(std::current_exception());
        }
    }
    // The attempt is checked before the pause and again after it, as a cancel can fall in between.
    // Steps are nested, so the innermost onFailed handles a failure and the outer ones see a
    // normal end; failStart() runs once.
    return prepared
        .then(this, [this, attempt] { return current(attempt) ? clock_.pause(this, kCountdownStepMs) : readyTake(); })
        .unwrap()
        .then(this,
              [this, attempt, value] {
                  if (!current(attempt)) {
                      return readyTake();
                  }
                  return value > 1 ? countdownStep(attempt, value - 1) : beginTake(attempt);
              })
        .unwrap()
        .onFailed(this, [this, attempt] { failStart(attempt, std::current_exception()); });
}

QFuture<void> RecordingController::prepareTake(const Attempt& attempt) {
    // A set path means that the recorder was already started for this take.
    if (outputPath_) {
        return readyTake();
    }
    cancelAmplitudeSubscription();
    ++monitorGeneration_;
    // Monitoring and recording go through the same service, so the monitor is stopped before the
    // recorder starts.
    service_->stopInputMonitor();
    // Stored before start() is called, so if that throws, failStart() knows which file to delete.
    outputPath_ = newTakePath(attempt->project->recordingProjectId());
    service_->start(selectedInputDeviceId_, *outputPath_);
    return service_->waitUntilRecording().then(this, [this, attempt] {
        // The wait can outlast the attempt, and a cancelled take must not get its level meter
        // back.
        if (current(attempt)) {
            startLevelMeter(false);
        }
    });
}

QFuture<void> RecordingController::beginTake(const Attempt& attempt) {
    countdownValue_ = 0;
    notify();
    // Normally the last countdown step has set outputPath_, so nothing is left to prepare here.
    QFuture<void> prepared = outputPath_ ? readyTake() : prepareTake(attempt);
    return prepared
        .then(this,
              [this, attempt] {
                  if (!current(attempt)) {
                      return readyTake();
                  }
                  RecordingProject& project = *attempt->project;
                  // Read before playback begins, because playback moves the playhead away from
                  // where the take belongs.
                  recordingStartMs_ = project.recordingPlayheadMs();
                  recordingProject_ = &project;
                  recordingProjectContext_ = attempt->projectContext;
                  phase_ = RecordingPhase::recording;
                  elapsedMs_ = 0;
                  // The recorder started during the countdown, so the file opens with sound from
                  // before the take. 24000 frames at 48 kHz give 500 ms, which saveTake() passes
                  // on as the commit's source start.
                  preRollMs_ = service_->framesCaptured() * 1000.0 / kRecordingSampleRate;
                  cancelElapsedTimer();
                  startElapsedTimer();
                  track("audio_recording_started",
                        {{"monitoring_mute", monitoringMute_}, {"teleprompter_enabled", teleprompterEnabled_}});
                  notify();
                  QFuture<void> playback = hooks_.beginRecordingPlayback
                                               ? endedOrCancelled(hooks_.beginRecordingPlayback(*recordingStartMs_))
                                               : readyTake();
                  // Kept so that a stop that comes early can wait for this in
                  // afterPlaybackStarted() before it pauses playback.
                  playbackStarting_ = playback;
                  // If a stop has ended the attempt meanwhile, the pre-roll measured above stays
                  // in force. If the hook fails, the failure travels to countdownStep(), whose
                  // failStart() discards the take.
                  return playback.then(this, [this, attempt] {
                      if (!current(attempt)) {
                          return;
                      }
                      // The voice at this point of the file belongs at the take's start.
                      preRollMs_ = service_->framesCaptured() * 1000.0 / kRecordingSampleRate;
                      endStart(attempt);
                  });
              })
        .unwrap();
}

void RecordingController::failStart(const Attempt& attempt, std::exception_ptr error) {
    // A cancel, a stop or the disposal has already taken over the clean-up by then, so a late
    // failure must not touch what came after.
    if (!current(attempt)) {
        return;
    }
    endStart(attempt);
    report(error);
    errorMessage_ = QString::fromUtf8(kRecordingStartFailedMessage);
    stopLevelMeter();
    cancelElapsedTimer();
    try {
        // The user is told about the failed start either way, so a second error from the recorder
        // is swallowed and the clean-up goes on.
        service_->cancel();
    } catch (...) {
    }
    // Follows the recorder's cancel, so that the recorder has let go of the file before it is
    // deleted.
    deleteTakeFile();
    countdownValue_ = 0;
    // The phase returns to idle only after the workspace has been unmuted, so listeners do not see
    // idle while the project is still silent.
    afterHook(callHook(hooks_.endRecordingMonitoringMute), [this] {
        if (disposed_) {
            return;
        }
        recordingStartMs_.reset();
        recordingProject_ = nullptr;
        phase_ = RecordingPhase::idle;
        notify();
        resumeMonitorWhenWanted();
    });
}

// ---- stopping -------------------------------------------------------------------------------------

QFuture<AudioClip::Ptr> RecordingController::stopRecording(RecordingProject& project) {
    // A second stop finds the phase at finishing and gets an empty clip at once, while the first
    // one goes on saving.
    if (disposed_ || cancelling_ || phase_ != RecordingPhase::recording) {
        return QtFuture::makeReadyFuture(AudioClip::Ptr());
    }
    // A start still waiting for its playback hook has nothing left to do.
    endStart(start_);
    // Set before anything asynchronous begins, because cancelSession() refuses this phase and so
    // cannot delete a take that is being saved.
    phase_ = RecordingPhase::finishing;
    notify();
    // Becomes null when the project's object is destroyed. The later steps test it before they use
    // the raw `project` pointer.
    QPointer<QObject> projectContext = project.recordingContext();
    std::optional<QString> stoppedPath;
    std::exception_ptr stopFailure;
    stopLevelMeter();
    cancelElapsedTimer();
    try {
        // The recorder stops before the hooks are awaited, so the file does not grow while
        // playback is still starting.
        stoppedPath = service_->stop();
    } catch (...) {
        // A recorder that could not complete its file (the disk filled): what it wrote stays on
        // disk, and the project is unmuted and paused all the same.
        stopFailure = std::current_exception();
    }
    QFuture<void> hooks;
    try {
        // A workspace still starting the take's playback (seeking) would play on after a pause
        // given now.
        hooks =
            afterPlaybackStarted()
                .then(this, [this] { return disposed_ ? readyTake() : callHook(hooks_.endRecordingMonitoringMute); })
                .unwrap()
                .then(this, [this] { return disposed_ ? readyTake() : callHook(hooks_.pausePlayback); })
                .unwrap();
    } catch (...) {
        hooks = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    // Unmute, pause and save run in this order. Cancelled and failed steps are both turned into an
    // empty clip before the last step, so finishStop() runs and the controller returns to idle
    // whatever happened, unless it was disposed.
    return hooks
        .then(this,
              [this, project = &project, projectContext, stoppedPath, stopFailure] {
                  if (stopFailure) {
                      std::rethrow_exception(stopFailure);
                  }
                  return saveTake(project, projectContext, stoppedPath);
              })
        .unwrap()
        // A step that ended cancelled (the probe of the commit, say) added nothing; the take stays.
        .onCanceled(this, [] { return AudioClip::Ptr(); })
        .onFailed(this,
                  [this] {
                      if (!disposed_) {
                          report(std::current_exception());
                          errorMessage_ = QString::fromUtf8(kRecordingSaveFailedMessage);
                      }
                      return AudioClip::Ptr();
                  })
        .then(this, [this](AudioClip::Ptr clip) {
            if (!disposed_) {
                finishStop();
            }
            return clip;
        });
}

QFuture<AudioClip::Ptr> RecordingController::saveTake(RecordingProject* project, QPointer<QObject> projectContext,
                                                      std::optional<QString> stoppedPath) {
    if (disposed_ || !projectContext) {
        return QtFuture::makeReadyFuture(AudioClip::Ptr());
    }
    // A recorder may finish its file without naming it; the path given to it at the start is then
    // used.
    const std::optional<QString> take = stoppedPath ? stoppedPath : outputPath_;
    // Cleared before the commit, so that no later clean-up through deleteTakeFile() can remove a
    // file the project now uses.
    outputPath_.reset();
    if (!take || !QFileInfo::exists(*take)) {
        errorMessage_ = QString::fromUtf8(kRecordingFileMissingMessage);
        return QtFuture::makeReadyFuture(AudioClip::Ptr());
    }
    RecordingCommit commit;
    commit.takePath = *take;
    // The start noted in beginTake() wins over the current playhead, which playback has moved. A
    // take begun at 12000 ms with 620 ms of pre-roll is committed with start 12000 and source
    // start 620.
    commit.startMs = recordingStartMs_.value_or(project->recordingPlayheadMs());
    commit.sourceStartMs = preRollMs_;
    const QString script = teleprompterScript_.trimmed();
    // A script of nothing but white space counts as none, and the reading speed is then left out
    // too.
    if (teleprompterEnabled_ && !script.isEmpty()) {
        commit.teleprompterScript = script.toStdString();
        commit.teleprompterWordsPerMinute = wordsPerMinute();
    }
    // A normalisation that ended cancelled leaves the raw take, which is committed.
    return endedOrCancelled(normalizer_.normalize(*take))
        .then(this,
              [this, project, projectContext, commit] {
                  // Disposed meanwhile: the take stays in the recordings folder, uncommitted.
                  if (disposed_ || !projectContext) {
                      return QtFuture::makeReadyFuture(AudioClip::Ptr());
                  }
                  return project->commitRecording(commit);
              })
        .unwrap()
        .then(this, [this, project, projectContext, startMs = commit.startMs](AudioClip::Ptr clip) {
            if (disposed_ || !projectContext) {
                return AudioClip::Ptr();
            }
            // The playhead goes back only when a clip was added; the stop is tracked in either
            // case.
            if (clip) {
                project->returnToRecordingStart(startMs);
            }
            // elapsedMs_ still holds the take's length here, since finishStop() sets it to zero
            // only after this step.
            track("audio_recording_stopped", {{"duration_ms_bucket", recordingStoppedDurationBucket(elapsedMs_)}});
            return clip;
        });
}

void RecordingController::finishStop() {
    // Also after a stop that failed before the take's file was taken: the next take makes its own.
    outputPath_.reset();
    recordingStartMs_.reset();
    recordingProject_ = nullptr;
    elapsedMs_ = 0;
    // The fields are reset before notify(), so listeners read a finished state, and the monitor
    // resumes last, when the recorder is free again.
    phase_ = RecordingPhase::idle;
    notify();
    resumeMonitorWhenWanted();
}

// ---- cancelling and disposal ----------------------------------------------------------------------

QFuture<void> RecordingController::cancelSession() {
    // A finishing take is being saved: a cancel now would return to idle under a stop that runs on.
    if (disposed_ || cancelling_ || (phase_ != RecordingPhase::countdown && phase_ != RecordingPhase::recording)) {
        return readyTake();
    }
    // Ended first, so countdown and playback steps still waiting find their attempt stale and
    // start nothing after the cancel.
    endStart(start_);
    stopLevelMeter();
    cancelElapsedTimer();
    countdownValue_ = 0;
    try {
        // An error is swallowed because the take is unwanted anyway, and its file is deleted next.
        service_->cancel();
    } catch (...) {
    }
    deleteTakeFile();
    // No second cancel, and no stop, while the hook runs.
    cancelling_ = true;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> finished = done->future();
    // With no hook, or one already finished, this runs at once, which is why cancelling_ is set
    // above. The phase stays as it was until the hook has ended.
    afterHook(callHook(hooks_.endRecordingMonitoringMute), [this, done] {
        cancelling_ = false;
        if (!disposed_) {
            track("audio_recording_cancelled");
            recordingStartMs_.reset();
            recordingProject_ = nullptr;
            elapsedMs_ = 0;
            phase_ = RecordingPhase::idle;
            notify();
            resumeMonitorWhenWanted();
        }
        // Finished even after a disposal, so whoever waits for the cancel is not left hanging.
        done->finish();
    });
    return finished;
}

void RecordingController::dispose() {
    // The destructor calls this again after an explicit disposal, so a second call must do
    // nothing.
    if (disposed_) {
        return;
    }
    cancelElapsedTimer();
    monitorWanted_ = false;
    stopLevelMeter();
    endStart(start_);
    // From here notify() is silent, and continuations that resume later see the flag and leave the
    // state alone.
    disposed_ = true;
    ++monitorGeneration_;
    // Drops the workspace's callbacks, so a step still waiting cannot call into a workspace that
    // is closing.
    hooks_ = {};
    // A take that records is finished, not discarded: the studio closing must not lose it. It
    // stays in the project's recordings folder, uncommitted.
    if (phase_ == RecordingPhase::recording && !cancelling_) {
        try {
            service_->stop();
        } catch (...) {
        }
    }
    service_->stopInputMonitor();
    try {
        // Also covers a recorder that was already started in the last countdown step, where no
        // take has begun that would be worth keeping.
        service_->cancel();
    } catch (...) {
    }
    service_->dispose();
}

void RecordingController::setWorkspaceHooks(RecordingWorkspaceHooks hooks) {
    // Hooks that arrive after the disposal are ignored, so the controller does not hold on to a
    // workspace it will not call.
    if (!disposed_) {
        hooks_ = std::move(hooks);
    }
}

void RecordingController::clearWorkspaceHooks() {
    hooks_ = {};
}

}  // namespace orvelle
