// The edit entry, the undo and redo history and edit transactions of ProjectState.
#include "state/model/project_state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/clamp.h"
#include "timeline/model/clip_reframe.h"
#include "timeline/model/timeline_normalization.h"

namespace orvelle {

namespace {

// A keyframe selection survives while one of its clip's keyframes lies this close to it.
constexpr double kKeyframeSelectionToleranceMs = 40.0;

template <typename List, typename IdOf>
void clearIfGone(std::optional<std::string>& selection, const List& list, IdOf idOf) {
    if (selection &&
        std::none_of(list->begin(), list->end(), [&](const auto& item) { return idOf(*item) == *selection; })) {
        selection.reset();
    }
}

}  // namespace

Timeline::Ptr timelineWithoutOverlayClips(const Timeline::Ptr& timeline, const std::set<std::string>& clipIds) {
    if (clipIds.empty()) {
        return timeline;
    }
    std::vector<OverlayClip::Ptr> kept;
    int64_t highestRow = -1;
    for (const auto& clip : *timeline->overlayClips) {
        if (!clipIds.contains(clip->clipId)) {
            kept.push_back(clip);
            highestRow = std::max(highestRow, clip->trackIndex);
        }
    }
    return timeline->copyWith(
        {.overlayClips = makeSharedList(std::move(kept)), .overlayTrackCount = std::max<int64_t>(1, highestRow + 1)});
}

Timeline::Ptr ProjectState::persistableTimeline() const {
    return timelineWithoutOverlayClips(timeline_, aiPreviewClipIds_);
}

// ---- Edit entry

void ProjectState::applyTimeline(const Timeline::Ptr& timeline, TimelineEditOptions options) {
    applyEdit(options, [&] {
        const Timeline::Ptr normalized = normalizeTimeline(timeline, hiddenOverlayTracks_);
        dropStaleSelections(*normalized);
        storeTimeline(normalized);
        keepPlayheadInsideTimeline();
    });
}

void ProjectState::applyTimelineKeepingVideoLayout(const Timeline::Ptr& timeline, TimelineEditOptions options) {
    applyEdit(options, [&] {
        const Timeline::Ptr normalized = compactOverlayTracks(timeline, hiddenOverlayTracks_);
        dropStaleSelections(*normalized);
        storeTimeline(normalized, resolver().withTimeline(normalized));
        keepPlayheadInsideTimeline();
    });
}

// The state before the change becomes the undo step only when the change altered it: an edit
// that changes nothing leaves no undo entry that would undo nothing, and keeps the redo stack.
void ProjectState::applyEdit(TimelineEditOptions options, const std::function<void()>& change) {
    ProjectEditSnapshot::Ptr before;
    if (options.recordHistory && !restoring_ && !isEditTransactionOpen()) {
        before = captureEditSnapshot();
    }
    change();
    if (before && !before->sameContentAs(*captureEditSnapshot())) {
        pushUndoSnapshot(before);
    }
    if (options.persistentEdit && !isEditTransactionOpen()) {
        bumpSaveRevision();
    }
    if (options.notify) {
        notify();
    }
}

// An edit that shortens the timeline (a deleted last clip, a trimmed edge) leaves the playhead at
// the new end instead of past it, over nothing. A gesture's intermediate timelines leave it
// alone: a trim dragged in and out again must not drag the playhead with it; the gesture's end
// brings it inside.
void ProjectState::keepPlayheadInsideTimeline() {
    if (isEditTransactionOpen()) {
        return;
    }
    const double end = timeline_->endMs();
    if (playheadMs_ > end) {
        playheadMs_ = std::max(0.0, end);
        setLivePlayheadMs(playheadMs_);
    }
}

void ProjectState::storeTimeline(const Timeline::Ptr& timeline, std::optional<TimelineResolver> resolver) {
    timeline_ = timeline;
    resolver_ = std::move(resolver);
}

const TimelineResolver& ProjectState::resolver() const {
    if (!resolver_) {
        resolver_.emplace(timeline_);
    }
    return *resolver_;
}

void ProjectState::dropStaleSelections(const Timeline& timeline) {
    clearIfGone(selectedClipId_, timeline.videoClips,
                [](const VideoClip& c) -> const std::string& { return c.clipId; });
    clearIfGone(selectedOverlayClipId_, timeline.overlayClips,
                [](const OverlayClip& c) -> const std::string& { return c.clipId; });
    clearIfGone(selectedGpsClipId_, timeline.gpsStagingClips,
                [](const GpsStagingClip& c) -> const std::string& { return c.clipId; });
    clearIfGone(selectedAudioClipId_, timeline.audioClips,
                [](const AudioClip& c) -> const std::string& { return c.id; });
    clearIfGone(selectedAudioTrackId_, timeline.audioTracks,
                [](const AudioTrack& t) -> const std::string& { return t.id; });
    clearIfGone(selectedTransitionId_, timeline.transitions,
                [](const TimelineTransition& t) -> const std::string& { return t.transitionId; });

    bool keyframeKept = false;
    if (selectedKeyframeClipId_ && selectedKeyframeSourceMs_) {
        for (const auto& clip : *timeline.videoClips) {
            if (clip->clipId != *selectedKeyframeClipId_) {
                continue;
            }
            const auto keyframes = reframeKeyframesForClip(*clip);
            keyframeKept = std::any_of(keyframes->begin(), keyframes->end(), [this](const ReframeKeyframe::Ptr& k) {
                return std::abs(k->sourceTimeMs - *selectedKeyframeSourceMs_) <= kKeyframeSelectionToleranceMs;
            });
            break;
        }
    }
    if (!keyframeKept) {
        selectedKeyframeClipId_.reset();
        selectedKeyframeSourceMs_.reset();
    }
}

// ---- History

void ProjectState::recordUndoCheckpoint() {
    if (restoring_ || isEditTransactionOpen()) {
        return;
    }
    pushUndoSnapshot(captureEditSnapshot());
}

ProjectEditSnapshot::Ptr ProjectState::captureEditSnapshot() {
    ProjectEditSnapshot snapshot;
    snapshot.assets = assets_;
    snapshot.gpsAssets = gpsAssets_;
    snapshot.gpsTelemetryByAssetId = gpsTelemetryByAssetId_;
    snapshot.audioAssets = audioAssets_;
    snapshot.timeline = persistableTimeline();
    snapshot.canvas = canvas_;
    snapshot.playheadMs = playheadMs_;
    snapshot.selectedClipId = selectedClipId_;
    snapshot.selectedOverlayClipId = selectedOverlayClipId_;
    snapshot.selectedGpsClipId = selectedGpsClipId_;
    snapshot.selectedAudioClipId = selectedAudioClipId_;
    snapshot.selectedAudioTrackId = selectedAudioTrackId_;
    snapshot.hiddenOverlayTracks = hiddenOverlayTracks_;
    return ProjectEditSnapshot::seal(std::move(snapshot), recordTexts_);
}

void ProjectState::pushUndoSnapshot(const ProjectEditSnapshot::Ptr& snapshot) {
    if (!undoStack_.empty() && undoStack_.back()->sameContentAs(*snapshot)) {
        return;
    }
    undoStack_.push_back(snapshot);
    if (undoStack_.size() > kUndoLimit) {
        undoStack_.pop_front();
    }
    redoStack_.clear();
}

void ProjectState::beginEditTransaction() {
    if (!isEditTransactionOpen()) {
        transactionSnapshot_ = captureEditSnapshot();
    }
}

void ProjectState::endEditTransaction(EditTransactionEnd options) {
    if (!isEditTransactionOpen()) {
        return;
    }
    const ProjectEditSnapshot::Ptr opening = std::move(transactionSnapshot_);
    transactionSnapshot_.reset();
    if (opening->sameContentAs(*captureEditSnapshot()) && (!options.assumeChanged || !aiPreviewClipIds_.empty())) {
        return;
    }
    pushUndoSnapshot(opening);
    keepPlayheadInsideTimeline();
    if (options.persistentEdit) {
        bumpSaveRevision();
    }
    if (options.notify) {
        notify();
    }
}

void ProjectState::notify() {
    if (changeBatchDepth_ > 0) {
        changedInBatch_ = true;
        return;
    }
    emit changed();
}

void ProjectState::endChangeBatch() {
    if (changeBatchDepth_ == 0 || --changeBatchDepth_ > 0 || !changedInBatch_) {
        return;
    }
    changedInBatch_ = false;
    emit changed();
}

void ProjectState::discardEditTransaction() {
    transactionSnapshot_.reset();
}

void ProjectState::clearEditHistory() {
    undoStack_.clear();
    redoStack_.clear();
    transactionSnapshot_.reset();
}

bool ProjectState::historyReferencesAsset(const std::string& assetId) const {
    const auto holds = [&assetId](const ProjectEditSnapshot::Ptr& snapshot) {
        const auto& clips = *snapshot->timeline->videoClips;
        return std::any_of(clips.begin(), clips.end(),
                           [&assetId](const VideoClip::Ptr& clip) { return clip->assetId == assetId; });
    };
    return std::any_of(undoStack_.begin(), undoStack_.end(), holds) ||
           std::any_of(redoStack_.begin(), redoStack_.end(), holds);
}

void ProjectState::undo() {
    stepThroughHistory(undoStack_, redoStack_);
}

void ProjectState::redo() {
    stepThroughHistory(redoStack_, undoStack_);
}

// The newest entry of `from` is restored, and the state it replaces goes on `to` (neither
// de-duplicated nor limited). Should the restore fail, both stacks have already moved.
void ProjectState::stepThroughHistory(std::deque<ProjectEditSnapshot::Ptr>& from,
                                      std::deque<ProjectEditSnapshot::Ptr>& to) {
    if (from.empty()) {
        return;
    }
    const std::string playlistBefore = videoPlaylistSignature();
    to.push_back(captureEditSnapshot());
    const ProjectEditSnapshot::Ptr snapshot = from.back();
    from.pop_back();
    restoreEditSnapshot(*snapshot);
    syncPlaybackAfterRestore(playlistBefore);
}

void ProjectState::restoreEditSnapshot(const ProjectEditSnapshot& snapshot) {
    restoring_ = true;
    struct ClearRestoring {
        bool& flag;
        ~ClearRestoring() { flag = false; }
    } clearRestoring{restoring_};

    assets_ = snapshot.assets;
    gpsAssets_ = snapshot.gpsAssets;
    audioAssets_ = snapshot.audioAssets;
    // A step read from the project file carries no GPS telemetry: the file keeps it once, for
    // the project. The whole current map stays, the restored step's own telemetry winning for
    // its assets: telemetry of a GPS asset the step does not list (an import being undone) is
    // kept too, so that a save and a reopen still have it for the redo that brings the asset
    // back.
    TelemetryJsonMap telemetry = gpsTelemetryByAssetId_;
    for (const auto& [assetId, json] : snapshot.gpsTelemetryByAssetId) {
        telemetry.set(assetId, json);
    }
    replaceGpsTelemetry(std::move(telemetry));
    canvas_ = snapshot.canvas;
    aiPreviewClipIds_.clear();
    aiPreviewKey_.reset();
    storeTimeline(snapshot.timeline);
    // The playhead stays where the user left it, inside the restored timeline.
    playheadMs_ = clampDouble(playheadMs_, 0.0, timeline_->endMs());
    setLivePlayheadMs(playheadMs_);
    previewPlayheadMs_.reset();
    selectedClipId_ = snapshot.selectedClipId;
    selectedOverlayClipId_ = snapshot.selectedOverlayClipId;
    selectedGpsClipId_ = snapshot.selectedGpsClipId;
    selectedAudioClipId_ = snapshot.selectedAudioClipId;
    selectedAudioTrackId_ = snapshot.selectedAudioTrackId;
    selectedKeyframeClipId_.reset();
    selectedKeyframeSourceMs_.reset();
    hiddenOverlayTracks_ = snapshot.hiddenOverlayTracks;
    dropStaleSelections(*timeline_);
    bumpSaveRevision();
    notify();
}

void ProjectState::syncPlaybackAfterRestore(const std::string& playlistBefore) {
    if (videoPlaylistSignature() == playlistBefore) {
        requestSeek(playheadMs_);
    } else {
        requestMediaReload(MediaReloadCause::historyStep);
    }
}

std::string ProjectState::videoPlaylistSignature() const {
    std::string signature;
    bool first = true;
    for (const auto& clip : *resolver().sortedVideoClips()) {
        if (!first) {
            signature += ';';
        }
        first = false;
        signature += clip->clipId;
        signature += '|';
        signature += clip->assetId;
        for (const double value : {clip->sourceInMs, clip->sourceOutMs, clip->timelineStartMs}) {
            // The shortest text that reads back as the same double: equal texts, equal times.
            std::array<char, 32> text{};
            const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
            signature += '|';
            signature.append(text.data(), written.ptr);
        }
    }
    return signature;
}

void ProjectState::replaceGpsTelemetry(TelemetryJsonMap telemetry) {
    gpsTelemetryByAssetId_ = std::move(telemetry);
    ++gpsTelemetryRevision_;
    gpsDatasetCache_.clear();
}

}  // namespace orvelle
