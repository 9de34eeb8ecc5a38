#include "preview/model/preview_composition_controller.h"

#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <utility>

#include "channels/channel_error.h"
#include "composition/model/authored_transitions.h"
#include "composition/model/composition_plan_builder.h"
#include "core/failure_text.h"
#include "core/timer_delay.h"
#include "diagnostics/model/crash_reporting.h"
#include "state/model/project_state.h"

namespace orvelle {

namespace {

Q_LOGGING_CATEGORY(compositionControllerLog, "orvelle.preview.composition")

constexpr double kWideAspect = 16.0 / 9.0;
// Aspects closer than this are the same canvas: no reopen.
constexpr double kAspectTolerance = 0.001;
// How far before the video's end its last frame is still drawn.
constexpr double kLastFrameLeadMs = 1.0;

QFuture<void> compositionControllerDone() {
    return QtFuture::makeReadyFuture();
}

bool isCompositorUnavailable(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const channels::ChannelError& error) {
        return error.code() == "compositor_unavailable";
    } catch (...) {
        return false;
    }
}

}  // namespace

PreviewCompositionController::PreviewCompositionController(channels::ChannelMessenger& messenger,
                                                           CrashReporting& crashReporting, QObject* parent)
    : PreviewCompositionController(messenger, crashReporting, Delay(), parent) {}

PreviewCompositionController::PreviewCompositionController(channels::ChannelMessenger& messenger,
                                                           CrashReporting& crashReporting, Delay delay, QObject* parent)
    : QObject(parent),
      backend_(std::make_shared<MethodChannelPreviewCompositionBackend>(messenger)),
      crashReporting_(crashReporting),
      delay_(std::move(delay)) {
    if (!delay_) {
        delay_ = [this](int delayMs) { return timerDelay(this, delayMs); };
    }
    backend_->setPositionListener([this](const CompositionPositionUpdate& update) { handlePosition(update); });
}

PreviewCompositionController::~PreviewCompositionController() {
    dispose();
    // Continuations never run once the controller is gone: close what they would have closed.
    if (seekingSessionId_) {
        backend_->dispose(*seekingSessionId_);
    }
    if (disposalPendingSessionId_) {
        backend_->dispose(*disposalPendingSessionId_);
    }
    if (!openInFlight_.isFinished()) {
        // Replaces the controller's own continuation, which would not run any more.
        openInFlight_.then(
            [backend = backend_](const CompositionPreviewSession& opened) { backend->dispose(opened.sessionId); });
    }
}

double PreviewCompositionController::canvasWidthPerHeight(const ProjectCanvas& canvas) {
    const double aspect = static_cast<double>(canvas.aspectWidth) / static_cast<double>(canvas.aspectHeight);
    return std::isfinite(aspect) && aspect > 0.0 ? aspect : kWideAspect;
}

int PreviewCompositionController::outputHeightForAspect(double aspect) {
    if (!std::isfinite(aspect) || aspect <= 0.0) {
        aspect = kWideAspect;
    }
    // std::round takes halves away from zero; the cap keeps a very narrow aspect inside int.
    const double rounded = std::round(
        std::min(MethodChannelPreviewCompositionBackend::kOutputWidth / aspect, static_cast<double>(kMaxOutputHeight)));
    const int even = static_cast<int>(rounded) & ~1;
    return std::max(even, 2);
}

void PreviewCompositionController::requestSync(ProjectState& project) {
    if (disposed_) {
        return;
    }
    pendingProject_ = &project;
    if (syncTimerPending_) {
        return;
    }
    syncTimerPending_ = true;
    const uint64_t generation = syncTimerGeneration_;
    delay_(kSyncCoalesceMs).then(this, [this, generation] {
        if (generation != syncTimerGeneration_) {
            return;
        }
        syncTimerPending_ = false;
        if (pendingProject_) {
            runSync(*pendingProject_);
        }
    });
}

