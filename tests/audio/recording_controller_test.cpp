// Voice-over takes end to end on the null recorder: a real ProjectState over temporary folders,
// the real FFmpeg normalisation and ffprobe probe, and time moved by hand.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/model/audio_recording_service.h"
#include "audio/model/null_audio_recorder.h"
#include "audio/model/portaudio_audio_recorder.h"
#include "audio/model/recording_controller.h"
#include "state/model/project_state.h"
#include "support/manual_recording_clock.h"
#include "support/media_probe.h"
#include "support/process_support.h"
#include "support/studio_state_fixture.h"
#include "support/test_folders.h"
#include "support/test_paths.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// A 220 Hz sine at a peak of 3000, as 16-bit mono at 48000 frames a second. The frame count sets
// how much sound a test feeds: 12000 frames are 250 ms, 48000 are one second, 96000 are two.
std::vector<int16_t> voiceSamples(int frames) {
    std::vector<int16_t> samples(static_cast<std::size_t>(frames));
    for (int index = 0; index < frames; ++index) {
        samples[static_cast<std::size_t>(index)] =
            static_cast<int16_t>(std::lround(3000.0 * std::sin(2.0 * M_PI * 220.0 * index / 48000.0)));
    }
    return samples;
}

// What ffprobe reads of a take left on disk: codec, rate, channels and its length in seconds.
QString keptTakeFacts(const QString& path) {
    // The fields come back joined by commas in the order codec, rate, channels, so a 48 kHz mono
    // 16-bit take reads "pcm_s16le,48000,1".
    return probeStream(path, QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("a:0"));
}

// Text that is not a number becomes 0.0, so a take ffprobe cannot read fails the comparison with
// its expected length instead of passing unnoticed.
double keptTakeSeconds(const QString& path) {
    return probeStream(path, QStringLiteral("format=duration"), QStringLiteral("a:0")).toDouble();
}

// A hook the test completes by hand.
struct HeldHook {
    std::shared_ptr<QPromise<void>> promise;
    int calls = 0;
    // Each call makes a new promise and starts it, so the future it returns stays pending until
    // release(). A promise still held from an earlier call is dropped here, which ends that
    // earlier future as cancelled.
    QFuture<void> hold() {
        ++calls;
        promise = std::make_shared<QPromise<void>>();
        promise->start();
        return promise->future();
    }
    // Finishing the promise is what lets a waiting take go on. The reset makes a second release,
    // or one without a hold before it, do nothing.
    void release() {
        if (promise) {
            promise->finish();
        }
        promise.reset();
    }
};

// Fixture for a controller driven by hand: clock.advance() moves its time, recorder->feed()
// supplies its sound, and the hooks and the changed signal write down what it did and in which
// order. FFmpeg runs in real time, so a finished take has to be awaited as well.
class RecordingTake : public ::testing::Test {
protected:
    RecordingTake() { makeController(); }

    // Builds a new recorder and controller and replaces the former pair, so a loop can give each
    // case a fresh start. Hooks belong to the controller and have to be installed again
    // afterwards, while the logs, events and crash reports of the fixture carry over unless a test
    // clears them.
    void makeController() {
        auto owned = std::make_unique<NullAudioRecorder>([this] { return clock.now(); });
        owned->devices = {{QStringLiteral("Null/Microphone"), QStringLiteral("Microphone")},
                          {QStringLiteral("Null/Headset"), QStringLiteral("Headset")}};
        // The raw pointer has to be taken before the move below; it is how a test reaches the
        // recorder once the controller owns it. It dangles as soon as the controller is reset.
        recorder = owned.get();
        RecordingControllerServices services;
        services.recorder = std::move(owned);
        services.clock = clock.clock();
        services.crashReporting = &crash;
        // Counts up by one at each reading, so two takes do not share a time stamp, and the first
        // reading is 1700000000001.
        services.wallClockMs = [this] { return ++wallClockMs; };
        controller = std::make_unique<RecordingController>(&studio.analytics(), std::move(services));
        // Notes a phase or a countdown value only when it differs from the last one noted. A
        // countdown that shows 3, 2, 1 therefore adds three values to countdowns but a single
        // countdown entry to phases.
        QObject::connect(controller.get(), &RecordingController::changed, [this] {
            if (phases.empty() || phases.back() != controller->phase()) {
                phases.push_back(controller->phase());
            }
            if (countdowns.empty() || countdowns.back() != controller->countdownValue()) {
                countdowns.push_back(controller->countdownValue());
            }
        });
    }

