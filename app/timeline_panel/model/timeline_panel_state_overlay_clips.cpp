/*
 * Runs the move and trim gestures of overlay clips, and removes such clips. A press opens an edit
 * transaction and stores the clip's id and times, pointer updates add up their travel and change
 * only preview values, and finishing commits those values or discards the transaction. Updates
 * return early until a press has set the gesture's clip id. Preview values wait in one pending
 * slot that is shown after the current frame, and trims during playback are spaced out further by
 * a timer. The clip is looked up by id at each step, because the timeline can change while a
 * gesture is under way.
 */
#include <QFuture>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/all_finite.h"
#include "core/timer_delay.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "timeline_panel/model/timeline_hit_rules.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/model/timeline_snapping.h"

namespace orvelle {

namespace {
// Overlay times closer than this are the same.
constexpr double kOverlayEditUnchangedMs = 0.5;
// Trims during playback reach the preview at most this often.
constexpr int64_t kOverlayPlaybackPreviewIntervalUs = 33000;
// A text overlay stays readable; any other overlay keeps at least a sliver.
constexpr double kTextOverlayMinimumMs = 1000.0;
constexpr double kOverlayMinimumMs = 50.0;

// Null means that no overlay on this timeline has the id. The gesture steps take that as their
// clip being gone and do nothing.
OverlayClip::Ptr overlayClipInTimeline(const Timeline& timeline, const std::string& clipId) {
    for (const auto& clip : *timeline.overlayClips) {
        if (clip->clipId == clipId) return clip;
    }
    return nullptr;
}

// Tracks count from 0, so a timeline without overlays also gives 0. A row above the result is one
// that no overlay uses yet.
int64_t highestUsedOverlayTrack(const Timeline& timeline) {
    int64_t highest = 0;
    for (const auto& clip : *timeline.overlayClips) highest = std::max(highest, clip->trackIndex);
    return highest;
}

double overlayMinimumLengthMs(const OverlayClip& clip) {
    return clip.text ? kTextOverlayMinimumMs : kOverlayMinimumMs;
}

// A missing value on either side counts as no difference, so an unset preview cannot make a
// gesture look changed. With 1000.0 stored, 1000.4 is unchanged and 1000.5 is a change.
bool differsByHalfMs(std::optional<double> a, std::optional<double> b) {
    return a && b && std::abs(*a - *b) >= kOverlayEditUnchangedMs;
}
}  // namespace

// Text that is blank after trimming falls back to the title, so a clip with an empty text is not
// labelled with nothing. Line breaks become spaces to keep the label on one line.
QString overlayClipLabel(const OverlayClip& clip, std::string_view overlayTitle) {
    if (clip.text) {
        QString text = QString::fromStdString(clip.text->content()).trimmed();
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (!text.isEmpty()) return text;
    }
    // The size is passed along because a string view need not end in a null character.
    return QString::fromUtf8(overlayTitle.data(), static_cast<qsizetype>(overlayTitle.size()));
}

void TimelinePanelState::selectOverlayClipAndOpenPanel(const std::string& clipId) {
    project_.selectOverlayClip(clipId);
    if (studio_) studio_->openOverlayPanel();
}

// Common start of a move and a trim. The transaction is opened here, so finishing or cancelling
// the gesture has to close it.
void TimelinePanelState::beginOverlayClipGesture(const OverlayClip& clip, bool move) {
    project_.beginEditTransaction();
    // Selecting the selected clip changes nothing: its panel just opens.
    selectOverlayClipAndOpenPanel(clip.clipId);
    // Origin and preview begin equal, so a press released without a drag compares as unchanged in
    // finishOverlayClipGesture and its transaction is discarded.
    dragStartMs_ = overlayPreviewStartMs_ = clip.timelineStartMs;
    dragEndMs_ = overlayPreviewEndMs_ = clip.timelineEndMs;
    overlayGestureClipId_ = clip.clipId;
    dragDx_ = 0.0;
    overlayGestureIsMove_ = move;
}

void TimelinePanelState::beginOverlayClipMove(const OverlayClip::Ptr& clip) {
    if (!clip) return;
    beginOverlayClipGesture(*clip, true);
    overlayMoveOriginRow_ = overlayMoveTargetRow_ = clip->trackIndex;
    const double duration = std::max(0.0, clip->timelineEndMs - clip->timelineStartMs);
    overlayMoveDurationMs_ = duration;
    // The latest start is fixed at the press, so the limit does not shift during the drag. With
    // content ending at 10000 ms and a clip of 3000 ms it is 7000; a clip longer than the content
    // gets 0.
    overlayMoveMaxStartMs_ = std::max(0.0, snapContentEndMs(*project_.timeline()) - duration);
}

// Without a pointer height, or without overlay rows in the layout, the clip stays on its own
// track.
int64_t TimelinePanelState::overlayRowUnderPointer(const OverlayClip& clip, std::optional<double> stackY,
                                                   const TimelineLayout& layout) const {
    if (!stackY || layout.overlayRows().empty()) return clip.trackIndex;
    const int64_t row = overlayDropTrackIndex(layout, *stackY);
    const Timeline& timeline = *project_.timeline();
    const int64_t highest = highestUsedOverlayTrack(timeline);
    // With track 2 the highest and the clip alone on it, a pointer over row 3 still gives 2. If
    // another clip shares track 2, row 3 is returned and becomes a new row.
    if (row > highest && clip.trackIndex == highest) {
        // A clip alone on the top row never opens a new row above itself.
        const auto onTop = std::count_if(timeline.overlayClips->begin(), timeline.overlayClips->end(),
                                         [&](const OverlayClip::Ptr& other) { return other->trackIndex == highest; });
        if (onTop == 1) return highest;
    }
    return row;
}

void TimelinePanelState::updateOverlayClipMove(double dx, std::optional<double> stackY, const TimelineLayout& layout) {
    const double pxPerMs = layout.pxPerMs();
    // Bad input is turned away before the travel is added, since one NaN in dragDx_ would spoil
    // the rest of the gesture.
    if (!overlayGestureClipId_ || !allFinite({dx, pxPerMs}) || pxPerMs <= 0.0) return;
    // An unusable height does not stop the sideways move; the clip then keeps its own row.
    if (stackY && !std::isfinite(*stackY)) stackY.reset();
    const Timeline& timeline = *project_.timeline();
    const OverlayClip::Ptr clip = overlayClipInTimeline(timeline, *overlayGestureClipId_);
    if (!clip) return;
    dragDx_ += dx;
    const double originStart = dragStartMs_.value_or(clip->timelineStartMs);
    const double duration = overlayMoveDurationMs_.value_or(clip->timelineEndMs - originStart);
    const double maxStart = overlayMoveMaxStartMs_.value_or(std::max(0.0, snapContentEndMs(timeline) - duration));
    // The whole travel is applied to the start at the press, not to the last preview, so snapping
    // does not build up an error. A travel of 120 px at 0.1 px per ms from 2000 ms proposes 3200
    // ms.
    const double proposed = std::clamp(dragDx_ / pxPerMs + originStart, 0.0, maxStart);
    const SnapResult snap =
        snapOverlayMoveStartMs(overlaySnapAnchorsMs(project_, clip->clipId), project_.effectivePlayheadMs(), proposed,
                               originStart, duration, maxStart, pxPerMs);

    const int64_t row = overlayRowUnderPointer(*clip, stackY, layout);
    // The layout is rebuilt for a change of row only; sideways movement goes through the preview
    // alone. A row above the highest used track is remembered as new, which also changes the text
    // of overlayMoveOutcomePill.
    if (row != overlayMoveTargetRow_) {
        overlayMoveTargetRow_ = row;
        if (row > highestUsedOverlayTrack(timeline)) {
            pendingNewOverlayRow_ = row;
        } else {
            pendingNewOverlayRow_.reset();
        }
        requestRebuild();
    }
    // The snapped time is clamped again before it is passed on, and the row goes in no lower than
    // 0. The preview takes the start that comes back, while the guide stays at the snap's anchor.
    const double start = project_.freeOverlayStartMs(clip->clipId, std::max<int64_t>(row, 0), duration,
                                                     std::clamp(snap.ms, 0.0, maxStart));
    setSnapGuide(snap.anchorMs);

    // The shift counts positions in the layout, not track indexes. A clip at position 2 heading
    // for position 0 gets -2. A target row the layout does not hold counts as position 0, and a
    // clip whose own row is absent gets no shift.
    int rowDelta = 0;
    if (const auto own = layout.overlayRowPosition(clip->trackIndex)) {
        const std::size_t target = layout.overlayRowPosition(row).value_or(0);
        rowDelta = static_cast<int>(target) - static_cast<int>(*own);
    }
    updateOverlayClipPreview(
        clip->clipId,
        {.timelineStartMs = start, .timelineEndMs = start + duration, .paintOnlyMove = true, .rowDelta = rowDelta});
}

void TimelinePanelState::beginOverlayClipTrim(const OverlayClip::Ptr& clip) {
    if (clip) beginOverlayClipGesture(*clip, false);
}

// First half of both trims. Travel is added only when the input is usable and the clip still
// exists; null tells the caller to leave the preview as it is.
OverlayClip::Ptr TimelinePanelState::overlayTrimStep(double dx, double pxPerMs) {
    if (!overlayGestureClipId_ || !allFinite({dx, pxPerMs}) || pxPerMs <= 0.0) return nullptr;
    OverlayClip::Ptr clip = overlayClipInTimeline(*project_.timeline(), *overlayGestureClipId_);
    if (clip) dragDx_ += dx;
    return clip;
}

void TimelinePanelState::updateOverlayClipTrimStart(double dx, double pxPerMs) {
    const OverlayClip::Ptr clip = overlayTrimStep(dx, pxPerMs);
    if (!clip) return;
    const double originStart = dragStartMs_.value_or(clip->timelineStartMs);
    const double originEnd = dragEndMs_.value_or(clip->timelineEndMs);
    // The end stays put, so the start may come no closer to it than the minimum length. A text
    // overlay ending at 3000 ms can start at 2000 at the latest. The floor of 0 keeps the bounds
    // of the clamp below in order for a clip that ends very early.
    const double maxStart = std::max(0.0, originEnd - overlayMinimumLengthMs(*clip));
    const double proposed = std::clamp(dragDx_ / pxPerMs + originStart, 0.0, maxStart);
    const SnapResult snap =
        snapOverlayEdgeMs(overlaySnapAnchorsMs(project_, clip->clipId), project_.effectivePlayheadMs(), proposed,
                          originStart, 0.0, maxStart, pxPerMs);
    // Clamped after snapping too, so that an anchor outside the range cannot make the clip shorter
    // than its minimum.
    const double start = std::clamp(snap.ms, 0.0, maxStart);
    setSnapGuide(snap.anchorMs);
    updateOverlayClipPreview(clip->clipId, {.timelineStartMs = start, .throttleForPlayback = project_.playing()});
}

void TimelinePanelState::updateOverlayClipTrimEnd(double dx, double pxPerMs) {
    const OverlayClip::Ptr clip = overlayTrimStep(dx, pxPerMs);
    if (!clip) return;
    const double originStart = dragStartMs_.value_or(clip->timelineStartMs);
    const double originEnd = dragEndMs_.value_or(clip->timelineEndMs);
    // A text overlay starting at 2000 ms cannot end before 3000. No upper limit is set for the
    // end, unlike in a move, which keeps the clip within the content.
    const double lower = originStart + overlayMinimumLengthMs(*clip);
    const double proposed = std::max(dragDx_ / pxPerMs + originEnd, lower);
    const SnapResult snap =
        snapOverlayEdgeMs(overlaySnapAnchorsMs(project_, clip->clipId), project_.effectivePlayheadMs(), proposed,
                          originEnd, lower, std::nullopt, pxPerMs);
    const double end = std::max(lower, snap.ms);
    setSnapGuide(snap.anchorMs);
    updateOverlayClipPreview(clip->clipId, {.timelineEndMs = end, .throttleForPlayback = project_.playing()});
}

// Merges one update into the gesture: a side the update leaves unset keeps its earlier value. The
// pending slot is overwritten, so whichever frame shows it next gets the newest times.
void TimelinePanelState::updateOverlayClipPreview(const std::string& clipId, const OverlayPreviewUpdate& update) {
    overlayGestureClipId_ = clipId;
    if (update.timelineStartMs) overlayPreviewStartMs_ = update.timelineStartMs;
    if (update.timelineEndMs) overlayPreviewEndMs_ = update.timelineEndMs;
    pendingOverlayPreview_ = OverlayClipPreview{.clipId = clipId,
                                                .timelineStartMs = overlayPreviewStartMs_,
                                                .timelineEndMs = overlayPreviewEndMs_,
                                                .paintOnlyMove = update.paintOnlyMove,
                                                .rowDelta = update.rowDelta};
    if (update.throttleForPlayback) {
        // Without an earlier preview the full interval counts as elapsed, so the first one is not
        // held back.
        const int64_t now = nowUs();
        const int64_t sinceUs =
            lastOverlayPreviewAtUs_ ? now - *lastOverlayPreviewAtUs_ : kOverlayPlaybackPreviewIntervalUs;
        if (sinceUs < kOverlayPlaybackPreviewIntervalUs) {
            // The running timer shows whatever is pending when it fires, so this update is not
            // lost by returning.
            if (overlayPreviewThrottleTimer_) return;
            // Rounds up to whole milliseconds so the timer does not fire early. With 20500 us
            // elapsed, 12500 remain and the delay is 13 ms.
            const int delayMs = static_cast<int>((kOverlayPlaybackPreviewIntervalUs - sinceUs + 999) / 1000);
            // The timer is known by its generation. Finishing the gesture or removing a clip
            // resets the stored number, and a callback that comes later finds no match and does
            // nothing.
            const uint64_t generation = ++overlayThrottleGeneration_;
            overlayPreviewThrottleTimer_ = generation;
            QFuture<void> pause = services_.delay ? services_.delay(delayMs) : timerDelay(this, delayMs);
            pause.then(this, [self = QPointer(this), generation] {
                if (!self || self->overlayPreviewThrottleTimer_ != generation) return;
                self->overlayPreviewThrottleTimer_.reset();
                self->scheduleOverlayPreviewFrame();
            });
            return;
        }
    }
    scheduleOverlayPreviewFrame();
}

// At most one callback waits at a time. It reads the pending slot when it runs, so several updates
// within a frame end in one preview.
void TimelinePanelState::scheduleOverlayPreviewFrame() {
    if (overlayPreviewFrameScheduled_) return;
    overlayPreviewFrameScheduled_ = true;
    afterThisFrame()(this, [self = QPointer(this)] {
        if (self) self->showPendingOverlayPreview();
    });
}

void TimelinePanelState::showPendingOverlayPreview() {
    // Cleared before the early returns below; otherwise no later preview could be scheduled.
    overlayPreviewFrameScheduled_ = false;
    if (!mounted_) {
        pendingOverlayPreview_.reset();
        return;
    }
    const std::optional<OverlayClipPreview> preview = std::exchange(pendingOverlayPreview_, std::nullopt);
    lastOverlayPreviewAtUs_ = nowUs();
    // The clip may have left the timeline between the update and this callback.
    if (!preview || !overlayClipInTimeline(*project_.timeline(), preview->clipId)) return;
    // The project's live preview needs both ends, while the holder also accepts a preview with one
    // of them unset.
    if (preview->timelineStartMs && preview->timelineEndMs) {
        project_.setOverlayLivePreview(preview->clipId, *preview->timelineStartMs, *preview->timelineEndMs);
    }
    overlayClipPreviewHolder(preview->clipId)->setValue(preview);
}

// Needs a gesture clip id to be set, which finishOverlayClipGesture checks first. Silent turns off
// the notification, the save and the history entry together.
void TimelinePanelState::commitOverlayEdit(bool rowChange, bool silent) {
    const TimelineEditOptions options{.notify = !silent, .persistentEdit = !silent, .recordHistory = !silent};
    // This refers to the id inside the gesture state, so that state must stay in place until the
    // project calls below have returned.
    const std::string& clipId = *overlayGestureClipId_;
    if (overlayGestureIsMove_) {
        if (overlayPreviewStartMs_ || rowChange) {
            project_.moveOverlayClip(clipId, overlayPreviewStartMs_, overlayMoveTargetRow_, options);
        }
    } else {
        project_.commitOverlayClipTrim(clipId, overlayPreviewStartMs_, overlayPreviewEndMs_, options);
    }
}

// Compares the preview with the times and row at the press, and commits only a real change. The
// drag state is cleared last, since commitOverlayEdit still reads it.
void TimelinePanelState::finishOverlayClipGesture() {
    if (!overlayGestureClipId_) {
        // No gesture to finish; a transaction a press may have opened still closes.
        project_.discardEditTransaction();
        clearDragState();
        return;
    }
    const bool rowChange = overlayGestureIsMove_ && overlayMoveOriginRow_ && overlayMoveTargetRow_ &&
                           *overlayMoveTargetRow_ != *overlayMoveOriginRow_;
    const bool changed = rowChange || differsByHalfMs(overlayPreviewStartMs_, dragStartMs_) ||
                         differsByHalfMs(overlayPreviewEndMs_, dragEndMs_);
    if (!changed) {
        project_.discardEditTransaction();
        clearDragState();
        requestRebuild();
        return;
    }
    const std::string clipId = *overlayGestureClipId_;
    // The final times are shown directly. The timer and the pending slot are emptied first, so an
    // older preview cannot replace them afterwards.
    if (overlayPreviewStartMs_ || overlayPreviewEndMs_) {
        overlayPreviewThrottleTimer_.reset();
        pendingOverlayPreview_.reset();
        lastOverlayPreviewAtUs_ = nowUs();
        if (overlayPreviewStartMs_ && overlayPreviewEndMs_) {
            project_.setOverlayLivePreview(clipId, *overlayPreviewStartMs_, *overlayPreviewEndMs_);
        }
        overlayClipPreviewHolder(clipId)->setValue(OverlayClipPreview{
            .clipId = clipId, .timelineStartMs = overlayPreviewStartMs_, .timelineEndMs = overlayPreviewEndMs_});
    }
    if (project_.playing()) {
        // Applied now; the save and the notification wait in the project's deferred edit, which
        // a panel closed before playback stops completes too.
        commitOverlayEdit(rowChange, true);
        project_.endEditTransaction({.assumeChanged = true, .notify = false, .persistentEdit = false});
        // The flush scheduled next completes this edit once playback has stopped, and empties the
        // preview holders after that.
        project_.holdDeferredEdit();
        scheduleDeferredEditFlush();
        clearDragState(false);
        requestRebuild();
        return;
    }
    commitOverlayEdit(rowChange, false);
    project_.endEditTransaction({.assumeChanged = true});
    clearDragState();
    requestRebuild();
}

void TimelinePanelState::cancelOverlayClipGesture() {
    // Nothing was committed; the selection the press made is no edit to undo.
    project_.discardEditTransaction();
    clearDragState();
    requestRebuild();
}

void TimelinePanelState::removeOverlayClipFromTimeline(const std::string& clipId) {
    // Makes a flush that is still waiting do nothing, as the deferred edit is completed directly
    // further down.
    ++deferredEditGeneration_;
    overlayPreviewThrottleTimer_.reset();
    if (pendingOverlayPreview_ && pendingOverlayPreview_->clipId == clipId) pendingOverlayPreview_.reset();
    // Removing the clip under the pointer ends its gesture. Without an id, further updates return
    // at once and a later release finds nothing to commit.
    if (overlayGestureClipId_ == clipId) {
        overlayGestureClipId_.reset();
        overlayPreviewStartMs_.reset();
        overlayPreviewEndMs_.reset();
        dragStartMs_.reset();
        dragEndMs_.reset();
        overlayMoveDurationMs_.reset();
        overlayMoveMaxStartMs_.reset();
        dragDx_ = 0.0;
        setSnapGuide(std::nullopt);
    }
    if (const auto found = overlayClipPreviews_.find(clipId); found != overlayClipPreviews_.end()) {
        found->second->setValue(std::nullopt);
    }
    // A save held back during playback is not lost with its timer.
    project_.completeDeferredEdit();
    project_.clearOverlayLivePreview();
    project_.removeOverlayClip(clipId);
    project_.endEditTransaction({.assumeChanged = true});
}

// Tracks count from 0 but labels from 1, so track 2 reads as O3. An unset new row equals no target
// and gives the "Move to" text.
QString TimelinePanelState::overlayMoveOutcomePill(int64_t targetRow) const {
    return (pendingNewOverlayRow_ == targetRow ? QStringLiteral("Creates O%1") : QStringLiteral("Move to O%1"))
        .arg(targetRow + 1);
}

// Creates the holder on first use. The map owns it, and the pointer stays good until
// pruneOverlayPreviews drops the clip.
OverlayClipPreviewHolder* TimelinePanelState::overlayClipPreviewHolder(const std::string& clipId) {
    auto& holder = overlayClipPreviews_[clipId];
    if (!holder) holder = std::make_unique<OverlayClipPreviewHolder>();
    return holder.get();
}

// Creates nothing, so a clip that has had no holder yet gives null.
const OverlayClipPreviewHolder* TimelinePanelState::findOverlayClipPreviewHolder(const std::string& clipId) const {
    const auto found = overlayClipPreviews_.find(clipId);
    return found != overlayClipPreviews_.end() ? found->second.get() : nullptr;
}

// Brings gesture, pending preview and holders in line with the timeline after clips have gone.
// Without it the map would keep a holder for each removed clip.
void TimelinePanelState::pruneOverlayPreviews() {
    const Timeline& timeline = *project_.timeline();
    if (overlayGestureClipId_ && !overlayClipInTimeline(timeline, *overlayGestureClipId_)) clearDragState();
    if (pendingOverlayPreview_ && !overlayClipInTimeline(timeline, pendingOverlayPreview_->clipId)) {
        pendingOverlayPreview_.reset();
    }
    for (auto it = overlayClipPreviews_.begin(); it != overlayClipPreviews_.end();) {
        if (overlayClipInTimeline(timeline, it->first)) {
            ++it;
            continue;
        }
        // Emptied now; views still bound to it this frame find it alive until it goes.
        it->second->setValue(std::nullopt);
        it->second.release()->deleteLater();
        it = overlayClipPreviews_.erase(it);
    }
}

// Empties the values but keeps the holders, so views bound to them stay connected.
void TimelinePanelState::clearOverlayPreviewHoldersAfterFrame() {
    afterThisFrame()(this, [self = QPointer(this)] {
        if (!self || !self->mounted_) return;
        for (auto& [id, holder] : self->overlayClipPreviews_) holder->setValue(std::nullopt);
    });
}

}  // namespace orvelle