QFuture<void> PreviewCompositionController::runSync(ProjectState& project) {
    if (syncing_) {
        resyncRequested_ = true;
        return compositionControllerDone();
    }
    syncing_ = true;
    stage_ = kStageBuild;
    const QPointer<ProjectState> guarded(&project);
    QFuture<void> synced;
    try {
        synced = sync(guarded);
    } catch (...) {
        synced = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    return synced
        .then(this,
              [this, guarded](QFuture<void> finished) {
                  try {
                      finished.waitForFinished();
                  } catch (...) {
                      handleSyncFailure(std::current_exception(), guarded);
                  }
                  finishSync(guarded);
              })
        .onCanceled(this, [this, guarded] { finishSync(guarded); });
}

void PreviewCompositionController::finishSync(const QPointer<ProjectState>& project) {
    syncing_ = false;
    if (!resyncRequested_ && !sessionOnItsWay()) {
        // No session came of it: a kept play does not start some later, unrelated one.
        playWhenOpen_ = false;
    }
    if (!resyncRequested_ || disposed_) {
        if (!disposed_) {
            emit changed();
        }
        return;
    }
    resyncRequested_ = false;
    ProjectState* next = pendingProject_ ? pendingProject_.data() : project.data();
    if (next) {
        runSync(*next);
    }
}

void PreviewCompositionController::handleSyncFailure(const std::exception_ptr& failure,
                                                     const QPointer<ProjectState>& project) {
    if (!session_ && (stage_ == kStageOpen || stage_ == kStageSeek)) {
        failedPlanSignature_ = lastPlanSignature_;
        if (isCompositorUnavailable(failure)) {
            compositorAvailable_ = false;
        }
    }
    lastPlanSignature_.reset();
    if (!disposed_) {
        FailureTags tags;
        tags["preview_stage"] = stage_;
        if (!session_) {
            tags["preview_fallback"] = "legacy_selected";
        }
        const std::size_t videoClipCount = project ? project->timeline()->videoClips->size() : 0;
        tags["video_clip_count"] = std::to_string(videoClipCount);
        crashReporting_.captureFailure(failure, std::string(), FailureOperation::preview, tags);
    }
    qCDebug(compositionControllerLog).noquote() << "Composition preview sync failed:" << failureText(failure);
}

QFuture<void> PreviewCompositionController::sync(const QPointer<ProjectState>& project) {
    if (capabilitiesChecked_) {
        return syncPlan(project);
    }
    return backend_->capabilities()
        .then(this,
              [this, project](const CompositionPreviewCapabilities& capabilities) {
                  compositorAvailable_ = capabilities.available && capabilities.supportsFlat;
                  capabilitiesChecked_ = true;
                  if (compositorAvailable_) {
                      qCDebug(compositionControllerLog) << "Composition preview flag active (harness backend)";
                  }
                  return syncPlan(project);
              })
        .unwrap();
}

QFuture<void> PreviewCompositionController::syncPlan(const QPointer<ProjectState>& project) {
    if (!compositorAvailable_ || disposed_ || !project) {
        return compositionControllerDone();
    }
    if (project->timeline()->videoClips->empty()) {
        return deactivate(QStringLiteral("empty timeline"));
    }
    if (session_ && !showsProject(*project)) {
        // Another document: its own session, opened in this same sync once the old one is out.
        return deactivate(QStringLiteral("project replaced"))
            .then(this, [this, project] { return sendPlan(project); })
            .unwrap();
    }
    const double aspect = canvasWidthPerHeight(*project->effectiveCanvas());
    if (session_ && sessionAspect_ && std::abs(aspect - *sessionAspect_) > kAspectTolerance) {
        // The new session opens in this same sync, once the old one is out.
        return deactivate(QStringLiteral("canvas aspect changed"))
            .then(this, [this, project] { return sendPlan(project); })
            .unwrap();
    }
    return sendPlan(project);
}

QFuture<void> PreviewCompositionController::sendPlan(const QPointer<ProjectState>& project) {
    if (disposed_ || !project) {
        return compositionControllerDone();
    }
    const ProjectCanvas::Ptr canvas = project->effectiveCanvas();
    const double shape = canvasWidthPerHeight(*canvas);
    // The plan of a large edit takes longer than a frame to build and write: it is made on a
    // worker from the project's immutable values, and only compared and sent here.
    return QtConcurrent::run([assets = project->assets(), canvas, resolver = project->resolver(),
                              revision = planRevision_ + 1,
                              document = Document{project->projectId(), project->openingSerial()}] {
               const Timeline& timeline = *resolver.timeline();
               const CompositionPlan plan =
                   buildCompositionPlan(mediaAssetsById(assets), *canvas, resolver, revision,
                                        authoredTransitions(timeline), authoredEdgeFades(timeline));
               return WrittenPlan{plan.signatureText(), plan.toJsonText(), document};
           })
        .then(this, [this, project, shape](WrittenPlan written) { return sendWrittenPlan(project, shape, written); })
        .unwrap();
}

QFuture<void> PreviewCompositionController::sendWrittenPlan(const QPointer<ProjectState>& project, double shape,
                                                            WrittenPlan& written) {
    if (disposed_ || !project) {
        return compositionControllerDone();
    }
    std::string& signature = written.signature;
    if (!session_ && failedPlanSignature_ == signature) {
        return compositionControllerDone();  // a plan that failed to open waits until it changes
    }
    if (session_ && lastPlanSignature_ == signature) {
        return compositionControllerDone();
    }
    ++planRevision_;
    lastPlanSignature_ = std::move(signature);
    videoEndMs_ = project->videoEndMs();
    const std::string planJson = std::move(written.json);
    if (!session_) {
        return openSession(planJson, shape, written.document, project);
    }
    stage_ = kStageUpdate;
    // What lies under a paused playhead changes with the plan (a file relinked, a clip moved, an
    // undo): the picture is drawn again there from the new plan, not left at the old plan's last
    // frame or at the session's stale position.
    const double playheadMs = project->previewPlayheadMs().value_or(project->playheadMs());
    return backend_->updatePlan(planJson)
        .then(this,
              [this, playheadMs] {
                  if (playing_ || !session_ || !std::isfinite(playheadMs)) {
                      return compositionControllerDone();
                  }
                  positionMs_ = playheadMs;
                  return backend_->seek(drawnMicros(playheadMs));
              })
        .unwrap()
        .then(this,
              [this] {
                  if (!pendingOverrideClear_) {
                      return compositionControllerDone();
                  }
                  pendingOverrideClear_.reset();
                  return backend_->setViewportOverride();
              })
        .unwrap();
}

QFuture<void> PreviewCompositionController::openSession(const std::string& planJson, double aspect,
                                                        const Document& document,
                                                        const QPointer<ProjectState>& project) {
    stage_ = kStageOpen;
    openInFlight_ = backend_->open(planJson, outputHeightForAspect(aspect));
    return openInFlight_
        .then(this,
              [this, aspect, document, project](const CompositionPreviewSession& opened) {
                  openInFlight_ = QFuture<CompositionPreviewSession>();
                  if (disposed_) {
                      backend_->dispose(opened.sessionId);
                      return compositionControllerDone();
                  }
                  stage_ = kStageSeek;
                  const double playheadMs = project ? project->playheadMs() : 0.0;
                  // The plan's document, not the one in place now: a project opened while this
                  // plan was made or sent is not what the session draws. Counts only once the
                  // session is kept below (no session, no document shown).
                  sessionDocument_ = document;
                  seekingSessionId_ = opened.sessionId;
                  return backend_->seek(drawnMicros(playheadMs))
                      .then(this, [this, opened, aspect, playheadMs](QFuture<void> seeked) {
                          seekingSessionId_.reset();
                          try {
                              seeked.waitForFinished();
                          } catch (...) {
                              // Its own failure is of no interest: the seek's is the one reported.
                              backend_->dispose(opened.sessionId);
                              throw;
                          }
                          if (disposed_) {
                              backend_->dispose(opened.sessionId);
                              return;
                          }
                          session_ = opened;
                          sessionAspect_ = aspect;
                          positionMs_ = playheadMs;
                          failedPlanSignature_.reset();
                          qCDebug(compositionControllerLog).nospace()
                              << "Composition preview session " << opened.sessionId << " open (texture "
                              << opened.textureId << ")";
                          if (onActiveChanged_) {
                              onActiveChanged_(true);
                          }
                          emit changed();
                          if (playWhenOpen_) {
                              playWhenOpen_ = false;
                              backend_->play().onFailed(this, [] {
                                  qCDebug(compositionControllerLog) << "Composition preview play after open failed";
                              });
                          }
                      });
              })
        .unwrap();
}

QFuture<void> PreviewCompositionController::deactivate(const QString& reason) {
    if (!session_) {
        return compositionControllerDone();
    }
    qCDebug(compositionControllerLog).noquote() << "Composition preview deactivating:" << reason;
    const int64_t oldSessionId = session_->sessionId;
    session_.reset();
    sessionAspect_.reset();
    sessionDocument_ = Document();
    lastPlanSignature_.reset();
    playing_ = false;
    if (onActiveChanged_) {
        onActiveChanged_(false);
    }
    emit changed();
    // The workspace has let go of the texture first; the session goes a moment later.
    disposalPendingSessionId_ = oldSessionId;
    return delay_(kDisposeDelayMs)
        .then(this,
              [this, oldSessionId] {
                  disposalPendingSessionId_.reset();
                  stage_ = kStageDispose;
                  return backend_->dispose(oldSessionId);
              })
        .unwrap();
}

bool PreviewCompositionController::showsProject(const ProjectState& project) const {
    return session_ && sessionDocument_.projectId == project.projectId() &&
           sessionDocument_.openingSerial == project.openingSerial();
}

bool PreviewCompositionController::sessionOnItsWay() const {
    return !disposed_ && !session_ && (syncing_ || syncTimerPending_) &&
           (!capabilitiesChecked_ || compositorAvailable_);
}

QFuture<void> PreviewCompositionController::play() {
    // The open session may still draw the document before the one in place (a project just
    // opened, until the next sync replaces the session): played, it would be gone a moment later.
    const bool replaced = session_ && pendingProject_ && !showsProject(*pendingProject_);
    if (session_ && !replaced) {
        return backend_->play();
    }
    // Pressed while the session that is to show the project opens, or is yet to replace the
    // open one: kept for it; dropped, the press would do nothing at all.
    playWhenOpen_ = replaced || sessionOnItsWay();
    return compositionControllerDone();
}

QFuture<void> PreviewCompositionController::pause() {
    playWhenOpen_ = false;
    return session_ ? backend_->pause() : compositionControllerDone();
}

QFuture<void> PreviewCompositionController::seek(double ms) {
    if (!session_) {
        return compositionControllerDone();
    }
    positionMs_ = std::isnan(ms) ? 0.0 : ms;
    return backend_->seek(drawnMicros(ms));
}

// The compositor draws each clip over [start, end): at the video's end (where playing to the end
// or an edit that shortened the timeline leaves the playhead) or after it, nothing would be
// drawn. A hair before the end it draws the last clip's last frame.
int64_t PreviewCompositionController::drawnMicros(double ms) const {
    if (std::isfinite(ms) && videoEndMs_ > 0.0 && ms > videoEndMs_ - kLastFrameLeadMs) {
        return toMicros(std::max(0.0, videoEndMs_ - kLastFrameLeadMs));
    }
    return toMicros(ms);
}

QFuture<void> PreviewCompositionController::setVolume(double volume) {
    return session_ ? backend_->setVolume(volume) : compositionControllerDone();
}

QFuture<void> PreviewCompositionController::setViewportOverride(const std::string& sourceId,
                                                                std::optional<SphericalViewport> viewport) {
    if (!session_) {
        return compositionControllerDone();
    }
    if (viewport) {
        pendingOverrideClear_.reset();
        return backend_->setViewportOverride(sourceId, std::move(viewport));
    }
    pendingOverrideClear_ = sourceId;
    return compositionControllerDone();
}

void PreviewCompositionController::handlePosition(const CompositionPositionUpdate& update) {
    if (!session_ || update.sessionId != session_->sessionId) {
        return;  // a closed session's events arrive late
    }
    positionMs_ = static_cast<double>(update.timelineUs) / 1000.0;
    playing_ = update.playing;
    if (onPosition_) {
        onPosition_(positionMs_, playing_);
    }
}

void PreviewCompositionController::dispose() {
    if (disposed_) {
        return;
    }
    disposed_ = true;
    playWhenOpen_ = false;
    syncTimerPending_ = false;
    ++syncTimerGeneration_;
    backend_->setPositionListener({});
    if (session_) {
        backend_->dispose(session_->sessionId);
        session_.reset();
    }
}

}  // namespace orvelle