    // The hooks read holdPlayback, holdPause and cancelPause when they are called, so a test may
    // set these flags after installing the hooks. Tests that leave this call out show that a take
    // also works without a workspace.
    void installHooks() {
        RecordingWorkspaceHooks hooks;
        hooks.beginRecordingPlayback = [this](double ms) {
            playbackStarts.push_back(ms);
            hookLog.push_back("begin");
            return holdPlayback ? playback.hold() : QtFuture::makeReadyFuture();
        };
        hooks.endRecordingMonitoringMute = [this] {
            hookLog.push_back("end mute");
            return QtFuture::makeReadyFuture();
        };
        hooks.pausePlayback = [this] {
            hookLog.push_back("pause");
            if (cancelPause) {
                // The workspace gave up its pause (its preview session closed): a promise dropped
                // unfinished.
                QPromise<void> dropped;
                dropped.start();
                // The future is taken before the local promise is destroyed on return. Destroying
                // a started but unfinished QPromise cancels its future, and that is the ending
                // this branch needs.
                return dropped.future();
            }
            return holdPause ? pause.hold() : QtFuture::makeReadyFuture();
        };
        controller->setWorkspaceHooks(std::move(hooks));
    }

    // Record pressed and the three countdown seconds run: the take records.
    void recordTake() {
        // The returned future is not awaited: the countdown moves with the manual clock, so
        // waiting here, before the clock is advanced, would get nowhere.
        controller->startRecording(project);
        clock.advance(3000);
        // A failed ASSERT leaves this helper but not the test that called it, so the test runs on
        // with a take that does not record.
        ASSERT_EQ(controller->phase(), RecordingPhase::recording);
    }

    // The long limit leaves room for the real FFmpeg and ffprobe runs that a stopped take goes
    // through.
    AudioClip::Ptr stopTake() { return awaitFuture(controller->stopRecording(project), 60000); }

    // Lists hidden files too, so a leftover under a hidden name counts as well. A recordings
    // folder that does not exist gives an empty list.
    QStringList takeFiles() const {
        return QDir(RecordingController::recordingsFolder(project.projectId()))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const RecordedEvent& event : studio.events()) {
            names.push_back(event.name);
        }
        return names;
    }

    // Declared first, so the folders are in place before the studio, project and controller are
    // built and go away after them.
    ScopedUserFolders folders;
    StudioFixture studio;
    RecordingCrashReporting crash;
    ManualRecordingClock clock;
    ProjectState project{&studio.analytics()};
    int64_t wallClockMs = 1700000000000;
    NullAudioRecorder* recorder = nullptr;  // owned by the controller
    // Declared after the studio, crash reporting, clock and project it works with, so it is
    // destroyed before them.
    std::unique_ptr<RecordingController> controller;
    std::vector<RecordingPhase> phases;
    std::vector<int> countdowns;
    std::vector<double> playbackStarts;
    std::vector<std::string> hookLog;
    bool holdPlayback = false;
    bool holdPause = false;
    bool cancelPause = false;
    HeldHook playback;
    HeldHook pause;
};

// Permission is asked for before the devices are listed: the refused case ends with no listing,
// the other with exactly one. Both end idle with a message and without starting the recorder.
TEST_F(RecordingTake, WithoutMicrophoneOrDevicesRecordShowsWhyAndNeverCountsDown) {
    const struct {
        const char* name;
        bool permission;
        bool devices;
        const char* message;
        int listings;
    } cases[] = {
        {"refused", false, true, kMicrophoneRefusedMessage, 0},
        {"no device", true, false, kNoInputDevicesMessage, 1},
    };
    for (const auto& [name, permission, devices, message, listings] : cases) {
        SCOPED_TRACE(name);
        makeController();
        phases.clear();
        recorder->permission = permission;
        if (!devices) {
            recorder->devices.clear();
        }
        awaitFuture(controller->startRecording(project));
        // Longer than the three second countdown, so one started by mistake would have reached the
        // recorder by now.
        clock.advance(5000);
        EXPECT_EQ(controller->errorMessage(), QString::fromUtf8(message));
        EXPECT_EQ(recorder->listings, listings) << "one refresh when the list is empty";
        EXPECT_EQ(recorder->starts, 0);
        EXPECT_EQ(controller->phase(), RecordingPhase::idle);
        // A notice sent while idle adds one idle entry, so both an empty log and a single idle
        // mean that no countdown began.
        EXPECT_TRUE(phases.empty() || phases == std::vector{RecordingPhase::idle}) << "no countdown";
        // A refusal comes before the listing, so the loaded flag is required only of the case that
        // had permission.
        EXPECT_TRUE(controller->inputDevicesLoaded() || !permission);
    }
    EXPECT_TRUE(crash.reports.empty()) << "a refusal is not a failure";
}

