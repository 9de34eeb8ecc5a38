/*
 * Runs one video export at a time, from the first checks to the clean-up, and probes the encoders
 * ahead of it. startExport guards and marks the run, runExport picks the single-source or the
 * timeline route, and the functions plugged into paths_ do the export itself. concludeExport turns
 * the result of the work into studio state, analytics and a snack bar. The flags exporting_,
 * relinking_ and recoveringMedia_ keep runs from overlapping, so their continuations must clear
 * them on success and failure alike.
 */
#include "export/model/overlay_export_controller.h"

#include <QPromise>

#include "analytics/model/desktop_analytics.h"
#include "core/clamp.h"
#include "diagnostics/model/crash_reporting.h"
#include "export/model/export_failures.h"
#include "export/model/export_ffmpeg_locator.h"
#include "export/model/export_media_recovery.h"
#include "export/model/export_output.h"
#include "export/model/ffmpeg_capabilities.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_state.h"
#include "updates/model/update_feature_gate.h"
#include "util/model/future_outcome.h"
#include "util/model/started_promise.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {

namespace {

constexpr const char* kFolderConfirmLabel = "Select Export Folder";
constexpr const char* kGateFallbackText = "Composite export is disabled for this app version. Please update Orvelle.";

// The future of `start()`, or a failed one when starting it throws.
template <typename T, typename Start>
QFuture<T> futureOf(Start start) {
    // A throw at the start becomes an already failed future, so continuations meet both kinds of
    // failure in one place and still reset their flags.
    try {
        return start();
    } catch (...) {
        QPromise<T> promise;
        promise.start();
        promise.setException(std::current_exception());
        promise.finish();
        return promise.future();
    }
}

// Finishes with `failure`, or plainly when there is none.
void finishVoid(QPromise<void>& promise, const std::exception_ptr& failure) {
    // The exception has to be set before finish, because a finished promise takes no further
    // outcome.
    if (failure) {
        promise.setException(failure);
    }
    promise.finish();
}

}  // namespace

void showExportSnackBar(ExportContext& context, const QString& message, std::optional<ExportSnackBarAction> action) {
    // The page may have closed by the time an export has something to say; the message is then
    // dropped.
    if (context.isMounted()) {
        context.showSnackBar(message, std::move(action));
    }
}

// Maps a step's own 0 to 1 onto its slice of the whole bar. With start 0.2 and end 0.8, a fraction
// of 0.5 gives 0.2 + 0.6 * 0.5 = 0.5. An end before the start counts as an empty slice, so the bar
// stays at start.
void reportExportProgress(StudioState& studio, const QString& text, double fraction, double end, double start) {
    double span = end - start;
    if (span < 0) {
        span = 0;
    }
    const double value = start + span * clampDouble(fraction, 0.0, 1.0);
    // Only completion shows the full bar.
    studio.setExportStatus(text, clampDouble(value, 0.0, 0.999));
}

OverlayExportController::OverlayExportController(DesktopAnalytics& analytics, CrashReporting& crashReporting,
                                                 SubprocessRegistry& registry, QString programFolder, QObject* parent)
    : QObject(parent),
      analytics_(analytics),
      crashReporting_(crashReporting),
      registry_(registry),
      programFolder_(std::move(programFolder)) {
    // Comes after the members are set, since the probe uses registry_ and programFolder_ at once.
    // Its future is dropped because probeEncoders reports failures itself.
    probeEncoders();
}

OverlayExportController::~OverlayExportController() = default;

QFuture<QString> OverlayExportController::resolveFfmpeg() const {
    return programFolder_.isEmpty() ? resolveExportFfmpeg() : resolveExportFfmpeg(programFolder_);
}

QFuture<FfmpegCapabilities> OverlayExportController::encoderCapabilities(const QString& ffmpegPath) {
    return capabilityCache_.capabilitiesFor(registry_, ffmpegPath, this);
}

