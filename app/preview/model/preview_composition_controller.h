#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include "preview/model/method_channel_preview_composition_backend.h"
#include "project/model/project_canvas.h"

namespace orvelle {

class CrashReporting;
class ProjectState;

// Keeps one compositor session in step with the open project. It asks once whether the
// compositor is usable, builds a plan from the project whenever the workspace asks (requests
// within 150 ms coalesce into one sync), opens a session for the first plan, sends every changed
// plan as an update, reopens when the canvas aspect changes or another document is in place (the
// same project opened again included), closes the session when the timeline has no video clip,
// forwards transport commands and reports sync failures to crash reporting.
//
// States: unchecked until the first sync; inactive for good when the compositor is unusable (or
// an open failed with "compositor_unavailable"); idle without a session; open with one; disposed.
// At most one sync runs at a time: a request during it runs one more sync when it ends.
//
// UI thread only. Continuations run with the controller as their context, so nothing runs after
// it is destroyed; the destructor itself sends the disposal of any session that a continuation
// would still have closed (opening, being replaced, or open).
class PreviewCompositionController : public QObject {
    Q_OBJECT

public:
    // A future that settles after `delayMs` milliseconds on the UI thread (tests drive their own).
    using Delay = std::function<QFuture<void>(int delayMs)>;
    using PositionCallback = std::function<void(double positionMs, bool playing)>;
    using ActiveCallback = std::function<void(bool active)>;

    static constexpr int kSyncCoalesceMs = 150;
    static constexpr int kDisposeDelayMs = 100;
    // The largest output height the compositor accepts.
    static constexpr int kMaxOutputHeight = 8192;

    // The steps named in failure reports.
    static constexpr const char* kStageBuild = "buildComposition";
    static constexpr const char* kStageOpen = "openComposition";
    static constexpr const char* kStageSeek = "seekComposition";
    static constexpr const char* kStageUpdate = "updateComposition";
    static constexpr const char* kStageDispose = "disposeComposition";

    PreviewCompositionController(channels::ChannelMessenger& messenger, CrashReporting& crashReporting,
                                 QObject* parent = nullptr);
    PreviewCompositionController(channels::ChannelMessenger& messenger, CrashReporting& crashReporting, Delay delay,
                                 QObject* parent = nullptr);
    ~PreviewCompositionController() override;

    void setOnPosition(PositionCallback callback) { onPosition_ = std::move(callback); }
    void setOnActiveChanged(ActiveCallback callback) { onActiveChanged_ = std::move(callback); }

    // Keeps `project` as the one to sync and, unless a sync timer is pending, syncs it 150 ms
    // from now. Nothing after dispose.
    void requestSync(ProjectState& project);
    // Syncs now, or, while a sync runs, asks for one more after it. The future settles when this
    // call's own sync has ended (at once when it only asked for another); it never fails.
    QFuture<void> runSync(ProjectState& project);

    // Transport of the open session. Without one, a play while a session is on its way (a sync
    // pending or running on a usable compositor) is kept and sent once that session is open, and
    // a pause drops it; otherwise nothing. A play while the open session draws a document no
    // longer in place is kept the same way, for the session that replaces it. Channel failures
    // reach the caller.
    QFuture<void> play();
    QFuture<void> pause();
    // `ms` that is not finite saturates; NaN counts as 0.
    QFuture<void> seek(double ms);
    QFuture<void> setVolume(double volume);
    // With a viewport the override is sent at once; without one it is cleared after the next
    // plan update, so the compositor keeps the dragged view until the plan that stores it arrives.
    QFuture<void> setViewportOverride(const std::string& sourceId, std::optional<SphericalViewport> viewport);

    // A position event of the backend: ignored unless it is of the open session.
    void handlePosition(const CompositionPositionUpdate& update);

    // Final: cancels the pending sync, stops listening to positions and disposes the open session
    // without waiting. onActiveChanged is not called.
    void dispose();