TEST_F(RecordingTake, ACancelledCountdownEndsAtOnceAndDeletesAPreparedTake) {
    installHooks();
    controller->startRecording(project);
    clock.advance(1000);
    EXPECT_EQ(controller->countdownValue(), 2);
    awaitFuture(controller->cancelSession());
    EXPECT_EQ(controller->phase(), RecordingPhase::idle);
    EXPECT_EQ(controller->countdownValue(), 0);
    clock.advance(5000);
    // The first 0 comes from a notice sent before the countdown began, the last from the cancel.
    // Five more seconds have passed since, so a countdown still running would have added a 1.
    EXPECT_EQ(countdowns, (std::vector<int>{0, 3, 2, 0})) << "the countdown does not resume";
    EXPECT_EQ(recorder->starts, 0);

    // Cancelled at "1", once the take's file had been started.
    controller->startRecording(project);
    // Two seconds in, the countdown shows 1 and the recorder has already been started, so this
    // cancel has a file to delete, unlike the one above.
    clock.advance(2000);
    EXPECT_EQ(controller->countdownValue(), 1);
    ASSERT_EQ(takeFiles().size(), 1);
    awaitFuture(controller->cancelSession());
    EXPECT_TRUE(takeFiles().isEmpty());
    EXPECT_FALSE(recorder->activePath()) << "no recorder runs for the take";
    clock.advance(5000);
    EXPECT_EQ(controller->phase(), RecordingPhase::idle);
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"audio_recording_cancelled", "audio_recording_cancelled"}));
    // Each cancel ends the monitoring mute although no playback had begun, and neither asks for a
    // pause.
    EXPECT_EQ(hookLog, (std::vector<std::string>{"end mute", "end mute"}));
}

// The first countdown's second ends after the second take began: it must not step that one.
TEST_F(RecordingTake, CancelThenRecordAtOnceRunsOneCountdownAndOneTake) {
    installHooks();
    controller->startRecording(project);
    clock.advance(1500);
    EXPECT_EQ(controller->countdownValue(), 2);
    controller->cancelSession();
    controller->startRecording(project);
    EXPECT_EQ(controller->countdownValue(), 3);
    // Now at 2100 ms, past the 2000 ms mark. A step left over from the cancelled countdown would
    // already show 2 here.
    clock.advance(600);  // the first countdown's pause ends here
    EXPECT_EQ(controller->countdownValue(), 3);
    clock.advance(400);
    EXPECT_EQ(controller->countdownValue(), 2);
    clock.advance(2000);
    EXPECT_EQ(controller->phase(), RecordingPhase::recording);
    EXPECT_EQ(recorder->starts, 1);
    EXPECT_EQ(playbackStarts.size(), 1u);
    recorder->feed(voiceSamples(48000));
    ASSERT_NE(stopTake(), nullptr);
    EXPECT_EQ(project.timeline()->audioClips->size(), 1u);
    EXPECT_EQ(takeFiles().size(), 1);
}

// The limit runs from the recorder's start at "1", two seconds after the press. A delay of 1900 ms
// is ready at 3900 ms and records; one of 2100 ms would be ready at 4100 ms, past the limit at
// 4000 ms, and is given up.
TEST_F(RecordingTake, ARecorderGetsTwoSecondsToStart) {
    for (const auto& [delayMs, records] : {std::pair{1900, true}, {2100, false}}) {
        SCOPED_TRACE(delayMs);
        makeController();
        installHooks();
        hookLog.clear();
        playbackStarts.clear();
        crash.reports.clear();
        recorder->startDelayMs = delayMs;
        controller->startRecording(project);
        // The recorder starts after the first 2000 ms; the remaining 3500 ms outlast both delays
        // and the start limit, so either outcome is settled by then.
        clock.advance(2000 + 2500 + 1000);
        if (records) {
            EXPECT_EQ(controller->phase(), RecordingPhase::recording);
            EXPECT_FALSE(controller->errorMessage());
            // Cancelling a take that already records discards its file, which is why the checks
            // after both branches can expect an empty folder and no active recorder.
            awaitFuture(controller->cancelSession());
        } else {
            EXPECT_EQ(controller->phase(), RecordingPhase::idle);
            EXPECT_EQ(controller->errorMessage(), QString::fromUtf8(kRecordingStartFailedMessage));
            ASSERT_EQ(crash.reports.size(), 1u);
            EXPECT_EQ(crash.reports[0].operation, FailureOperation::audio);
            // The mute is ended although the playback hook was not called, so a failed start does
            // not leave the project silent.
            EXPECT_EQ(hookLog, std::vector<std::string>{"end mute"});
            EXPECT_TRUE(playbackStarts.empty());
        }
        EXPECT_TRUE(takeFiles().isEmpty());
        EXPECT_FALSE(recorder->activePath());
    }
}