QFuture<void> OverlayExportController::probeEncoders() {
    // A second call during a probe finishes at once; it does not wait for the one that is running.
    if (probingEncoders_) {
        return QtFuture::makeReadyFuture();
    }
    probingEncoders_ = true;
    emit changed();
    auto promise = startedPromise<void>();
    // Each way out of the probe passes through here. The flag is cleared before changed() so
    // listeners see the final state. A failure is reported, yet the returned future still finishes
    // normally, so waiting on it tells only that the probe is over.
    const auto finish = [this, promise](const std::exception_ptr& failure) {
        if (failure) {
            crashReporting_.captureFailure(failure, std::string(), FailureOperation::exportProbe);
        }
        probingEncoders_ = false;
        emit changed();
        promise->finish();
    };
    whenFutureEnds<QString>(
        futureOf<QString>([this] { return resolveFfmpeg(); }), this, [this, finish](QFuture<QString> resolved) {
            QString path;
            // Taking the value rethrows a failed lookup, and without a path there is no binary to
            // probe.
            try {
                path = takeFutureValue(std::move(resolved));
            } catch (...) {
                finish(std::current_exception());
                return;
            }
            // The capabilities are not used here; asking for them is what fills the cache for a
            // later export.
            whenFutureEnds<FfmpegCapabilities>(
                futureOf<FfmpegCapabilities>([this, path] { return encoderCapabilities(path); }), this,
                [finish](QFuture<FfmpegCapabilities> probed) { finish(futureFailure(std::move(probed))); });
        });
    return promise->future();
}

QFuture<void> OverlayExportController::startExport(std::shared_ptr<ExportContext> context) {
    // A call that comes at the wrong moment is ignored and answered with a finished future, not
    // with an error.
    if (exporting_ || relinking_ || recoveringMedia_ || context->models().studio.exporting()) {
        return QtFuture::makeReadyFuture();
    }
    exporting_ = true;
    // A new run makes the relink offer of the previous failure stale.
    pendingSourceRelink_.reset();
    emit changed();
    auto endActivity = crashReporting_.beginActivity(DiagnosticActivity::export_);

    auto promise = startedPromise<void>();
    // Runs on success and failure alike, so exporting_ cannot stay set when a step throws. It is
    // cleared before the promise is settled, so whoever waits for this export can start the next
    // one right away.
    whenFutureEnds<void>(futureOf<void>([this, context] { return runExport(context); }), this,
                         [this, promise, endActivity](QFuture<void> run) {
                             exporting_ = false;
                             emit changed();
                             endActivity();
                             finishVoid(*promise, futureFailure(std::move(run)));
                         });
    return promise->future();
}

QFuture<void> OverlayExportController::runExport(std::shared_ptr<ExportContext> context) {
    const ExportModels models = context->models();
    // Asked again because changed() was emitted after startExport looked, and a listener may have
    // acted on it.
    if (models.studio.exporting()) {
        return QtFuture::makeReadyFuture();
    }
    // With no clips on the timeline, the loaded video is exported by itself and the media recovery
    // below is skipped.
    if (models.project.timeline()->videoClips->empty()) {
        return runSingleSource(std::move(context));
    }
    // Checked before the recovery, so nobody is asked to relink media for an export that cannot
    // run.
    if (!paths_.timelineComposite) {
        return QtFuture::makeReadyFuture();
    }
    auto promise = startedPromise<void>();
    whenFutureEnds<bool>(recoverMediaBeforeExport(context), this, [this, context, promise](QFuture<bool> recovered) {
        bool ready = false;
        try {
            ready = takeFutureValue(std::move(recovered));
        } catch (...) {
            finishVoid(*promise, std::current_exception());
            return;
        }
        // Recovery may have shown a dialog, during which the page can close. A run stopped here
        // ends without an error.
        if (!ready || !context->isMounted()) {
            promise->finish();
            return;
        }
        whenFutureEnds<void>(
            futureOf<void>([this, context] { return paths_.timelineComposite(context); }), this,
            [promise](QFuture<void> exported) { finishVoid(*promise, futureFailure(std::move(exported))); });
    });
    return promise->future();
}

