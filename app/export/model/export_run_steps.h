#pragma once

#include <QDebug>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "export/model/audio_mix_steps.h"
#include "export/model/encoder_plans.h"
#include "export/model/export_context.h"
#include "export/model/export_failures.h"
#include "export/model/export_output.h"
#include "export/model/export_step_context.h"
#include "export/model/ffmpeg_capabilities.h"
#include "export/model/overlay_export_controller.h"
#include "export/model/single_source_encode.h"
#include "state/model/studio_state.h"
#include "util/model/future_outcome.h"
#include "util/model/started_promise.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

inline const QString kExportRetryText = QStringLiteral("Hardware encoder unavailable. Retrying export...");
inline const QString kExportSavingText = QStringLiteral("Saving completed video...");
inline constexpr double kExportSavingProgress = 0.99;

// What every export run is built from: the models it works on, its FFmpeg step context, the record
// the outcome reads and the promise it settles once. Its steps chain on the UI thread; a failure
// any step throws settles the promise with that failure.
//
// `Derived` is the run itself (made with std::make_shared) and gives encodeOnLadder its
// `QFuture<CompositeEncodeResult> encodeWith(const CompositeCodecPlan&)`.
template <typename Derived>
class ExportRunSteps : public std::enable_shared_from_this<Derived> {
public:
    virtual ~ExportRunSteps() = default;
    ExportRunSteps(const ExportRunSteps&) = delete;
    ExportRunSteps& operator=(const ExportRunSteps&) = delete;

protected:
    ExportRunSteps(OverlayExportController& controller, std::shared_ptr<ExportContext> context)
        : controller_(controller), context_(std::move(context)), models_(context_->models()), studio_(models_.studio) {
        steps_.registry = &controller_.subprocesses();
        steps_.throwIfCanceled = [&controller, abort = abort_] {
            controller.throwIfCanceled();
            abort->throwIfSet();
        };
    }

    // Called once with the failure that ends the run, before the promise is settled with it.
    virtual void noteFailure(const std::exception_ptr& /*failure*/) {}

    // Runs `step`; a failure it throws ends the export.
    template <typename Step>
    void guarded(Step step) {
        try {
            step();
        } catch (...) {
            fail(std::current_exception());
        }
    }

    // Runs `next` with the value of `future` once it ends; its failure ends the export.
    template <typename T, typename Next>
    void after(QFuture<T> future, Next next) {
        auto self = this->shared_from_this();
        whenFutureEnds<T>(std::move(future), &controller_, [self, next](QFuture<T> ended) {
            self->guarded([&] {
                if constexpr (std::is_void_v<T>) {
                    takeFutureValue(std::move(ended));
                    next();
                } else {
                    next(takeFutureValue(std::move(ended)));
                }
            });
        });
    }

    // Settles the run with `failure`. While the audio mix runs beside the video, whichever branch
    // is still running is stopped first, as a cancel stops it (its checks throw `failure`, its
    // processes are killed), and the run settles once both branches have ended and cleaned up
    // after themselves, so nothing is left or written once it has ended.
    void fail(const std::exception_ptr& failure) {
        if (settled_) {
            return;
        }
        if (preflightPending_ && !failureIs<ExportCanceled>(failure)) {
            // A file the probe rejects (half copied, damaged) often fails the encode beside it
            // too, and sooner. The probe's failure names that file and leads to its relink, so it
            // is waited for and wins; the first other failure stands when the probe passes.
            if (!failureBeforePreflight_) {
                failureBeforePreflight_ = failure;
            }
            return;
        }
        settled_ = true;
        noteFailure(failure);
        if (preflightPending_) {
            // Its next cancel check ends it; its probes are not registered and end on their own.
            abort_->set(failure);
        }
        if (!audioMix_ && !videoEncoding_) {
            finishWithFailure(*promise_, failure);
            return;
        }
        abort_->set(failure);
        pendingFailure_ = failure;
        auto self = this->shared_from_this();
        whenFutureEnds<void>(controller_.subprocesses().killAll(SubprocessTag::export_), &controller_,
                             [self](QFuture<void>) { self->settleOnceBranchesEnded(); });
    }

    // Settles a pending failure once neither the video encode nor the mix runs any more.
    void settleOnceBranchesEnded() {
        if (!pendingFailure_ || videoEncoding_ || (audioMix_ && !audioMix_->mixed.isFinished())) {
            return;
        }
        const std::exception_ptr failure = std::exchange(pendingFailure_, nullptr);
        finishWithFailure(*promise_, failure);
    }

