/*
 * Runs the sound part of an export as futures chained around FFmpeg child processes. The preflight
 * probes the inputs and gives back a plan without the optional layers that have no audio. A plan
 * with layers is then mixed into a temporary file, joined with the encoded video and published; an
 * empty one publishes the video as it is. Errors raised along the way are delivered through the
 * returned futures, and the temporary mix is deleted whether the chain succeeds or fails.
 */
#include "export/model/audio_mix_steps.h"

#include <QDir>
#include <QProcess>
#include <QPromise>
#include <QRegularExpression>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <utility>

#include "core/exclusive_file.h"
#include "core/path_join.h"
#include "core/path_names.h"
#include "diagnostics/model/failure_errors.h"
#include "export/model/audio_mix_arguments.h"
#include "export/model/export_failures.h"
#include "export/model/export_output.h"
#include "export/model/export_process.h"
#include "export/model/ffmpeg_stderr.h"
#include "util/model/bounded_child_process.h"
#include "util/model/child_process.h"
#include "util/model/ffmpeg_input_path.h"
#include "util/model/future_outcome.h"
#include "util/model/started_promise.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

namespace {

// Call this only inside a catch block: elsewhere std::current_exception() is null and there is no
// error to deliver.
template <typename T>
QFuture<T> failedWithCurrentException() {
    return QtFuture::makeExceptionalFuture<T>(std::current_exception());
}

FfmpegFailure probeFailure(int exitCode, FailureReason reason, const QString& path) {
    return FfmpegFailure(QString::fromStdString(fileNameFromPath(path.toStdString())), path, exitCode,
                         FailureStage::probe, reason);
}

// The state of one preflight: the layers still to check and the probe answers so far.
struct PreflightRun {
    CompositeAudioMixPlan plan;
    CompositeAudioMixPlan kept;
    QString ffmpegPath;
    ExportStepContext context;
    // Audio stream count by input path, so ten clips of one recording cost one probe instead of
    // ten.
    std::map<std::string, int> streamCounts;
    // Index of the layer to judge next; only judgeLayer() advances it, once it has decided.
    size_t next = 0;
    QPromise<CompositeAudioMixPlan> promise;
};

// Keeps or drops layer `run.next` for its stream count and moves on.
void judgeLayer(PreflightRun& run, int streamCount) {
    // Checked again here because the cancellation may have come while the probe was running.
    run.context.throwIfCanceled();
    const AudioMixLayer& layer = run.plan.layers[run.next];
    // No audio is acceptable only in an optional layer, which is left out; a required one fails
    // the whole preflight.
    if (streamCount > 0) {
        run.kept.layers.push_back(layer);
    } else if (!layer.optional) {
        throw probeFailure(1, FailureReason::invalidInput, QString::fromStdString(layer.inputPath));
    }
    ++run.next;
}

// Judges layers from known counts until one needs a probe, then returns; the probe's continuation
// stores the count, judges that layer and calls this again. With inputs A, A, B the first A is
// probed, the second is answered from the map, and B starts the next probe. So one probe runs at a
// time and the kept layers stay in plan order.
void continuePreflight(const std::shared_ptr<PreflightRun>& run) {
    try {
        while (run->next < run->plan.layers.size()) {
            run->context.throwIfCanceled();
            const std::string& path = run->plan.layers[run->next].inputPath;
            const auto known = run->streamCounts.find(path);
            if (known != run->streamCounts.end()) {
                judgeLayer(*run, known->second);
                continue;
            }
            // The continuation shares ownership of the run, which keeps its promise alive after
            // preflightAudioMix() has returned.
            whenFutureEnds<int>(probeAudioStreamCount(run->ffmpegPath, QString::fromStdString(path)),
                                run->context.registry, [run, path](QFuture<int> probed) {
                                    try {
                                        const int count = takeFutureValue(std::move(probed));
                                        run->streamCounts.emplace(path, count);
                                        judgeLayer(*run, count);
                                    } catch (...) {
                                        // The outer call may have returned long ago, so its catch
                                        // cannot be relied on; the promise has to be settled here.
                                        finishWithFailure(run->promise, std::current_exception());
                                        return;
                                    }
                                    continuePreflight(run);
                                });
            // Without this return the loop would probe the same layer again, as next has not moved
            // yet.
            return;
        }
    } catch (...) {
        finishWithFailure(run->promise, std::current_exception());
        return;
    }
    // Reached once all layers are judged, which for an empty plan is at once.
    finishWith(run->promise, std::move(run->kept));
}

}  // namespace