// The take's file starts a second early (at "1") and the playback hook takes its time; the clip
// starts where the voice does.
TEST_F(RecordingTake, APlayheadAt12345_6MsPlacesTheVoiceThereAfterThePreRoll) {
    installHooks();
    holdPlayback = true;
    project.setPlayheadMs(12345.6);
    controller->startRecording(project);
    clock.advance(2000);
    ASSERT_TRUE(recorder->activePath());
    recorder->feed(voiceSamples(48000));  // the countdown's last second
    clock.advance(1000);
    ASSERT_EQ(controller->phase(), RecordingPhase::recording);
    EXPECT_EQ(playbackStarts, std::vector<double>{12345.6});
    recorder->feed(voiceSamples(12000));  // while the preview starts to play
    playback.release();
    // Moves no time but lets the controller go on after the released hook. This has to happen
    // before more sound is fed, since the sound captured up to here, 1000 + 250 ms, becomes the
    // clip's source start.
    clock.advance(0);
    recorder->feed(voiceSamples(96000));
    // Six steps of 200 ms. The clock moves 1200 ms while 2000 ms of sound were fed, so the clip
    // length checked below follows the captured audio and not the elapsed time.
    clock.advance(1200);
    EXPECT_EQ(controller->elapsedMs(), 1200) << "200 ms steps";
    // Moves the playhead away from the take's start, so the check below shows that stopping brings
    // it back.
    project.setPlayheadMs(15000.0);

    const AudioClip::Ptr clip = stopTake();
    ASSERT_NE(clip, nullptr);
    EXPECT_DOUBLE_EQ(clip->timelineStartMs, 12345.6);
    EXPECT_DOUBLE_EQ(clip->sourceStartMs, 1250.0);
    EXPECT_NEAR(clip->durationMs, 2000.0, 1.0);
    EXPECT_EQ(clip->name, "Recording 1");
    EXPECT_DOUBLE_EQ(project.playheadMs(), 12345.6) << "back to the take's start";
    const AudioAsset::Ptr asset = project.audioAssetById(clip->assetId);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->kind, AudioAssetKind::recording);
    EXPECT_NEAR(static_cast<double>(asset->durationMs), 3250.0, 1.0) << "the file keeps its pre-roll";
    EXPECT_EQ(asset->sampleRate, 48000);
    EXPECT_EQ(asset->channelCount, 1);
    // The file name carries the wall clock's first reading, 1700000000000 + 1.
    EXPECT_EQ(QString::fromStdString(asset->sourcePath), RecordingController::recordingsFolder(project.projectId()) +
                                                             QStringLiteral("/recording_1700000000001.wav"));
    EXPECT_GT(asset->fileSizeBytes, 0);
    EXPECT_EQ(project.selectedAudioClipId(), clip->id);
    EXPECT_EQ(project.selectedAudioTrackId(), clip->trackId);
    EXPECT_EQ(controller->phase(), RecordingPhase::idle);
    EXPECT_EQ(controller->elapsedMs(), 0);
    EXPECT_EQ(phases,
              (std::vector<RecordingPhase>{RecordingPhase::idle, RecordingPhase::countdown, RecordingPhase::recording,
                                           RecordingPhase::finishing, RecordingPhase::idle}));
    // The mute ends once the playback has begun, and the pause comes with the stop, after the mute
    // has ended.
    EXPECT_EQ(hookLog, (std::vector<std::string>{"begin", "end mute", "pause"}));

    const std::vector<RecordedEvent> events = studio.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "audio_recording_started");
    EXPECT_EQ(events[0].properties, (Json{{"monitoring_mute", true}, {"teleprompter_enabled", false}}));
    EXPECT_EQ(events[1].name, "audio_recording_committed");
    EXPECT_EQ(events[1].properties.value("duration_ms_bucket", ""), "lt_30s");
    EXPECT_EQ(events[2].name, "audio_recording_stopped");
    // The committed and stopped events sort the same short take into buckets of different widths,
    // so their labels differ.
    EXPECT_EQ(events[2].properties.value("duration_ms_bucket", ""), "lt_5s");
}

