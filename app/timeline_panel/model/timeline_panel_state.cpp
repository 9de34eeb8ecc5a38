#include "timeline_panel/model/timeline_panel_state.h"

#include "timeline_panel/model/timeline_hover_preview_controller.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <utility>

#include "core/timer_delay.h"
#include "state/model/project_state.h"
#include "timeline/model/ripple.h"
#include "timeline/model/ripple_cascade.h"
#include "util/model/behind_ui_pool.h"

namespace orvelle {

TimelinePanelState::TimelinePanelState(ProjectState& project, Services services, QObject* parent)
    : QObject(parent), project_(project), services_(std::move(services)) {
    connect(&project_, &ProjectState::rippleCascadeChanged, this, &TimelinePanelState::handleRippleCascade);
}

TimelinePanelState::~TimelinePanelState() {
    dispose();
}

void TimelinePanelState::dispose() {
    if (!mounted_) return;
    cancelPendingPreviewSeek();
    ++hoverTimerGeneration_;
    // The native hover preview is let go even when no hover ever made the preview.
    if (TimelineHoverRealtimePreviewController* preview = ensureHoverPreview()) preview->dispose();
    ++deferredEditGeneration_;
    overlayPreviewThrottleTimer_.reset();
    mounted_ = false;
    // A trim committed during playback is saved now rather than never.
    project_.completeDeferredEdit();
}

int64_t TimelinePanelState::nowUs() const {
    if (services_.nowUs) return services_.nowUs();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TimelinePanelState::beginScrub(double ms) {
    clearHover();
    if (!project_.playing()) project_.requestPausePlayback();
    project_.beginScrubbing();
    previewScrub(ms);
}

void TimelinePanelState::previewScrub(double ms) {
    scrubMs_ = ms;
    project_.setPlayheadMs(ms);
    sendThrottledPreviewSeek(ms);
}

void TimelinePanelState::commitScrub(std::optional<double> ms) {
    const std::optional<double> target = ms ? ms : scrubMs_;
    scrubMs_.reset();
    cancelPendingPreviewSeek();
    lastPreviewSeekAtUs_.reset();
    project_.endScrubbing();
    if (target) {
        project_.setPlayheadMs(*target);
        project_.requestSeek(*target);
    }
}

void TimelinePanelState::cancelScrub() {
    if (!scrubMs_) return;
    scrubMs_.reset();
    cancelPendingPreviewSeek();
    lastPreviewSeekAtUs_.reset();
    project_.setPreviewPlayheadMs(std::nullopt);
    project_.endScrubbing();
    project_.requestSeek(project_.playheadMs());
}

void TimelinePanelState::sendThrottledPreviewSeek(double ms) {
    const int64_t now = nowUs();
    if (!lastPreviewSeekAtUs_ || now - *lastPreviewSeekAtUs_ >= kPreviewSeekIntervalUs) {
        cancelPendingPreviewSeek();
        lastPreviewSeekAtUs_ = now;
        sendPreviewSeek(ms);
        return;
    }
    pendingPreviewSeekMs_ = ms;
    if (pendingPreviewSeekTimer_) return;
    const int64_t remainingUs = kPreviewSeekIntervalUs - (now - *lastPreviewSeekAtUs_);
    // Rounded up: a timer that fires early would find the interval not yet over.
    const int delayMs = static_cast<int>((remainingUs + 999) / 1000);
    const uint64_t generation = ++previewSeekTimerGeneration_;
    pendingPreviewSeekTimer_ = generation;
    QFuture<void> pause = services_.delay ? services_.delay(delayMs) : timerDelay(this, delayMs);
    pause.then(this, [self = QPointer(this), generation] {
        if (self) self->firePendingPreviewSeek(generation);
    });
}

void TimelinePanelState::firePendingPreviewSeek(uint64_t timerGeneration) {
    if (pendingPreviewSeekTimer_ != timerGeneration) return;
    pendingPreviewSeekTimer_.reset();
    const std::optional<double> pending = std::exchange(pendingPreviewSeekMs_, std::nullopt);
    if (!mounted_ || !pending) return;
    lastPreviewSeekAtUs_ = nowUs();
    sendPreviewSeek(*pending);
}

void TimelinePanelState::cancelPendingPreviewSeek() {
    pendingPreviewSeekTimer_.reset();
    pendingPreviewSeekMs_.reset();
}

void TimelinePanelState::sendPreviewSeek(double ms) {
    const auto& hook = project_.workspaceHooks().requestTimelinePreviewSeek;
    if (hook) hook(ms);
}

void TimelinePanelState::clearDragState(bool clearPreview) {
    const std::optional<std::string> overlayClip = std::exchange(overlayGestureClipId_, std::nullopt);
    dragStartMs_.reset();
    dragEndMs_.reset();
    overlayPreviewStartMs_.reset();
    overlayPreviewEndMs_.reset();
    pendingOverlayPreview_.reset();
    if (clearPreview && overlayClip) {
        if (const auto found = overlayClipPreviews_.find(*overlayClip); found != overlayClipPreviews_.end()) {
            found->second->setValue(std::nullopt);
        }
    }
    dragDx_ = 0.0;
    audioDragOrigin_.reset();
    overlayMoveDurationMs_.reset();
    overlayMoveMaxStartMs_.reset();
    overlayGestureIsMove_ = false;
    overlayMoveOriginRow_.reset();
    overlayMoveTargetRow_.reset();
    pendingNewOverlayRow_.reset();
    clearVideoDragFields();
    project_.clearOverlayLivePreview();
    setSnapGuide(std::nullopt);
}

namespace {

// The items deleting the clip would take away: trimmed items stay, only what the delete would
// remove is marked.
std::set<std::string> deletePreviewIdsOf(const Timeline& timeline, const std::string& clipId) {
    std::set<std::string> ids;
    const RippleCascade::Ptr cascade = rippleCascadeOfDelete(timeline, clipId);
    if (cascade && !cascade->isEmpty()) {
        ids.insert(cascade->removedOverlayIds.begin(), cascade->removedOverlayIds.end());
        ids.insert(cascade->removedAudioClipIds.begin(), cascade->removedAudioClipIds.end());
        ids.insert(cascade->removedGpsClipIds.begin(), cascade->removedGpsClipIds.end());
    }
    return ids;
}

}  // namespace

void TimelinePanelState::refreshDeletePreview() {
    // The preview is a whole ripple of the timeline; every rebuild asks (each pointer move of a
    // trim, a scroll, a hover), but only another timeline or selection changes it.
    const std::optional<std::string>& selected = project_.selectedClipId();
    const Timeline::Ptr& timeline = project_.timeline();
    const std::shared_ptr<const Timeline> previous = deletePreviewTimeline_.lock();
    if (previous == timeline && deletePreviewSelection_ == selected) return;
    const bool sameSelection = previous && deletePreviewSelection_ == selected;
    deletePreviewTimeline_ = timeline;
    deletePreviewSelection_ = selected;
    const uint64_t ticket = ++deletePreviewTicket_;
    if (!selected) {
        deletePreviewIds_.clear();
        return;
    }
    // The delete's ripple is a walk over the whole timeline that the frame showing the selection
    // or the edit does not wait for: it is worked out beside the UI thread and its marks follow
    // when they differ. Until then an edit of the same selection keeps its marks (they seldom
    // change); another clip's marks are not shown for the newly selected one.
    if (!sameSelection) deletePreviewIds_.clear();
    QtConcurrent::run(&behindUiPool(), [timeline, clipId = *selected] {
        return deletePreviewIdsOf(*timeline, clipId);
    }).then(this, [self = QPointer(this), ticket](std::set<std::string> ids) {
        if (!self || self->deletePreviewTicket_ != ticket || ids == self->deletePreviewIds_) return;
        self->deletePreviewIds_ = std::move(ids);
        emit self->deletePreviewChanged();
    });
}

void TimelinePanelState::handleRippleCascade() {
    if (!mounted_) return;
    const RippleCascade::Ptr& cascade = project_.rippleCascade();
    if (!cascade || cascade->isEmpty()) return;
    // The edit that raised the cascade is still running; its undo entry exists once it closes.
    const uint64_t generation = ++rippleNoticeGeneration_;
    rippleNoticeEntry_.reset();
    const AfterThisFrame after = services_.afterThisFrame ? services_.afterThisFrame : afterThisFrameTimer();
    after(this, [self = QPointer(this), generation] {
        if (!self || self->rippleNoticeGeneration_ != generation) return;
        const auto& undoStack = self->project_.undoStack();
        if (!undoStack.empty()) self->rippleNoticeEntry_ = undoStack.back();
    });
    emit rippleNoticeRequested(QString::fromStdString(cascade->summaryText()));
}

void TimelinePanelState::undoRippleNoticeEdit() {
    const ProjectEditSnapshot::Ptr entry = rippleNoticeEntry_.lock();
    rippleNoticeEntry_.reset();
    const auto& undoStack = project_.undoStack();
    if (!entry || undoStack.empty() || undoStack.back() != entry) return;
    project_.undo();
    project_.reloadPlaybackForEditedClips();
}

}  // namespace orvelle