// Has FFmpeg open the file without naming an output and counts the audio streams it lists on
// standard error. One video and two audio streams give 2, a video without sound gives 0, and a
// file with neither fails.
QFuture<int> probeAudioStreamCount(const QString& ffmpegPath, const QString& path) {
    const QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-i"), ffmpegInputPath(path)};
    return runBoundedChildProcess(ffmpegPath, arguments, std::chrono::milliseconds(kAudioStreamProbeTimeLimitMs))
        .then([path](const BoundedChildResult& result) {
            if (result.timedOut) {
                throw TimeoutError("Audio stream probe did not finish within 30 seconds: " + path.toStdString());
            }
            static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
            // Matches a line such as "Stream #0:1(und): Audio: aac"; the middle part skips
            // whatever stands between index and type.
            static const QRegularExpression audioLine(QStringLiteral("Stream #0:\\d+.*Audio:"));
            static const QRegularExpression videoLine(QStringLiteral("Stream #0:\\d+.*Video:"));
            int audioStreams = 0;
            bool hasVideo = false;
            for (const QString& line : result.standardError.split(lineBreaks, Qt::SkipEmptyParts)) {
                if (audioLine.match(line).hasMatch()) {
                    ++audioStreams;
                }
                hasVideo = hasVideo || videoLine.match(line).hasMatch();
            }
            // FFmpeg ends with 1 when no output is named, which is how it is asked here.
            if ((result.exitCode == 0 || result.exitCode == 1) && (audioStreams >= 1 || hasVideo)) {
                return audioStreams;
            }
            // An exit code of 1 also ends here when no audio or video stream was listed, since the
            // code alone does not tell a readable file from a broken one.
            throw probeFailure(result.exitCode, classifyFfmpegFailure(result.standardError), path);
        });
}

QFuture<CompositeAudioMixPlan> preflightAudioMix(const CompositeAudioMixPlan& plan, const QString& ffmpegPath,
                                                 const ExportStepContext& context) {
    auto run = std::make_shared<PreflightRun>();
    run->plan = plan;
    // Carried over unchanged: dropping a layer does not shorten the mix.
    run->kept.durationSeconds = plan.durationSeconds;
    run->ffmpegPath = ffmpegPath;
    run->context = context;
    // The promise is started and its future taken before the first step, because an empty plan or
    // a cancellation settles it inside continuePreflight().
    run->promise.start();
    QFuture<CompositeAudioMixPlan> answer = run->promise.future();
    continuePreflight(run);
    return answer;
}

QFuture<void> runAudioFfmpegStep(const ExportStepContext& context, const QString& ffmpegPath,
                                 const QStringList& arguments, const QString& label,
                                 std::function<void(const std::shared_ptr<QProcess>&)> onStarted) {
    // The label picks the stage reported on failure: exactly "audio mix" gives audioMix, other
    // text gives audioMux. A change of wording in startAudioMix() must be made here too.
    const FailureStage stage = label == QStringLiteral("audio mix") ? FailureStage::audioMix : FailureStage::audioMux;
    return runExportFfmpegStep(
        context, ffmpegPath, arguments,
        [stage](int exitCode, const QString& errorOutput) {
            throw FfmpegFailure(std::nullopt, std::nullopt, exitCode, stage, classifyFfmpegFailure(errorOutput));
        },
        std::move(onStarted));
}