// Stop pressed while the workspace is still starting the take's playback (its seek runs): the
// project is unmuted and paused only once that start is over, so it cannot begin to play after
// the take has ended.
TEST_F(RecordingTake, AStopDuringThePlaybacksStartPausesTheProjectAfterIt) {
    installHooks();
    holdPlayback = true;
    recordTake();
    recorder->feed(voiceSamples(48000));
    QFuture<AudioClip::Ptr> stopped = controller->stopRecording(project);
    // Gives the stop a chance to run on without moving time; it has to be waiting for the playback
    // hook at this point.
    clock.advance(0);
    EXPECT_EQ(controller->phase(), RecordingPhase::finishing);
    EXPECT_EQ(hookLog, std::vector<std::string>{"begin"}) << "nothing ends before the playback has begun";
    playback.release();
    const AudioClip::Ptr clip = awaitFuture(stopped, 60000);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"begin", "end mute", "pause"}));
    EXPECT_EQ(controller->phase(), RecordingPhase::idle);

    // A start that never ends holds the take only for a while.
    hookLog.clear();
    recordTake();
    recorder->feed(voiceSamples(48000));
    stopped = controller->stopRecording(project);
    // The playback hook is not released this time. At 1900 ms the stop still waits; the next 100
    // ms bring it to 2000 ms, where it goes on to unmute, pause and save without the hook.
    clock.advance(1900);
    EXPECT_EQ(hookLog, std::vector<std::string>{"begin"});
    clock.advance(100);
    ASSERT_NE(awaitFuture(stopped, 60000), nullptr);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"begin", "end mute", "pause"}));
    EXPECT_EQ(controller->phase(), RecordingPhase::idle);
    EXPECT_EQ(project.timeline()->audioClips->size(), 2u);
}

// A workspace step that ends cancelled rather than done is no reason to lose the take.
TEST_F(RecordingTake, AWorkspacePauseThatEndsCancelledStillSavesTheTake) {
    installHooks();
    cancelPause = true;
    recordTake();
    recorder->feed(voiceSamples(48000));
    const AudioClip::Ptr clip = stopTake();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"begin", "end mute", "pause"}));
    EXPECT_EQ(controller->phase(), RecordingPhase::idle);
    EXPECT_FALSE(controller->errorMessage());
    EXPECT_EQ(project.timeline()->audioClips->size(), 1u);
}

// The number in the name is one more than the clips on the timeline, whatever their origin: two
// imported files make the first recording number 3.
TEST_F(RecordingTake, ATakeAfterTwoClipsIsRecording3) {
    for (int index = 0; index < 2; ++index) {
        ASSERT_NE(
            awaitFuture(project.importAudioFile(mediaFixture(QStringLiteral("tone_440.wav")).toStdString()), 30000),
            nullptr);
    }
    recordTake();
    recorder->feed(voiceSamples(48000));
    const AudioClip::Ptr clip = stopTake();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->name, "Recording 3");
    EXPECT_EQ(project.timeline()->audioClips->size(), 3u);
}

TEST_F(RecordingTake, AStopWithoutAPathUsesThePreparedFileAndAMissingFileAddsNothing) {
    recorder->stopReturnsPath = false;
    recordTake();
    // Copied before the stop, because the recorder has no active path once it has stopped.
    const QString prepared = *recorder->activePath();
    recorder->feed(voiceSamples(48000));
    const AudioClip::Ptr clip = stopTake();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(QString::fromStdString(project.audioAssetById(clip->assetId)->sourcePath), prepared);

    // The recorder left no file.
    studio.clearEvents();
    recordTake();
    // Removed while the take records, so the stop below reports a path at which no file exists.
    // The clip of the first take is the one still counted at the end.
    QFile::remove(*recorder->activePath());
    recorder->stopReturnsPath = true;
    recorder->feed(voiceSamples(4800));
    EXPECT_EQ(stopTake(), nullptr);
    EXPECT_EQ(controller->errorMessage(), QString::fromUtf8(kRecordingFileMissingMessage));
    EXPECT_EQ(controller->phase(), RecordingPhase::idle);
    EXPECT_EQ(eventNames(), std::vector<std::string>{"audio_recording_started"}) << "no stopped event";
    EXPECT_EQ(project.timeline()->audioClips->size(), 1u);
}

// At the WAV size limit the capture ends by itself: the take is saved as if Stop had been pressed.
TEST_F(RecordingTake, ATakeThatReachesTheFileSizeLimitIsStoppedAndKept) {
    // A frame of 16-bit mono takes 2 bytes, so 96000 bytes hold 48000 frames. Of the 96000 frames
    // fed below, only the first half fits.
    recorder->maxDataBytes = 2 * 48000;  // one second
    recordTake();
    recorder->feed(voiceSamples(96000));
    // The controller notices the ended capture as the manual clock moves, while FFmpeg needs real
    // time, so each poll advances the clock. The clip is awaited together with the idle phase
    // because the checks below read it.
    EXPECT_TRUE(waitUntil([&] {
        clock.advance(200);
        return controller->phase() == RecordingPhase::idle && !project.timeline()->audioClips->empty();
    }));
    const AudioClip::Ptr clip = project.timeline()->audioClips->front();
    EXPECT_NEAR(static_cast<double>(project.audioAssetById(clip->assetId)->durationMs), 1000.0, 1.0);
    EXPECT_EQ(takeFiles().size(), 1);
}