    const std::optional<CompositionPreviewSession>& session() const { return session_; }
    std::optional<double> sessionAspect() const { return sessionAspect_; }
    // The open session draws the document `project` holds now: it was opened for that project
    // and that opening of it (the same project opened again is another document).
    bool showsProject(const ProjectState& project) const;
    bool playing() const { return playing_; }
    // No session yet, but a sync that may open one is pending or running.
    bool sessionOnItsWay() const;
    // A play kept for the session on its way.
    bool playWhenOpen() const { return playWhenOpen_; }
    double positionMs() const { return positionMs_; }
    bool capabilitiesChecked() const { return capabilitiesChecked_; }
    bool compositorAvailable() const { return compositorAvailable_; }
    int64_t planRevision() const { return planRevision_; }
    const std::string& stage() const { return stage_; }
    bool isSyncing() const { return syncing_; }
    bool isSyncTimerPending() const { return syncTimerPending_; }
    bool isDisposed() const { return disposed_; }

    // The session height for a canvas aspect: 1280 / aspect rounded, made even, 2..8192; an aspect
    // that is not positive and finite counts as 16:9.
    static int outputHeightForAspect(double aspect);
    // width / height of the canvas; 16:9 when that is not positive and finite.
    static double canvasWidthPerHeight(const ProjectCanvas& canvas);

signals:
    // A session opened or closed, or a sync ended.
    void changed();

private:
    QFuture<void> sync(const QPointer<ProjectState>& project);
    QFuture<void> syncPlan(const QPointer<ProjectState>& project);
    QFuture<void> sendPlan(const QPointer<ProjectState>& project);
    // The document a plan was made from: its project and the opening of it.
    struct Document {
        std::string projectId;
        int64_t openingSerial = -1;
    };
    // A plan as the worker made it: what it compares by, what is sent, and whose it is.
    struct WrittenPlan {
        std::string signature;
        std::string json;
        Document document;
    };
    QFuture<void> sendWrittenPlan(const QPointer<ProjectState>& project, double shape, WrittenPlan& written);
    QFuture<void> openSession(const std::string& planJson, double aspect, const Document& document,
                              const QPointer<ProjectState>& project);
    // The compositor's time that draws the picture of timeline time `ms`.
    int64_t drawnMicros(double ms) const;
    QFuture<void> deactivate(const QString& reason);
    void handleSyncFailure(const std::exception_ptr& failure, const QPointer<ProjectState>& project);
    void finishSync(const QPointer<ProjectState>& project);

    // Shared so that a session still opening when the controller is destroyed can be closed when
    // its reply arrives.
    std::shared_ptr<MethodChannelPreviewCompositionBackend> backend_;
    CrashReporting& crashReporting_;
    Delay delay_;

    std::optional<CompositionPreviewSession> session_;
    std::optional<double> sessionAspect_;
    // The document the open session was opened for: another one (another project, or the same
    // project opened again) gets a session of its own, so that its texture never holds the
    // picture of the one before.
    Document sessionDocument_;
    bool capabilitiesChecked_ = false;
    bool compositorAvailable_ = false;
    int64_t planRevision_ = 0;
    std::optional<std::string> lastPlanSignature_;
    std::optional<std::string> failedPlanSignature_;
    std::string stage_ = kStageBuild;
    bool syncTimerPending_ = false;
    // Raised when the pending timer is cancelled, so its late firing is recognised.
    uint64_t syncTimerGeneration_ = 0;
    QPointer<ProjectState> pendingProject_;
    bool syncing_ = false;
    bool resyncRequested_ = false;
    bool disposed_ = false;
    bool playing_ = false;
    bool playWhenOpen_ = false;
    double positionMs_ = 0.0;
    // The end of the video in the last plan sent.
    double videoEndMs_ = 0.0;
    PositionCallback onPosition_;
    ActiveCallback onActiveChanged_;
    std::optional<std::string> pendingOverrideClear_;

    // What continuations still owe the compositor, for the destructor.
    QFuture<CompositionPreviewSession> openInFlight_;
    std::optional<int64_t> seekingSessionId_;
    std::optional<int64_t> disposalPendingSessionId_;
};

}  // namespace orvelle
