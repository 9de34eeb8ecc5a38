// Media import, asset updates and the canvas geometry of clips.
#include <algorithm>
#include <cmath>

#include "core/new_id.h"
#include "state/model/project_state.h"
#include "project/model/canvas_output.h"
#include "timeline/model/clip_reframe.h"
#include "timeline/model/crop_geometry.h"
#include "timeline/model/video_clip_order.h"

namespace orvelle {

namespace {

constexpr PixelSize kFallbackOutputSize{1920, 1080};

// The list with the asset of the same id replaced; null when none matched.
MediaAssetList withAssetReplaced(const MediaAssetList& assets, const MediaAsset::Ptr& asset) {
    std::vector<MediaAsset::Ptr> replaced(assets->begin(), assets->end());
    for (auto& entry : replaced) {
        if (entry->assetId == asset->assetId) {
            entry = asset;
            return makeSharedList(std::move(replaced));
        }
    }
    return nullptr;
}

// Clips of the asset without their 360 settings get the default ones; the others stay as they are.
VideoClipList withDefaultInsta360Settings(const VideoClipList& clips, const std::string& assetId) {
    std::vector<VideoClip::Ptr> updated(clips->begin(), clips->end());
    for (auto& clip : updated) {
        if (clip->assetId == assetId && !clip->insta360) {
            clip = clip->copyWith({.insta360 = Insta360ClipSettings::defaults()});
        }
    }
    return makeSharedList(std::move(updated));
}

bool isSphericalInfoKind(SphericalSourceKind kind) {
    switch (kind) {
        case SphericalSourceKind::stitchedEquirectangular:
        case SphericalSourceKind::insta360DualFisheye:
        case SphericalSourceKind::goproMaxRaw:
            return true;
    }
    return false;
}

}  // namespace

// ---- Import

MediaAsset::Ptr ProjectState::importVideoAsset(const ProbedVideoFacts& facts,
                                               std::optional<VideoImportPlacement> placement) {
    recordUndoCheckpoint();
    const MediaAsset::Ptr asset = mediaAssetFromFacts(facts, newId());
    std::vector<MediaAsset::Ptr> assets(assets_->begin(), assets_->end());
    assets.push_back(asset);
    assets_ = makeSharedList(std::move(assets));
    // Into a timeline without video, the canvas keeps nothing earlier media set (a project saved
    // or opened that way still may): the new file sizes it as it would an empty project.
    if (timeline_->videoClips->empty()) {
        canvas_ = canvasWithoutMedia(canvas_);
    }
    if (!canvas_) {
        canvas_ = canvasForAsset(*asset, nullptr);
    }

    // A placement on an upper track counts only once the timeline has video, and only at a
    // finite start.
    if (placement && !std::isfinite(placement->timelineStartMs)) {
        placement.reset();
    }
    const int64_t track =
        placement && !timeline_->videoClips->empty() ? std::max<int64_t>(0, placement->trackIndex) : 0;
    auto clip = std::make_shared<VideoClip>();
    clip->clipId = newId();
    clip->assetId = asset->assetId;
    clip->sourceInMs = 0.0;
    clip->sourceOutMs = asset->durationMs;
    clip->trackIndex = track;
    clip->framing = ClipFraming{ClipFrameMode::crop, defaultCropRect(*asset, *canvas_)};
    if (asset->isSpherical()) {
        clip->insta360 = Insta360ClipSettings::defaults();
    }
    clip->timelineStartMs =
        track > 0 ? freeSlotStartMs(*clip, track, std::max(0.0, placement->timelineStartMs)) : videoEndMs();

    std::vector<VideoClip::Ptr> clips(timeline_->videoClips->begin(), timeline_->videoClips->end());
    clips.push_back(clip);
    // The checkpoint above is the undo step of the whole import.
    applyTimeline(timeline_->copyWith({.videoClips = makeSharedList(std::move(clips))}), {.recordHistory = false});
    trackUsage("timeline_asset_added",
               Json{{"asset_count", assets_->size()}, {"clip_count", timeline_->videoClips->size()}});
    return asset;
}

// ---- Asset updates

void ProjectState::replaceMediaAsset(const MediaAsset::Ptr& asset) {
    if (!asset) {
        return;
    }
    if (auto replaced = withAssetReplaced(assets_, asset)) {
        assets_ = std::move(replaced);
        bumpSaveRevision();
        notify();
    }
}

void ProjectState::setAssetThumbnailPath(const std::string& assetId, const std::string& path) {
    const MediaAsset::Ptr asset = assetById(assetId);
    if (!asset || asset->thumbnailPath == path) {
        return;
    }
    assets_ = withAssetReplaced(assets_, asset->copyWith({.thumbnailPath = path}));
    bumpSaveRevision();
    emit assetThumbnailChanged(QString::fromStdString(assetId));
}

void ProjectState::applySphericalAssetInfo(const std::string& assetId, const SphericalAssetInfo& info) {
    const MediaAsset::Ptr asset = assetById(assetId);
    if (!asset || asset->spherical == info) {
        return;
    }
    applyAssetInfo(
        asset, [&info](const MediaAsset& held) { return held.copyWith({.spherical = info}); },
        isSphericalInfoKind(info.kind));
}

void ProjectState::applyInsta360AssetInfo(const std::string& assetId, const Insta360AssetInfo::Ptr& info) {
    const MediaAsset::Ptr asset = assetById(assetId);
    // The record has no value equality: only the very record already stored is unchanged.
    if (!asset || !info || asset->insta360 == info) {
        return;
    }
    applyAssetInfo(
        asset, [&info](const MediaAsset& held) { return held.copyWith({.insta360 = info}); },
        info->kind == Insta360SourceKind::sphericalInsv);
}

// What the camera checks find is a fact of the file, not an edit: it is no undo step. Such a
// step would take the fact back, the next reload would read it again and, as a new change,
// clear every redo step. The fact goes into the history as well, so that undo and redo keep it.
// The canvas is re-fitted only while it still is the one this asset implied as a flat source: a
// canvas the user chose in between stays.
void ProjectState::applyAssetInfo(const MediaAsset::Ptr& before, const AssetFactsUpdate& withFacts,
                                  bool sphericalKind) {
    const bool refit = sphericalKind && canvas_ && sameCanvasShape(*canvas_, *canvasForAsset(*before, nullptr));
    const MediaAsset::Ptr after = withFacts(*before);
    assets_ = withAssetReplaced(assets_, after);
    addAssetFactsToHistory(after->assetId, withFacts);

    VideoClipList clips = withDefaultInsta360Settings(timeline_->videoClips, after->assetId);
    if (refit) {
        canvas_ = canvasForAsset(*after, nullptr);
        std::vector<VideoClip::Ptr> refitted(clips->begin(), clips->end());
        for (auto& clip : refitted) {
            clip = refitClipToCanvas(clip, *canvas_);
        }
        clips = makeSharedList(std::move(refitted));
    }
    // Stored as it is: the clips only change settings, so nothing needs normalising.
    const Timeline::Ptr timeline = timeline_->copyWith({.videoClips = clips});
    storeTimeline(timeline);
    bumpSaveRevision();
    notify();
}

// Each past and undone state that holds the asset gets the fact, and its clips the settings the
// fact calls for. Their canvas and crops stay as they were then: that was the picture the user saw.
void ProjectState::addAssetFactsToHistory(const std::string& assetId, const AssetFactsUpdate& withFacts) {
    const auto updated = [&](const ProjectEditSnapshot::Ptr& snapshot) {
        const auto& assets = *snapshot->assets;
        const auto held = std::find_if(assets.begin(), assets.end(),
                                       [&assetId](const MediaAsset::Ptr& asset) { return asset->assetId == assetId; });
        if (held == assets.end()) {
            return snapshot;
        }
        ProjectEditSnapshot changed = *snapshot;
        changed.assets = withAssetReplaced(snapshot->assets, withFacts(**held));
        changed.timeline = snapshot->timeline->copyWith(
            {.videoClips = withDefaultInsta360Settings(snapshot->timeline->videoClips, assetId)});
        return ProjectEditSnapshot::seal(std::move(changed), recordTexts_);
    };
    for (auto* stack : {&undoStack_, &redoStack_}) {
        for (auto& snapshot : *stack) {
            snapshot = updated(snapshot);
        }
    }
    if (transactionSnapshot_) {
        transactionSnapshot_ = updated(transactionSnapshot_);
    }
}

// ---- Geometry

double ProjectState::clipSourceAspectRatio(const VideoClip& clip) const {
    const MediaAsset::Ptr asset = assetById(clip.assetId);
    if (!asset) {
        return 1.0;
    }
    // A 360 clip is cropped from the projected view, which already has the canvas shape.
    if (asset->isSpherical()) {
        return canvasAspect(*effectiveCanvas());
    }
    const PixelSize size = displayedSourceSize(*asset, clip.userRotation);
    return size.width > 0 && size.height > 0 ? static_cast<double>(size.width) / static_cast<double>(size.height) : 1.0;
}

NormalizedRect ProjectState::defaultCropRect(const MediaAsset& asset, const ProjectCanvas& canvas,
                                             int64_t userRotation) const {
    const double aspect = canvasAspect(canvas);
    if (asset.isSpherical()) {
        return centeredCropRect(aspect, aspect);
    }
    const PixelSize size = displayedSourceSize(asset, userRotation);
    if (size.width > 0 && size.height > 0) {
        return centeredCropRect(aspect, static_cast<double>(size.width) / static_cast<double>(size.height));
    }
    return centeredCropRect(aspect);
}

VideoClip::Ptr ProjectState::refitClipToCanvas(const VideoClip::Ptr& clip, const ProjectCanvas& canvas) const {
    VideoClip::Changes changes;
    if (clip->flatReframe && !clip->flatReframe->keyframes.empty()) {
        FlatClipReframeSettings refitted = refitFlatReframe(*clip, *clip->flatReframe, canvas);
        if (refitted != *clip->flatReframe) {
            changes.flatReframe = std::move(refitted);
        }
    }
    if (clip->framing.mode != ClipFrameMode::fit) {
        const ClipFraming framing = clip->framing.withCropRect(
            conformCropRectToAspect(clip->framing.cropRect, canvasAspect(canvas), clipSourceAspectRatio(*clip)));
        if (framing != clip->framing) {
            changes.framing = framing;
        }
    }
    // Caches key by record identity: an unchanged clip is handed on as it is.
    return changes.framing || changes.flatReframe ? clip->copyWith(changes) : clip;
}

FlatClipReframeSettings ProjectState::refitFlatReframe(const VideoClip& clip, const FlatClipReframeSettings& settings,
                                                       const ProjectCanvas& canvas) const {
    if (settings.keyframes.empty()) {
        return settings;
    }
    const double aspect = canvasAspect(canvas);
    const double sourceAspect = clipSourceAspectRatio(clip);
    std::vector<FlatReframeKeyframe> keyframes = settings.keyframes;
    for (auto& keyframe : keyframes) {
        keyframe.viewport.cropRect = conformCropRectToAspect(keyframe.viewport.cropRect, aspect, sourceAspect);
    }
    return settings.withKeyframes(std::move(keyframes));
}

double ProjectState::videoEndMs() const {
    double endMs = 0.0;
    for (const auto& clip : *timeline_->videoClips) {
        endMs = std::max(endMs, clip->timelineStartMs + clip->durationMs());
    }
    return endMs;
}

ClipFraming ProjectState::framingAtSourceTime(const VideoClip& clip, double sourceTimeMs) const {
    return framingAt(clip, sourceTimeMs, canvasAspect(*effectiveCanvas()), clipSourceAspectRatio(clip));
}

PixelSize ProjectState::outputSizeForClip(const VideoClip* clip) const {
    const ProjectCanvas::Ptr canvas = effectiveCanvas();
    if (!clip && !resolver().sortedVideoClips()->empty()) {
        clip = resolver().sortedVideoClips()->front().get();
    }
    const MediaAsset::Ptr asset = clip ? assetById(clip->assetId) : nullptr;
    if (asset && asset->isSpherical()) {
        return sphericalReferenceSize(*asset, *canvas);
    }
    if (canvas->referenceWidth.value_or(0) > 0 && canvas->referenceHeight.value_or(0) > 0) {
        return {*canvas->referenceWidth, *canvas->referenceHeight};
    }
    if (!asset) {
        return kFallbackOutputSize;
    }
    return displayedSourceSize(*asset, clip->userRotation);
}

VideoClip::Ptr videoClipForSourcePath(const ProjectState& projectState, const std::string& path) {
    const auto showsPath = [&](const VideoClip& clip) {
        const MediaAsset::Ptr asset = projectState.assetById(clip.assetId);
        return asset && asset->filePath == path;
    };
    const ActiveSample sample = projectState.activeSampleAtEffectivePlayhead();
    if (sample.clip && showsPath(*sample.clip)) {
        return sample.clip;
    }
    const VideoClipList sortedClips = sortedVideoClips(projectState.timeline()->videoClips);
    for (const auto& clip : *sortedClips) {
        if (showsPath(*clip)) {
            return clip;
        }
    }
    return nullptr;
}

}  // namespace orvelle