// The disk fills in the middle of a take: the capture ends, the recorder's stop fails, and the
// second recorded before it stays readable. The project is unmuted and paused all the same, and
// the next take records into a file of its own.
TEST_F(RecordingTake, ATakeWhoseDiskFillsIsKeptTheProjectStopsAndTheNextTakeRecordsAnew) {
    installHooks();
    recordTake();
    // Kept by value, so the file can still be probed and compared after the next take has an
    // active path of its own.
    const QString first = *recorder->activePath();
    recorder->feed(voiceSamples(48000));
    recorder->failWrites("No space left on device");
    EXPECT_TRUE(waitUntil([&] {
        clock.advance(200);
        return controller->phase() == RecordingPhase::idle;
    }));
    EXPECT_EQ(controller->errorMessage(), QString::fromUtf8(kRecordingSaveFailedMessage));
    ASSERT_EQ(crash.reports.size(), 1u);
    EXPECT_EQ(crash.reports[0].operation, FailureOperation::audio);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"begin", "end mute", "pause"}))
        << "the project must not play on muted";
    // The failed save adds no clip, yet the file stays on disk with the second recorded before the
    // failure. That is why two files remain at the end but one clip was made.
    EXPECT_TRUE(project.timeline()->audioClips->empty());
    EXPECT_EQ(keptTakeFacts(first), QStringLiteral("pcm_s16le,48000,1"));
    EXPECT_NEAR(keptTakeSeconds(first), 1.0, 0.001);

    recordTake();
    EXPECT_EQ(recorder->starts, 2) << "the second take starts its own recorder";
    ASSERT_TRUE(recorder->activePath());
    EXPECT_NE(*recorder->activePath(), first);
    recorder->feed(voiceSamples(24000));
    const AudioClip::Ptr clip = stopTake();
    ASSERT_NE(clip, nullptr);
    EXPECT_NE(QString::fromStdString(project.audioAssetById(clip->assetId)->sourcePath), first);
    EXPECT_EQ(takeFiles().size(), 2);
}

// A stored script is trimmed at both ends, and its speed is stored or left out together with it.
// The fast speed set once before the loop holds for all three takes and is stored as 200 words a
// minute.
TEST_F(RecordingTake, TheScriptIsStoredOnlyWhenTheTeleprompterWasOnAndTheScriptIsNotBlank) {
    const struct {
        bool enabled;
        const char* script;
        std::optional<std::string> stored;
        std::optional<int64_t> wordsPerMinute;
    } cases[] = {
        {true, "  Read this line.\n ", "Read this line.", 200},
        {false, "Read this line.", std::nullopt, std::nullopt},
        {true, " \n\t ", std::nullopt, std::nullopt},
    };
    controller->setTeleprompterSpeed(TeleprompterSpeed::fast);
    for (const auto& [enabled, script, stored, wordsPerMinute] : cases) {
        SCOPED_TRACE(script);
        controller->setTeleprompterEnabled(enabled);
        controller->setTeleprompterScript(QString::fromUtf8(script));
        recordTake();
        EXPECT_EQ(controller->showTeleprompter(), enabled);
        recorder->feed(voiceSamples(24000));
        const AudioClip::Ptr clip = stopTake();
        ASSERT_NE(clip, nullptr);
        const AudioAsset::Ptr asset = project.audioAssetById(clip->assetId);
        EXPECT_EQ(asset->teleprompterScript, stored);
        EXPECT_EQ(asset->teleprompterWordsPerMinute, wordsPerMinute);
    }
}

TEST_F(RecordingTake, CustomSpeedsAreClampedAndTextThatIsNoNumberOnlyChoosesTheCustomSpeed) {
    EXPECT_EQ(controller->wordsPerMinute(), 160);
    const struct {
        const char* text;
        int stored;
    } cases[] = {{"0", 1}, {"1000", 600}, {"-5", 1}, {" 250 ", 250}, {"99999999999999999999", 250}, {"fast", 250}};
    for (const auto& [text, stored] : cases) {
        // Goes back to a preset before each row, so that the checks below prove the text itself
        // chose the custom speed.
        controller->setTeleprompterSpeed(TeleprompterSpeed::slow);
        EXPECT_EQ(controller->wordsPerMinute(), 130);
        controller->setCustomWpmText(QString::fromUtf8(text));
        EXPECT_TRUE(controller->useCustomWpm()) << text;
        EXPECT_EQ(controller->customWpm(), stored) << text;
        EXPECT_EQ(controller->wordsPerMinute(), stored) << text;
    }
    int notices = 0;
    QObject::connect(controller.get(), &RecordingController::changed, [&] { ++notices; });
    // The custom speed is already selected at 250, so neither call changes anything and no notice
    // may go out.
    controller->setCustomWpm(250);
    controller->selectCustomWpm();
    EXPECT_EQ(notices, 0) << "nothing changed";
    controller->setTeleprompterScript(QStringLiteral("one two three four"));
    EXPECT_EQ(controller->teleprompterWordCount(), 4);
    // 4 words at 250 words a minute take 4 / 250 * 60000 = 960 ms.
    EXPECT_EQ(controller->teleprompterReadTimeMs(), 960);
}