QFuture<void> OverlayExportController::runSingleSource(std::shared_ptr<ExportContext> context) {
    const ExportModels models = context->models();
    StudioState& studio = models.studio;
    const std::optional<QString>& videoPath = studio.videoPath();
    if (!videoPath || videoPath->isEmpty()) {
        showExportSnackBar(*context, QStringLiteral("Load a video before exporting."));
        analytics_.track("export_blocked", Json{{"export_mode", "composite"}, {"blocked_reason", "missing_video"}});
        return QtFuture::makeReadyFuture();
    }

    // Filled in before the folder chooser opens, so the video path, data mode and overlays are
    // those of the moment the export was asked for, not of the moment the dialog closes.
    SingleSourceExportRequest request;
    request.videoPath = *videoPath;
    if (models.telemetry) {
        request.dataset = models.telemetry->dataset();
        request.dataMode = models.telemetry->dataMode();
    }
    // Without telemetry or a loaded dataset the point lists keep their initial state, and the
    // export is not blocked by that.
    if (request.dataset) {
        request.trackPoints = request.dataset->trackPointsFor(request.dataMode);
        request.altitudePoints = request.dataset->altitudePointsFor(request.dataMode);
    }
    request.overlays = studio.videoSurfaceOverlays();

    const UpdateFeatureGate gate = models.updates.featureGate(UpdateFeature::exportComposite);
    // Comes before the chooser, so nobody picks a folder for an export that is then refused.
    if (gate.blocked) {
        // The button's action keeps a reference to this object, which must therefore live as long
        // as the snack bar can be pressed.
        UpdateFeatureGates& updates = models.updates;
        const QString text =
            gate.reason && !gate.reason->isEmpty() ? *gate.reason : QString::fromLatin1(kGateFallbackText);
        showExportSnackBar(*context, text, ExportSnackBarAction{QStringLiteral("Install now"), [&updates] {
                                                                    updates.installUpdate();
                                                                }});
        analytics_.track("export_blocked", Json{{"export_mode", "composite"}, {"blocked_reason", "feature_gate"}});
        return QtFuture::makeReadyFuture();
    }
    if (!paths_.singleSource) {
        return QtFuture::makeReadyFuture();
    }

    auto promise = startedPromise<void>();
    whenFutureEnds<std::optional<QString>>(
        futureOf<std::optional<QString>>(
            [context] { return context->chooseFolder(QString::fromLatin1(kFolderConfirmLabel)); }),
        this, [this, context, promise, request](QFuture<std::optional<QString>> chosen) mutable {
            std::optional<QString> folder;
            try {
                folder = takeFutureValue(std::move(chosen));
            } catch (...) {
                finishVoid(*promise, std::current_exception());
                return;
            }
            // A dismissed chooser ends the export without a trace.
            if (!folder || folder->isEmpty()) {
                promise->finish();
                return;
            }
            // The lambda owns its copy of the request and is mutable, so the folder, the last
            // missing part, can be added here.
            request.folder = *folder;
            whenFutureEnds<void>(
                futureOf<void>([this, context, request] { return paths_.singleSource(context, request); }), this,
                [promise](QFuture<void> exported) { finishVoid(*promise, futureFailure(std::move(exported))); });
        });
    return promise->future();
}

// The order matters. The flag goes up before the processes are killed, so a step that sees its
// FFmpeg die can already find the cancel. Running probes are forgotten before the kill too:
// forgetProbesInFlight drops only unfinished ones, and a killed probe that had finished by then
// would be remembered.
void OverlayExportController::requestCancel() {
    cancelRequested_.store(true);
    analytics_.track("export_cancel_requested");
    capabilityCache_.forgetProbesInFlight();
    registry_.killAll(SubprocessTag::export_);
    emit changed();
}

// Does not wait for the run to wind down; the future is already finished when it is returned.
QFuture<void> OverlayExportController::requestCancelForShutdown() {
    requestCancel();
    return QtFuture::makeReadyFuture();
}

