#pragma once

#include <QDebug>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "export/model/audio_mix_steps.h"
#include "export/model/encoder_plans.h"
#include "export/model/export_context.h"
#include "export/model/export_output.h"
#include "export/model/export_step_context.h"
#include "export/model/ffmpeg_capabilities.h"
#include "export/model/overlay_export_controller.h"
#include "export/model/single_source_encode.h"
#include "state/model/studio_state.h"
#include "util/model/future_outcome.h"
#include "util/model/started_promise.h"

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
        steps_.throwIfCanceled = [&controller] { controller.throwIfCanceled(); };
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

    void fail(const std::exception_ptr& failure) {
        if (settled_) {
            return;
        }
        settled_ = true;
        noteFailure(failure);
        finishWithFailure(*promise_, failure);
    }

    void succeed(ExportCompletion completion) {
        settled_ = true;
        finishWith(*promise_, std::move(completion));
    }

    // Finds FFmpeg and probes its encoders (with `probe` unless it is empty), then runs `next`.
    template <typename Next>
    void resolveFfmpegThen(ProbeFfmpegCapabilities probe, Next next) {
        after(controller_.resolveFfmpeg(), [this, probe = std::move(probe), next](QString path) {
            ffmpegPath_ = std::move(path);
            SubprocessRegistry& registry = controller_.subprocesses();
            QFuture<FfmpegCapabilities> probed =
                probe ? probe(registry, ffmpegPath_) : probeFfmpegCapabilities(registry, ffmpegPath_);
            after(std::move(probed), [this, next](FfmpegCapabilities capabilities) {
                capabilities_ = capabilities;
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
        after(runEncoderLadder(steps_, std::move(plans), encodeWith, beforeRetry), std::move(next));
    }

    // Gives the video at `videoPath` the sound of `plan` and publishes it at `destination`, saying
    // so just before the publication; then runs `next`.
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
        after(mixAudioAndPublish(steps_, output->workFolder(), ffmpegPath, beforePublish, destination, plan, videoPath,
                                 publish),
              std::move(next));
    }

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
};

}  // namespace orvelle