TEST_F(RecordingTake, ACancelWhileTheTakeIsFinishingIsIgnored) {
    installHooks();
    // The held pause keeps the controller in its finishing phase for as long as the test needs to
    // try the cancel.
    holdPause = true;
    recordTake();
    recorder->feed(voiceSamples(48000));
    QFuture<AudioClip::Ptr> stopped = controller->stopRecording(project);
    clock.advance(0);
    ASSERT_EQ(controller->phase(), RecordingPhase::finishing);
    // Compared with the count after the cancel, so the check does not depend on how often the
    // recorder was cancelled before.
    const int cancels = recorder->cancels;
    awaitFuture(controller->cancelSession());
    EXPECT_EQ(controller->phase(), RecordingPhase::finishing);
    EXPECT_EQ(recorder->cancels, cancels);
    pause.release();
    const AudioClip::Ptr clip = awaitFuture(stopped, 60000);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(controller->phase(), RecordingPhase::idle);
    EXPECT_EQ(takeFiles().size(), 1);
    for (const std::string& name : eventNames()) {
        EXPECT_NE(name, "audio_recording_cancelled");
    }
}

// Disposed at "1", when the recorder has already started for the take. The ten seconds afterwards
// give the remaining countdown step and the start limit time to fire on a controller that is gone.
TEST_F(RecordingTake, DisposedDuringTheCountdownNothingRunsOn) {
    installHooks();
    controller->startRecording(project);
    clock.advance(2000);
    ASSERT_EQ(controller->countdownValue(), 1);
    controller->dispose();
    controller.reset();
    clock.advance(10000);
    EXPECT_TRUE(project.timeline()->audioClips->empty());
    EXPECT_TRUE(playbackStarts.empty());
    EXPECT_TRUE(eventNames().empty());
}

// The studio closes while a take records: the take is finished, not discarded, and stays in
// the project's recordings folder; nothing commits.
TEST_F(RecordingTake, ClosedWhileRecordingTheTakeIsFinishedAndKept) {
    installHooks();
    recordTake();
    // The path has to be read here: the recorder is destroyed with its controller, and its pointer
    // may not be used after the reset.
    const QString take = *recorder->activePath();
    recorder->feed(voiceSamples(48000));
    controller->dispose();
    controller.reset();
    clock.advance(1000);
    EXPECT_EQ(takeFiles(), QStringList{QFileInfo(take).fileName()});
    EXPECT_EQ(keptTakeFacts(take), QStringLiteral("pcm_s16le,48000,1"));
    EXPECT_NEAR(keptTakeSeconds(take), 1.0, 0.001);
    EXPECT_TRUE(project.timeline()->audioClips->empty());
}

TEST_F(RecordingTake, DisposedWhileFinishingNothingCommitsAndTheTakeStays) {
    installHooks();
    holdPause = true;
    recordTake();
    recorder->feed(voiceSamples(48000));
    QFuture<AudioClip::Ptr> stopped = controller->stopRecording(project);
    clock.advance(0);
    ASSERT_EQ(controller->phase(), RecordingPhase::finishing);
    controller->dispose();
    controller.reset();
    // The pause completes after the controller is gone, so whatever waited on it has to end
    // without touching the controller or the project. The stop's own future is not awaited.
    pause.release();
    clock.advance(1000);
    EXPECT_TRUE(project.timeline()->audioClips->empty());
    EXPECT_EQ(takeFiles().size(), 1);
}

TEST_F(RecordingTake, DisposedWhileNormalisingNothingCommitsAndTheTakeStays) {
    TempFolder folder;
    ScopedEnvironment environment;
    environment.set("FFMPEG_BINARY_PATH", builtProgram(QStringLiteral("fake_ffmpeg")));
    environment.set("FAKE_FFMPEG_SLEEP_MS", QStringLiteral("300"));
    const QString pidFile = folder.file(QStringLiteral("pid"));
    environment.set("FAKE_FFMPEG_PID_FILE", pidFile);
    recordTake();
    recorder->feed(voiceSamples(48000));
    controller->stopRecording(project);
    // A valid process id shows that the normalisation has begun, so the dispose below falls in the
    // middle of it.
    const pid_t normaliser = readPidFile(pidFile);
    ASSERT_GT(normaliser, 0);
    controller->dispose();
    controller.reset();
    // Waits for the process to be gone before the checks, so a result it could still deliver has
    // had its chance to commit.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(normaliser); }));
    clock.advance(1000);
    EXPECT_TRUE(project.timeline()->audioClips->empty());
    EXPECT_EQ(takeFiles().size(), 1);
}