// The exception's type carries the meaning: concludeExport catches ExportCanceled apart from other
// failures and shows a cancel instead of an error.
void OverlayExportController::throwIfCanceled() const {
    if (cancelRequested_.load()) {
        throw ExportCanceled();
    }
}

bool OverlayExportController::canRelinkFailedSource(const ProjectState& project) const {
    if (exporting_ || !pendingSourceRelink_) {
        return false;
    }
    // The offer holds only for the exact state that failed. If the failure was recorded at
    // revision 7 and the project is now at 8, the answer is false, as it is for another project.
    return pendingSourceRelink_->projectId == project.projectId() &&
           pendingSourceRelink_->projectRevision == project.saveRevision();
}

QFuture<void> OverlayExportController::concludeExport(std::shared_ptr<ExportContext> context, Json commonProperties,
                                                      std::shared_ptr<ExportRunRecord> run,
                                                      QFuture<ExportCompletion> work) {
    auto promise = startedPromise<void>();
    StudioState& studio = context->models().studio;
    whenFutureEnds<ExportCompletion>(
        std::move(work), this,
        [this, context, &studio, commonProperties, run, promise](QFuture<ExportCompletion> finished) {
            // An error of the reporting itself goes on, but only after the clean-up below.
            std::exception_ptr reportingFailure;
            // The inner try sorts the result into completed, canceled and failed. The outer one
            // catches what is thrown inside those catch blocks, which the inner one cannot catch
            // itself.
            try {
                try {
                    // Rethrows whatever the work failed with, which is how a cancel or a failure
                    // reaches the handlers below.
                    const ExportCompletion completion = takeFutureValue(std::move(finished));
                    studio.completeExport(completion.writtenPaths, completion.folder);
                    analytics_.track("export_completed", completion.completedProperties);
                    if (!completion.snackBarText.isEmpty()) {
                        showExportSnackBar(*context, completion.snackBarText);
                    }
                } catch (const ExportCanceled&) {
                    // A cancel is the user's choice, so it removes the temporary files but is not
                    // sent to crash reporting.
                    deleteFilesQuietly(run->temporaryFiles);
                    studio.cancelExport();
                    analytics_.track("export_cancelled", commonProperties);
                    showExportSnackBar(*context, QStringLiteral("Export canceled."));
                } catch (...) {
                    // Kept so that the crash report, the message and the error type all describe
                    // the same failure.
                    const std::exception_ptr failure = std::current_exception();
                    crashReporting_.captureFailure(failure, std::string(), FailureOperation::exportVideo);
                    deleteFilesQuietly(run->temporaryFiles);
                    const QString message = exportFailureMessage(failure);
                    studio.failExport(message);
                    // The captured properties are const in this lambda, so the extra fields go
                    // into a copy.
                    Json properties = commonProperties;
                    properties["error_type"] = exportErrorType(failure);
                    properties["recoverable"] = true;
                    analytics_.track("export_failed", properties);
                    showExportSnackBar(*context, QStringLiteral("Export failed: ") + message);
                }
            } catch (...) {
                reportingFailure = std::current_exception();
            }
            // The last step on both ways out. The cancel flag is lowered here so that the next run
            // does not start canceled, and the promise is settled only after that.
            const auto done = [this, promise, reportingFailure] {
                cancelRequested_.store(false);
                emit changed();
                finishVoid(*promise, reportingFailure);
            };
            // A run that ended before it had an output has nothing to clean up.
            if (!run->output) {
                done();
                return;
            }
            // The clean-up's own outcome is ignored, since the user has already been told how the
            // export ended.
            whenFutureEnds<void>(futureOf<void>([run] { return run->output->cleanup(); }), this,
                                 [done](QFuture<void>) { done(); });
        });
    return promise->future();
}

