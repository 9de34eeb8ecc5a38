// Opening, building and resetting the project document of ProjectState.
#include "state/model/project_state.h"

#include <unordered_set>

#include "core/clamp.h"
#include "core/new_id.h"
#include "telemetry/model/telemetry_state.h"
#include "timeline/model/timeline_normalization.h"

namespace orvelle {

namespace {

std::deque<ProjectEditSnapshot::Ptr> snapshotsFromData(const ProjectEditSnapshotList& stored,
                                                       const TelemetryJsonMap& projectTelemetry,
                                                       RecordTextCache& texts) {
    // Only the newest entries are read: the older ones would be dropped anyway.
    const std::size_t skipped =
        stored->size() > ProjectState::kUndoLimit ? stored->size() - ProjectState::kUndoLimit : 0;
    std::deque<ProjectEditSnapshot::Ptr> snapshots;
    for (std::size_t i = skipped; i < stored->size(); ++i) {
        snapshots.push_back(ProjectEditSnapshot::fromData(*(*stored)[i], projectTelemetry, texts));
    }
    return snapshots;
}

ProjectEditSnapshotList snapshotsToData(const std::deque<ProjectEditSnapshot::Ptr>& snapshots) {
    std::vector<ProjectEditSnapshotData::Ptr> data;
    data.reserve(snapshots.size());
    for (const auto& snapshot : snapshots) {
        data.push_back(snapshot->toData());
    }
    return makeSharedList(std::move(data));
}

// The telemetry of the GPS assets that the project or a step of its history still lists: any
// other entry could never be shown again, and would only be written with every save.
TelemetryJsonMap referencedGpsTelemetry(const TelemetryJsonMap& telemetry, const GpsAssetList& current,
                                        const std::deque<ProjectEditSnapshot::Ptr>& undo,
                                        const std::deque<ProjectEditSnapshot::Ptr>& redo) {
    std::unordered_set<std::string> listed;
    const auto list = [&listed](const GpsAssetList& assets) {
        for (const auto& asset : *assets) {
            listed.insert(asset->assetId);
        }
    };
    list(current);
    for (const auto* stack : {&undo, &redo}) {
        for (const auto& snapshot : *stack) {
            list(snapshot->gpsAssets);
        }
    }
    TelemetryJsonMap kept;
    for (const auto& [assetId, json] : telemetry) {
        if (listed.contains(assetId)) {
            kept.set(assetId, json);
        }
    }
    return kept;
}

}  // namespace

void ProjectState::resetPlayheadAndSelections() {
    playheadMs_ = 0.0;
    previewPlayheadMs_.reset();
    setLivePlayheadMs(0.0);
    selectedClipId_.reset();
    selectedOverlayClipId_.reset();
    selectedGpsClipId_.reset();
    selectedAudioClipId_.reset();
    selectedAudioTrackId_.reset();
    hiddenOverlayTracks_.clear();
}

std::optional<std::string> ProjectState::projectThumbnailPath() const {
    for (const auto& clip : *resolver().sortedVideoClips()) {
        const auto asset = assetById(clip->assetId);
        if (asset && asset->thumbnailPath && !asset->thumbnailPath->empty()) {
            return asset->thumbnailPath;
        }
    }
    for (const auto& asset : *assets_) {
        if (asset->thumbnailPath && !asset->thumbnailPath->empty()) {
            return asset->thumbnailPath;
        }
    }
    return std::nullopt;
}

Project::Ptr ProjectState::buildProject(const AviationOverlaySettings::Ptr& aviation) const {
    auto project = std::make_shared<Project>();
    project->projectId = projectId_;
    project->name = name_;
    project->assets = assets_;
    project->timeline = persistableTimeline();
    project->aviation = aviation;
    project->canvas = canvas_;
    project->schemaVersion = kProjectSchemaVersion;
    project->thumbnailPath = projectThumbnailPath();
    auto history = std::make_shared<ProjectEditHistory>();
    history->undoStack = snapshotsToData(undoStack_);
    history->redoStack = snapshotsToData(redoStack_);
    project->editHistory = std::move(history);
    // The video telemetry lives in the telemetry model; the save adds it.
    project->gpsTelemetryByAssetId = referencedGpsTelemetry(gpsTelemetryByAssetId_, gpsAssets_, undoStack_, redoStack_);
    project->audioAssets = audioAssets_;
    project->gpsAssets = gpsAssets_;
    project->timelinePxPerMs = timelinePxPerMs_;
    return project;
}

void ProjectState::loadProject(const Project& project) {
    // An edit held back during playback was the replaced document's (its owner saved it first).
    deferredEditPending_ = false;
    ++openingSerial_;
    aiPreviewClipIds_.clear();
    aiPreviewKey_.reset();
    projectId_ = project.projectId;
    name_ = project.name;
    assets_ = project.assets;
    gpsAssets_ = project.gpsAssets;
    replaceGpsTelemetry(project.gpsTelemetryByAssetId);
    audioAssets_ = project.audioAssets;
    canvas_ = project.canvas ? project.canvas : orvelle::sourceCanvas(project.timeline->videoClips, project.assets);
    timelinePxPerMs_ = clampDouble(project.timelinePxPerMs.value_or(kDefaultTimelinePxPerMs), kMinTimelinePxPerMs,
                                   kMaxTimelinePxPerMs);
    timelineZoomExplicit_ = project.timelinePxPerMs.has_value();
    resetPlayheadAndSelections();
    clearEditHistory();
    undoStack_ = snapshotsFromData(project.editHistory->undoStack, gpsTelemetryByAssetId_, recordTexts_);
    redoStack_ = snapshotsFromData(project.editHistory->redoStack, gpsTelemetryByAssetId_, recordTexts_);
    applyTimeline(separateOverlappingVideoClips(project.timeline), {.persistentEdit = false, .recordHistory = false});
    // Every undo capture covers every record; making their entries now, while the user waits for
    // the project to open anyway, keeps the first edit as fast as the ones after it.
    captureEditSnapshot();
}

void ProjectState::resetToNewProject() {
    deferredEditPending_ = false;
    ++openingSerial_;
    projectId_ = newId();
    name_ = kUntitledName;
    assets_ = emptySharedList<MediaAsset::Ptr>();
    gpsAssets_ = emptySharedList<GpsAsset::Ptr>();
    audioAssets_ = emptySharedList<AudioAsset::Ptr>();
    replaceGpsTelemetry({});
    canvas_.reset();
    timelinePxPerMs_ = kDefaultTimelinePxPerMs;
    timelineZoomExplicit_ = false;
    aiPreviewClipIds_.clear();
    aiPreviewKey_.reset();
    resetPlayheadAndSelections();
    clearEditHistory();
    if (telemetry_) {
        telemetry_->clearAll();
    }
    applyTimeline(Timeline::empty(), {.persistentEdit = false, .recordHistory = false});
}

std::unique_ptr<ProjectState> ProjectState::frozenCopy() const {
    auto copy = std::make_unique<ProjectState>(nullptr);
    Project project;
    project.projectId = projectId_;
    project.name = name_;
    project.assets = assets_;
    project.canvas = canvas_;
    project.timeline = timeline_;
    project.gpsTelemetryByAssetId = gpsTelemetryByAssetId_;
    project.audioAssets = audioAssets_;
    project.gpsAssets = gpsAssets_;
    copy->loadProject(project);
    // The loaded timeline is normalised again; the copy keeps this one's exactly.
    copy->storeTimeline(timeline_, resolver_);
    copy->canvas_ = canvas_;
    copy->hiddenOverlayTracks_ = hiddenOverlayTracks_;
    copy->saveRevision_ = saveRevision_;
    return copy;
}

}  // namespace orvelle