AudioMixInFlight startAudioMix(const ExportStepContext& context, const QString& ffmpegPath,
                               const CompositeAudioMixPlan& plan) {
    AudioMixInFlight mix;
    // A shared slot for the process, empty until the start callback below fills it. Copies of the
    // returned struct share the slot, so they see the process once it is there.
    mix.process = std::make_shared<std::shared_ptr<QProcess>>();
    try {
        // Made here, exclusively, before FFmpeg writes into it: a name planted in the shared
        // temporary folder (a link to another file) is never written through.
        mix.mixPath = createExclusiveFile(QDir::tempPath(), exportTempStem(QStringLiteral("orvelle_audio_mix_")),
                                          QStringLiteral(".m4a"));
        mix.hold = std::make_shared<const TempFileHold>(mix.mixPath);
        const QStringList arguments = buildAudioMixArgs(plan, mix.mixPath);
        mix.mixed = runAudioFfmpegStep(context, ffmpegPath, arguments, QStringLiteral("audio mix"),
                                       [holder = mix.process](const std::shared_ptr<QProcess>& process) {
                                           *holder = process;
                                       });
    } catch (...) {
        // mixPath is still empty if creating the file was what failed; in the other cases this
        // removes the file just made.
        deleteFilesQuietly({mix.mixPath});
        mix.mixed = failedWithCurrentException<void>();
    }
    return mix;
}

QFuture<void> muxAndPublish(const ExportStepContext& context, const QString& workFolder, const QString& ffmpegPath,
                            const std::function<void()>& beforePublish, const QString& destinationPath,
                            const AudioMixInFlight& mix, const QString& videoPath, const PublishExportFile& publish) {
    const QString completedPath = joinPath(workFolder, QStringLiteral("completed.mp4"));
    const QString mixPath = mix.mixPath;
    SubprocessRegistry* registry = context.registry;
    QFuture<void> mixed = mix.mixed;
    // Each step returns a future of its own, and unwrap() makes the next step wait for that work
    // to end, not just for its launch. A failure skips the remaining steps and ends up in work, so
    // nothing is published after a failed mix or mux.
    QFuture<void> work = mixed
                             .then(registry,
                                   [context, ffmpegPath, videoPath, mixPath, completedPath] {
                                       return runAudioFfmpegStep(context, ffmpegPath,
                                                                 buildAudioMuxArgs(videoPath, mixPath, completedPath),
                                                                 QStringLiteral("audio mux"));
                                   })
                             .unwrap()
                             .then(registry,
                                   [beforePublish, publish, completedPath, destinationPath] {
                                       // Runs only once the completed file is ready; an exception
                                       // here prevents publishing and becomes the result of the
                                       // chain.
                                       beforePublish();
                                       return publish(completedPath, destinationPath);
                                   })
                             .unwrap();
    auto promise = startedPromise<void>();
    QFuture<void> answer = promise->future();
    whenFutureEnds<void>(work, registry, [promise, mixPath, hold = mix.hold](QFuture<void> finished) {
        // Deletion is attempted before the answer is settled, so it already lies behind a caller
        // who sees the end. The captured hold lasts at least until this handler has run.
        deleteFilesQuietly({mixPath});
        settlePromiseFrom(*promise, std::move(finished));
    });
    return answer;
}

QFuture<void> mixAudioAndPublish(const ExportStepContext& context, const QString& workFolder, const QString& ffmpegPath,
                                 const std::function<void()>& beforePublish, const QString& destinationPath,
                                 const CompositeAudioMixPlan& plan, const QString& videoPath,
                                 const PublishExportFile& publish) {
    if (plan.layers.empty()) {
        // beforePublish() is called directly here, not in a continuation, so its exception must be
        // turned into a failed future for callers to see both branches fail alike.
        try {
            beforePublish();
            return publish(videoPath, destinationPath);
        } catch (...) {
            return failedWithCurrentException<void>();
        }
    }
    return muxAndPublish(context, workFolder, ffmpegPath, beforePublish, destinationPath,
                         startAudioMix(context, ffmpegPath, plan), videoPath, publish);
}

}  // namespace orvelle
