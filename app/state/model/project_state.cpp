/*
 * Moves the playhead and zoom, shows live previews, answers lookups and forwards requests to the
 * workspace. The setters return early when nothing relevant changed; otherwise they store the
 * value before they signal, so listeners read the new state. Playhead moves and overlay drags have
 * signals of their own instead of the general notification, which keeps frequent steps cheap for
 * other listeners. Workspace requests run a hook when one is set and otherwise give a finished
 * future, so callers can wait on either.
 */
#include "state/model/project_state.h"

#include <QFuture>

#include <algorithm>
#include <cmath>

#include "core/clamp.h"
#include "core/new_id.h"
#include "project/model/recording_key.h"

namespace orvelle {

namespace {

// Two times closer than this count as equal.
constexpr double kTimeToleranceMs = 0.5;
constexpr double kZoomToleranceMs = 1e-6;

// Calling an empty std::function throws, hence the test. Hooks that take an argument make the same
// test at their call.
QFuture<void> callHook(const std::function<QFuture<void>()>& hook) {
    return hook ? hook() : QtFuture::makeReadyFuture();
}

}  // namespace

ProjectState::ProjectState(DesktopAnalytics* analytics, QObject* parent)
    : QObject(parent), analytics_(analytics), projectId_(newId()) {}

ProjectState::ProjectState(DesktopAnalytics* analytics, TelemetryState* telemetry, QObject* parent)
    : ProjectState(analytics, parent) {
    // Set in the body because a delegating constructor may not initialise members itself.
    telemetry_ = telemetry;
}

ProjectState::~ProjectState() = default;

// ---- Transport

void ProjectState::setPlayheadMs(double timeMs) {
    // With 0.0 as the first argument, std::max also turns NaN into 0.
    const double clamped = std::max(0.0, timeMs);
    // A preview is dropped even when the playhead itself moves too little to be stored.
    if (previewPlayheadMs_) {
        previewPlayheadMs_.reset();
        notify();
    }
    // Measured from the stored value, so small steps add up: from 100, a move to 100.3 is ignored
    // and a following one to 100.6 is stored.
    if (std::abs(clamped - playheadMs_) >= kTimeToleranceMs) {
        playheadMs_ = clamped;
        setLivePlayheadMs(clamped);
    }
}

void ProjectState::setPreviewPlayheadMs(std::optional<double> timeMs) {
    if (timeMs) {
        timeMs = std::max(0.0, *timeMs);
    }
    if (!timeMs && !previewPlayheadMs_) {
        return;
    }
    // Only a small step between two set values is dropped; a preview that appears or ends is told
    // whatever its time.
    if (timeMs && previewPlayheadMs_ && std::abs(*timeMs - *previewPlayheadMs_) < kTimeToleranceMs) {
        return;
    }
    previewPlayheadMs_ = timeMs;
    notify();
}

void ProjectState::setPlaying(bool playing) {
    if (playing_ == playing) {
        return;
    }
    playing_ = playing;
    notify();
    // Runs last, so listeners already know that playback stopped when a held edit is completed.
    if (!playing_) completeDeferredEdit();
}

void ProjectState::setViewportDragActive(bool active) {
    if (viewportDragActive_ == active) {
        return;
    }
    viewportDragActive_ = active;
    emit viewportDragActiveChanged(active);
}

void ProjectState::setLivePlayheadMs(double timeMs) {
    if (livePlayheadMs_ == timeMs) {
        return;
    }
    livePlayheadMs_ = timeMs;
    emit livePlayheadMsChanged(timeMs);
}

// ---- Name and zoom

void ProjectState::rename(const std::string& name) {
    if (name == name_) {
        return;
    }
    name_ = name;
    bumpSaveRevision();
    notify();
}

void ProjectState::setTimelinePxPerMs(double pxPerMs) {
    // A NaN zoom is no zoom: it keeps the current one.
    if (std::isnan(pxPerMs)) {
        return;
    }
    const double clamped = clampDouble(pxPerMs, kMinTimelinePxPerMs, kMaxTimelinePxPerMs);
    // Compares the clamped value: at a zoom of 2, asking for 5 ends here and leaves the explicit
    // flag as it was.
    if (std::abs(clamped - timelinePxPerMs_) < kZoomToleranceMs) {
        return;
    }
    timelinePxPerMs_ = clamped;
    timelineZoomExplicit_ = true;
    // Zoom has a revision of its own and does not raise the save revision.
    ++zoomRevision_;
    emit zoomRevisionChanged(zoomRevision_);
    notify();
}

void ProjectState::bumpSaveRevision() {
    ++saveRevision_;
    emit saveRevisionChanged(saveRevision_);
}

// ---- Transient previews

void ProjectState::setOverlayLivePreview(const std::string& clipId, double startMs, double endMs) {
    if (!std::isfinite(startMs) || !std::isfinite(endMs)) {
        return;
    }
    // Compares with what is shown now, live list or timeline, so a repeated drag step raises no
    // revision.
    const OverlayClipList& shown = overlayDragPreviewClips_ ? *overlayDragPreviewClips_ : timeline_->overlayClips;
    const auto current = std::find_if(shown->begin(), shown->end(),
                                      [&clipId](const OverlayClip::Ptr& clip) { return clip->clipId == clipId; });
    if (current == shown->end()) {
        return;
    }
    if (std::abs((*current)->timelineStartMs - startMs) < kTimeToleranceMs &&
        std::abs((*current)->timelineEndMs - endMs) < kTimeToleranceMs) {
        return;
    }
    // The list is the timeline's overlay clips with the dragged one at its live bounds; it counts
    // as changed only when those bounds moved from the timeline's by 0.5 ms or more.
    bool moved = false;
    // Starts from the timeline and not from the earlier live list, so a preview of another clip
    // puts the former one back.
    std::vector<OverlayClip::Ptr> live;
    live.reserve(timeline_->overlayClips->size());
    for (const auto& clip : *timeline_->overlayClips) {
        if (clip->clipId == clipId && (std::abs(clip->timelineStartMs - startMs) >= kTimeToleranceMs ||
                                       std::abs(clip->timelineEndMs - endMs) >= kTimeToleranceMs)) {
            live.push_back(clip->copyWith({.timelineStartMs = startMs, .timelineEndMs = endMs}));
            moved = true;
        } else {
            live.push_back(clip);
        }
    }
    // A clip stored at 1000 to 3000 and dragged back to 1000.2 to 3000 is not moved, so the live
    // list goes. The revision rises here too, as the picture must return to the timeline.
    overlayDragPreviewClips_ = moved ? std::optional(makeSharedList(std::move(live))) : std::nullopt;
    ++overlayDragPreviewRevision_;
    emit overlayDragPreviewRevisionChanged(overlayDragPreviewRevision_);
}

void ProjectState::clearOverlayLivePreview() {
    if (!overlayDragPreviewClips_) {
        return;
    }
    overlayDragPreviewClips_.reset();
    ++overlayDragPreviewRevision_;
    emit overlayDragPreviewRevisionChanged(overlayDragPreviewRevision_);
}

void ProjectState::setTransitionDurationPreview(std::optional<std::string> transitionId,
                                                std::optional<double> durationMs) {
    // Exact comparison, without a tolerance: each different duration is told.
    if (transitionId == transitionPreviewId_ && durationMs == transitionPreviewDurationMs_) {
        return;
    }
    transitionPreviewId_ = std::move(transitionId);
    transitionPreviewDurationMs_ = durationMs;
    notify();
}

// ---- Lookups

VideoClip::Ptr ProjectState::videoClipById(const std::string& clipId) const {
    for (const auto& clip : *timeline_->videoClips) {
        if (clip->clipId == clipId) {
            return clip;
        }
    }
    return nullptr;
}

MediaAsset::Ptr ProjectState::assetById(const std::string& assetId) const {
    for (const auto& asset : *assets_) {
        if (asset->assetId == assetId) {
            return asset;
        }
    }
    return nullptr;
}

ActiveSample ProjectState::activeSampleAt(double timeMs) const {
    ActiveSample sample = resolver().activeSampleAt(timeMs);
    if (!sample.isEmpty() || timeline_->videoClips->empty()) {
        return sample;
    }
    // Ends are exclusive, so the playhead parked at the very end of the last clip would show
    // nothing; it shows that clip's last frame instead.
    const auto& sorted = *resolver().sortedVideoClips();
    // Any clip's end counts, also one before a gap: a clip at 1000 lasting 2000 ms answers for
    // 3000 when nothing plays there. Walking backwards lets the last such clip in resolver order
    // win.
    for (auto clip = sorted.rbegin(); clip != sorted.rend(); ++clip) {
        const double endMs = (*clip)->timelineStartMs + (*clip)->durationMs();
        if (std::abs(endMs - timeMs) < kTimeToleranceMs) {
            return {(*clip)->assetId, (*clip)->sourceOutMs, *clip};
        }
    }
    return ActiveSample::empty();
}

ActiveSample ProjectState::activeSampleAtEffectivePlayhead() const {
    return activeSampleAt(effectivePlayheadMs());
}

bool ProjectState::clipsShareSource(const VideoClip& a, const VideoClip& b) const {
    const auto assetA = assetById(a.assetId);
    const auto assetB = assetById(b.assetId);
    if (!assetA || !assetB) {
        return false;
    }
    const auto keyA = recordingKeyOfPath(assetA->filePath);
    // The test of keyA is needed because two empty optionals compare equal, which would join files
    // that carry no recording key.
    return keyA && keyA == recordingKeyOfPath(assetB->filePath);
}

std::shared_ptr<const TelemetryDataset> ProjectState::telemetryDatasetFor(const std::string& assetId) {
    // A cached null is an answer too, left by telemetry that could not be read. Entries are not
    // checked against the telemetry map, so code that replaces an asset's telemetry must also
    // refresh or drop its entry here.
    if (const auto cached = gpsDatasetCache_.find(assetId); cached != gpsDatasetCache_.end()) {
        return cached->second;
    }
    const auto stored = gpsTelemetryByAssetId_.find(assetId);
    // Returns before the cache is filled, so telemetry stored later for this asset is still found.
    if (!stored) {
        return nullptr;
    }
    // A dataset already held in memory is used as it is; the document is parsed only without one.
    std::shared_ptr<const TelemetryDataset> dataset = stored->dataset();
    try {
        if (!dataset) {
            dataset = TelemetryDataset::fromJson(stored->document() ? *stored->document() : Json::object());
        }
    } catch (const std::exception&) {
        dataset = nullptr;  // unreadable telemetry is no telemetry, and is not read again
    }
    gpsDatasetCache_.emplace(assetId, dataset);
    return dataset;
}

// ---- Canvas

PixelSize ProjectState::displayedSourceSize(const MediaAsset& asset, int64_t userRotation) const {
    // The qualified name reaches the free function; unqualified, this member would call itself.
    // The same holds for the canvas methods below.
    return orvelle::displayedSourceSize(asset, userRotation);
}

PixelSize ProjectState::sphericalReferenceSize(const MediaAsset& asset, const ProjectCanvas& canvas) const {
    return orvelle::sphericalReferenceSize(asset, canvas);
}

ProjectCanvas::Ptr ProjectState::canvasForAsset(const MediaAsset& asset, const VideoClip* clip) const {
    return orvelle::canvasForAsset(asset, clip);
}

ProjectCanvas::Ptr ProjectState::sourceCanvas() const {
    return orvelle::sourceCanvas(timeline_->videoClips, assets_);
}

ProjectCanvas::Ptr ProjectState::effectiveCanvas() const {
    // The source canvas is worked out on each call and not stored, so it follows later changes of
    // clips and assets while canvas_ is unset.
    return canvas_ ? canvas_ : sourceCanvas();
}

// ---- Requests to the workspace

QFuture<void> ProjectState::requestSeek(double timeMs) {
    // The time is passed on as given, without the clamping of setPlayheadMs, and the playhead is
    // not set here.
    return hooks_.seekTimelineMs ? hooks_.seekTimelineMs(timeMs) : QtFuture::makeReadyFuture();
}

QFuture<void> ProjectState::requestPausePlayback() {
    return callHook(hooks_.pausePlayback);
}

QFuture<void> ProjectState::requestTogglePlayback() {
    return callHook(hooks_.togglePlayPause);
}

QFuture<void> ProjectState::requestMediaReload(MediaReloadCause cause) {
    return hooks_.reloadLoadedProjectMedia ? hooks_.reloadLoadedProjectMedia(cause) : QtFuture::makeReadyFuture();
}

QFuture<void> ProjectState::requestAudioPreviewSync() {
    return hooks_.requestAudioPreviewSync ? hooks_.requestAudioPreviewSync(true) : QtFuture::makeReadyFuture();
}

QFuture<void> ProjectState::reloadPlaybackForEditedClips() {
    return callHook(hooks_.reloadTimelinePlaylistForEditedClips);
}

}  // namespace orvelle