QFuture<bool> OverlayExportController::recoverMediaBeforeExport(std::shared_ptr<ExportContext> context,
                                                                std::set<std::string> unreadablePaths) {
    // A second request answers false, so its caller stops instead of opening another dialog over
    // the first.
    if (recoveringMedia_) {
        return QtFuture::makeReadyFuture(false);
    }
    recoveringMedia_ = true;  // not announced: nothing shows it
    const ExportModels models = context->models();
    const auto isMounted = [context] { return context->isMounted(); };
    // Both callbacks share ownership of the context, so it stays alive while a dialog is open.
    const auto showRelinkDialog = [context, unreadablePaths](Project::Ptr project) {
        return context->showRelinkDialog(std::move(project), unreadablePaths);
    };
    auto promise = startedPromise<bool>();
    whenFutureEnds<ExportMediaRecovery>(
        futureOf<ExportMediaRecovery>([&] {
            // The captures by reference hold because futureOf calls this lambda before it returns.
            return runExportMediaRecovery(models.studio.aviationSettings(), isMounted, models.project, showRelinkDialog,
                                          unreadablePaths);
        }),
        this, [this, context, promise](QFuture<ExportMediaRecovery> recovered) {
            recoveringMedia_ = false;
            ExportMediaRecovery outcome = ExportMediaRecovery::cancelled;
            try {
                outcome = takeFutureValue(std::move(recovered));
            } catch (...) {
                promise->setException(std::current_exception());
                promise->finish();
                return;
            }
            // Only a changed project gets a message here. Whatever the outcome, anything but ready
            // answers false and the caller gives up.
            if (outcome == ExportMediaRecovery::projectChanged) {
                showExportSnackBar(*context, QStringLiteral("The project changed. Please try exporting again."));
            }
            promise->addResult(outcome == ExportMediaRecovery::ready);
            promise->finish();
        });
    return promise->future();
}

QFuture<void> OverlayExportController::relinkAndRetry(std::shared_ptr<ExportContext> context) {
    const ExportModels models = context->models();
    // A true answer from canRelinkFailedSource also means that pendingSourceRelink_ is set, which
    // the dereference below relies on.
    if (relinking_ || recoveringMedia_ || models.studio.exporting() || !canRelinkFailedSource(models.project)) {
        return QtFuture::makeReadyFuture();
    }
    relinking_ = true;
    emit changed();
    StudioState& studio = models.studio;
    // Copied now because startExport clears pendingSourceRelink_ when the retry begins.
    const std::set<std::string> unreadable{pendingSourceRelink_->sourcePath};
    auto promise = startedPromise<void>();
    whenFutureEnds<bool>(
        futureOf<bool>([this, context, unreadable] { return recoverMediaBeforeExport(context, unreadable); }), this,
        [this, context, &studio, promise](QFuture<bool> recovered) {
            bool ready = false;
            std::exception_ptr reportingFailure;
            try {
                ready = takeFutureValue(std::move(recovered));
            } catch (...) {
                const std::exception_ptr failure = std::current_exception();
                // Reporting can throw as well. That error is kept, so relinking_ is still cleared
                // before it is passed on. The relink failure itself goes to crash reporting and,
                // while the page is open, to the studio, but not into the returned future.
                try {
                    crashReporting_.captureFailure(failure, std::string(), FailureOperation::exportVideo);
                    if (context->isMounted()) {
                        studio.failExport(QStringLiteral("Could not relink the export source. ") +
                                          exportFailureMessage(failure));
                    }
                } catch (...) {
                    reportingFailure = std::current_exception();
                }
            }
            // Has to be cleared before the retry, because startExport ignores calls while
            // relinking_ is set.
            relinking_ = false;
            emit changed();
            if (reportingFailure || !ready || !context->isMounted()) {
                finishVoid(*promise, reportingFailure);
                return;
            }
            // The retry starts from the top, with the guards and checks of a first run, and its
            // failure becomes the failure of this call.
            whenFutureEnds<void>(startExport(context), this, [promise](QFuture<void> exported) {
                finishVoid(*promise, futureFailure(std::move(exported)));
            });
        });
    return promise->future();
}

}  // namespace orvelle