TEST_F(RecordingTake, DisposedWhileTheMonitorStartsNothingRunsOn) {
    // The monitor's recorder is still starting when the controller is disposed. Advancing well
    // past the 500 ms shows that the late start leaves no monitor file behind.
    recorder->startDelayMs = 500;
    controller->startInputMonitoring();
    ASSERT_TRUE(recorder->activePath());
    controller->dispose();
    controller.reset();
    clock.advance(3000);
    EXPECT_FALSE(QFileInfo::exists(AudioRecordingService::inputMonitorPath()));
}

TEST_F(RecordingTake, TheRecordPanelsMeterRunsOnTheInputMonitorOnTheSavedDevice) {
    // Saved before the monitor starts, because that is when the controller takes up the stored
    // device.
    AudioInputPreferences(QString()).writeDeviceId(QStringLiteral("Null/Headset"));
    controller->startInputMonitoring();
    EXPECT_EQ(controller->selectedInputDeviceId(), QStringLiteral("Null/Headset"));
    EXPECT_EQ(recorder->lastDeviceId, QStringLiteral("Null/Headset"));
    recorder->setAmplitudeDbfs(-30.0);
    // One step of 50 ms brings in a meter reading, and with no louder one before it the peak
    // equals the level.
    clock.advance(50);
    EXPECT_DOUBLE_EQ(controller->inputLevel(), 0.225);
    EXPECT_DOUBLE_EQ(controller->inputPeak(), 0.225);

    controller->selectInputDevice(QStringLiteral("Null/Microphone"));
    EXPECT_EQ(AudioInputPreferences(QString()).readDeviceId(), QStringLiteral("Null/Microphone"));
    EXPECT_EQ(recorder->lastDeviceId, QStringLiteral("Null/Microphone")) << "the monitor restarts on it";
    // The restart also clears the reading of the former device, so the meter does not show an old
    // level until the next step.
    EXPECT_DOUBLE_EQ(controller->inputLevel(), 0.0);

    // A take stops the monitor, and the monitor comes back after it.
    recordTake();
    EXPECT_NE(*recorder->activePath(), AudioRecordingService::inputMonitorPath());
    EXPECT_FALSE(QFileInfo::exists(AudioRecordingService::inputMonitorPath()));
    recorder->feed(voiceSamples(24000));
    ASSERT_NE(stopTake(), nullptr);
    // The monitor was not started again by the test: the controller resumes it by itself once the
    // take is saved.
    EXPECT_EQ(recorder->activePath(), AudioRecordingService::inputMonitorPath());

    controller->stopInputMonitoring();
    EXPECT_FALSE(recorder->activePath());
    EXPECT_FALSE(QFileInfo::exists(AudioRecordingService::inputMonitorPath()));

    // A listing that fails keeps the list and says so.
    recorder->listingFailure = "the sound server went away";
    controller->refreshInputDevices();
    EXPECT_EQ(controller->errorMessage(), QString::fromUtf8(kInputDeviceListingFailedMessage));
    // Both devices are still there from the last listing that worked. Unlike a refused microphone,
    // a failed listing also counts as a failure and is reported.
    EXPECT_EQ(controller->inputDevices().size(), 2u);
    EXPECT_EQ(crash.reports.size(), 1u);
}

// The product's own recorder on this machine: without an input device, Record says so in the
// user's words and nothing starts.
TEST(RecordingOnThisMachine, WithoutAnInputDeviceRecordSaysNoneWasFound) {
    try {
        // Probed with a recorder of its own before anything else is set up; on a machine that has
        // an input device the test is skipped.
        if (!PortAudioRecorder().listInputDevices().empty()) {
            GTEST_SKIP() << "this machine has an audio input device";
        }
    } catch (const std::exception&) {
        // The sound system cannot start here: the controller must then report no device too.
    }
    ScopedUserFolders folders;
    StudioFixture studio;
    ManualRecordingClock clock;
    ProjectState project{&studio.analytics()};
    // No recorder is supplied, so the controller uses the product's own; the clock is still moved
    // by hand.
    RecordingControllerServices services;
    services.clock = clock.clock();
    RecordingController controller(&studio.analytics(), std::move(services));
    awaitFuture(controller.startRecording(project));
    clock.advance(5000);
    EXPECT_EQ(controller.errorMessage(), QString::fromUtf8(kNoInputDevicesMessage));
    EXPECT_EQ(controller.phase(), RecordingPhase::idle);
    EXPECT_TRUE(controller.inputDevicesLoaded());
    // Not even the recordings folder is created, as the take ends before a file is prepared.
    EXPECT_FALSE(QFileInfo::exists(RecordingController::recordingsFolder(project.projectId())));
    EXPECT_TRUE(studio.events().empty());
}

}  // namespace