    // Runs the audio preflight of `plan` beside the video branch that the caller starts next: the
    // surviving plan goes to `kept` (a member of the run) and its mix starts beside the video (as
    // startAudioMixBeside). When no layer survives nothing is mixed after the encode, so its phase
    // may end at `endWithoutMix` instead of `encodeEnd` (only ever later: the bar never goes
    // back). A failure of the preflight ends the run, stopping the video as a failed mix does;
    // once the run has ended its answer is not used.
    void preflightAudioBeside(const CompositeAudioMixPlan& plan, CompositeAudioMixPlan& kept, double& encodeEnd,
                              double endWithoutMix) {
        preflightPending_ = true;
        auto self = this->shared_from_this();
        whenFutureEnds<CompositeAudioMixPlan>(
            preflightAudioMix(plan, ffmpegPath_, steps_), &controller_,
            [self, &kept, &encodeEnd, endWithoutMix](QFuture<CompositeAudioMixPlan> ended) {
                self->preflightPending_ = false;
                if (self->settled_) {
                    return;
                }
                if (const std::exception_ptr held = std::exchange(self->failureBeforePreflight_, nullptr)) {
                    const std::exception_ptr probed = futureFailure(std::move(ended));
                    self->fail(probed ? probed : held);
                    return;
                }
                self->guarded([&] {
                    kept = takeFutureValue(std::move(ended));
                    if (kept.layers.empty()) {
                        encodeEnd = std::max(encodeEnd, endWithoutMix);
                    }
                    self->startAudioMixBeside(kept);
                });
                std::function<void()> waiting = std::exchange(self->afterPreflight_, {});
                if (waiting && !self->settled_) {
                    self->guarded(waiting);
                }
            });
    }

    // Runs `next` once a preflight started by preflightAudioBeside has answered (at once when none
    // is running): the mix and the publication need its plan.
    void afterAudioPreflight(std::function<void()> next) {
        if (preflightPending_) {
            afterPreflight_ = std::move(next);
            return;
        }
        next();
    }

    // Starts the audio mix of `plan` (nothing without layers) to run beside the video encode that
    // follows. Its file is deleted with the run's temporary files on cancel or failure; a failed
    // mix ends the export at once, without waiting for the video.
    void startAudioMixBeside(const CompositeAudioMixPlan& plan) {
        if (plan.layers.empty()) {
            return;
        }
        audioMix_ = startAudioMix(steps_, ffmpegPath_, plan);
        if (!audioMix_->mixPath.isEmpty()) {
            record_->temporaryFiles << audioMix_->mixPath;
        }
        auto self = this->shared_from_this();
        whenFutureEnds<void>(audioMix_->mixed, &controller_, [self](QFuture<void> mixed) {
            if (const std::exception_ptr failure = futureFailure(std::move(mixed))) {
                self->fail(failure);
            }
            self->settleOnceBranchesEnded();
        });
    }

    void succeed(ExportCompletion completion) {
        settled_ = true;
        finishWith(*promise_, std::move(completion));
    }

    // Finds FFmpeg and takes its encoders (from `probe` unless it is empty, else from the session's
    // capability cache, which the start-up probe has usually filled), then runs `next`.
    template <typename Next>
    void resolveFfmpegThen(ProbeFfmpegCapabilities probe, Next next) {
        after(controller_.resolveFfmpeg(), [this, probe = std::move(probe), next](QString path) {
            ffmpegPath_ = std::move(path);
            QFuture<FfmpegCapabilities> probed =
                probe ? probe(controller_.subprocesses(), ffmpegPath_) : controller_.encoderCapabilities(ffmpegPath_);
            after(std::move(probed), [this, next](FfmpegCapabilities capabilities) {
                capabilities_ = capabilities;
                next();
            });
        });
    }

    // Checks that the publication could take `destination` (so an unwritable folder fails before
    // the encode), then makes the run's work folder, then runs `next`.
    template <typename Next>
    void prepareOutputThen(const QString& destination, Next next) {
        after(ExportOutput::checkDestination(destination), [this, next] {
            after(ExportOutput::create(), [this, next](std::shared_ptr<ExportOutput> output) {
                record_->output = std::move(output);
                next();
            });
        });
    }

    // Encodes with each of `plans` in turn until one succeeds, then runs `next` with the outcome.
    // Before a retry the failed attempt's video at `videoPath` goes and the status says so at
    // `retryProgress`.
    template <typename Next>
    void encodeOnLadder(std::vector<CompositeCodecPlan> plans, const QString& videoPath, double retryProgress,
                        Next next) {
        auto self = this->shared_from_this();
        const auto encodeWith = [self](const CompositeCodecPlan& plan) { return self->encodeWith(plan); };
        StudioState& studio = studio_;
        const auto beforeRetry = [&studio, videoPath, retryProgress](const CompositeCodecPlan& failed,
                                                                     const QString& error) {
            deleteFilesQuietly({videoPath});
            qDebug().noquote() << QStringLiteral("Hardware encoder ") + QString::fromStdString(failed.encoder) +
                                      QStringLiteral(
                                          " failed with software decode; retrying software encoder "
                                          "fallback. ") +
                                      error;
            studio.setExportStatus(kExportRetryText, retryProgress);
        };
        QFuture<EncoderLadderResult> encoded = runEncoderLadder(steps_, std::move(plans), encodeWith, beforeRetry);
        videoEncoding_ = true;
        whenFutureEnds<EncoderLadderResult>(std::move(encoded), &controller_,
                                            [self, next](QFuture<EncoderLadderResult> ended) {
                                                self->videoEncoding_ = false;
                                                self->guarded([&] { next(takeFutureValue(std::move(ended))); });
                                                self->settleOnceBranchesEnded();
                                            });
    }

    // Gives the video at `videoPath` the sound of `plan` (mixed beside the encode when
    // startAudioMixBeside started it) and publishes it at `destination`, saying so just before the
    // publication; then runs `next`.
    template <typename Next>
    void mixAndPublishTo(const QString& ffmpegPath, const CompositeAudioMixPlan& plan, const QString& videoPath,
                         const QString& destination, Next next) {
        StudioState& studio = studio_;
        const auto beforePublish = [&studio] { studio.setExportStatus(kExportSavingText, kExportSavingProgress); };
        const std::shared_ptr<ExportOutput> output = record_->output;
        const auto throwIfCanceled = steps_.throwIfCanceled;
        const PublishExportFile publish = [output, throwIfCanceled](const QString& completed,
                                                                    const QString& destinationPath) {
            return output->publish(throwIfCanceled, completed, destinationPath);
        };
        QFuture<void> published = audioMix_ ? muxAndPublish(steps_, output->workFolder(), ffmpegPath, beforePublish,
                                                            destination, *audioMix_, videoPath, publish)
                                            : mixAudioAndPublish(steps_, output->workFolder(), ffmpegPath,
                                                                 beforePublish, destination, plan, videoPath, publish);
        after(std::move(published), std::move(next));
    }

    // A failure that ends the run while one of its two branches still runs: the other one's
    // checks throw it. Set on the UI thread, read wherever the cancel check runs.
    class RunAbort {
    public:
        void set(const std::exception_ptr& failure) {
            failure_ = failure;
            set_.store(true, std::memory_order_release);
        }
        void throwIfSet() const {
            if (set_.load(std::memory_order_acquire)) {
                std::rethrow_exception(failure_);
            }
        }

    private:
        std::exception_ptr failure_;
        std::atomic<bool> set_{false};
    };

    std::shared_ptr<RunAbort> abort_ = std::make_shared<RunAbort>();
    OverlayExportController& controller_;
    std::shared_ptr<ExportContext> context_;
    ExportModels models_;
    StudioState& studio_;
    ExportStepContext steps_;
    std::shared_ptr<ExportRunRecord> record_ = std::make_shared<ExportRunRecord>();
    std::shared_ptr<QPromise<ExportCompletion>> promise_ = startedPromise<ExportCompletion>();
    bool settled_ = false;
    QString ffmpegPath_;
    FfmpegCapabilities capabilities_;
    std::optional<AudioMixInFlight> audioMix_;
    bool videoEncoding_ = false;
    // The audio preflight runs beside the video; what waits for its plan.
    bool preflightPending_ = false;
    // A failure that came while the preflight ran, settled with once it has answered.
    std::exception_ptr failureBeforePreflight_;
    std::function<void()> afterPreflight_;
    // The failure the run settles with once both branches have ended.
    std::exception_ptr pendingFailure_;
};

}  // namespace orvelle
