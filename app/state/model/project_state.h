#pragma once

#include <QFuture>
#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/record_text_cache.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "project/model/project.h"
#include "project/model/source_canvas.h"
#include "state/model/project_edit_snapshot.h"
#include "state/model/project_workspace_hooks.h"
#include "telemetry/model/telemetry_dataset.h"
#include "text/model/text_overlay_data.h"
#include "timeline/model/timeline_resolver.h"

namespace orvelle {

class DesktopAnalytics;

// How the edit entry treats one timeline change.
struct TimelineEditOptions {
    // Notify the model's listeners.
    bool notify = true;
    // Request a save (raise the save revision).
    bool persistentEdit = true;
    // Record an undo checkpoint of the state before the change.
    bool recordHistory = true;
};

// How an edit transaction closes.
struct EditTransactionEnd {
    // Record the opening snapshot even when the state looks unchanged.
    bool assumeChanged = false;
    bool notify = true;
    bool persistentEdit = true;
};

// The open project and the single way to change it: identity and name, media, audio and GPS
// assets with the GPS telemetry stored in the project, canvas, timeline and its resolver, the
// playhead, selections, hidden overlay rows, zoom, and the undo and redo stacks.
//
// Every timeline change goes through applyTimeline (or applyTimelineKeepingVideoLayout for
// overlay-only changes), which normalises the timeline, drops stale selections, rebuilds the
// resolver, requests a save and notifies. The model writes no files: it raises saveRevision,
// and whoever saves (the workspace, through the project library's save queue) listens to
// saveRevisionChanged and zoomRevisionChanged and turns the state into a document with
// buildProject.
//
// UI thread only. Listeners are called synchronously during a change and must not call back
// into the model while being notified.
class ProjectState : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kUndoLimit = 100;
    static constexpr double kDefaultTimelinePxPerMs = 0.04;
    static constexpr double kMinTimelinePxPerMs = 1e-9;
    static constexpr double kMaxTimelinePxPerMs = 2.0;
    static constexpr const char* kUntitledName = "Untitled Project";

    // `analytics` may be null (tests); it is the sink for the usage events of project edits.
    explicit ProjectState(DesktopAnalytics* analytics, QObject* parent = nullptr);
    ~ProjectState() override;

    DesktopAnalytics* analytics() const { return analytics_; }
    // Set once by the workspace when it attaches; the hooks then stay set.
    void setWorkspaceHooks(ProjectWorkspaceHooks hooks) { hooks_ = std::move(hooks); }
    const ProjectWorkspaceHooks& workspaceHooks() const { return hooks_; }

    // ---- The project
    const std::string& projectId() const { return projectId_; }
    const std::string& name() const { return name_; }
    const MediaAssetList& assets() const { return assets_; }
    const GpsAssetList& gpsAssets() const { return gpsAssets_; }
    const AudioAssetList& audioAssets() const { return audioAssets_; }
    const TelemetryJsonMap& gpsTelemetryByAssetId() const { return gpsTelemetryByAssetId_; }
    // Raised by 1 whenever the GPS telemetry map is replaced or extended.
    int64_t gpsTelemetryRevision() const { return gpsTelemetryRevision_; }
    const Timeline::Ptr& timeline() const { return timeline_; }
    const TimelineResolver& resolver() const { return resolver_; }
    // None until the first import or an opened project sets it.
    const ProjectCanvas::Ptr& canvas() const { return canvas_; }
    const std::set<int64_t>& hiddenOverlayTracks() const { return hiddenOverlayTracks_; }
    // The text most recently written to a clip by updateOverlayText, or null: the template of new
    // text overlays. It outlives opening another project or starting a new one, so the next text
    // overlay keeps the look the user chose last.
    const TextOverlayData::Ptr& lastTextOverlayData() const { return lastTextOverlayData_; }

    // ---- Edit entry
    // Replaces the timeline with its normalised form, drops selections of objects that are gone,
    // rebuilds the resolver, requests a save (not while a transaction is open) and notifies.
    // When asked to record history, the state before becomes one undo step, provided the edit
    // changed anything.
    void applyTimeline(const Timeline::Ptr& timeline, TimelineEditOptions options = {});
    // The same for edits that change only overlay clips: the video clips and transitions must
    // equal the current ones; only the overlay rows are normalised and the resolver keeps its
    // video segments.
    void applyTimelineKeepingVideoLayout(const Timeline::Ptr& timeline, TimelineEditOptions options = {});
    // The timeline without AI preview clips (the timeline itself when there are none).
    Timeline::Ptr persistableTimeline() const;

    // ---- Overlay clip edits
    // Gives the overlay clip `clipId` the text `text` and remembers it as the last text overlay
    // data, unless no clip has that id or its text already equals `text` (by value): then nothing
    // happens. An AI preview clip changes without an undo step or a save request. A null `text`
    // is ignored.
    void updateOverlayText(const std::string& clipId, const TextOverlayData::Ptr& text);

    // ---- History
    // Pushes a capture of the current state, unless a restore runs or a transaction is open.
    void recordUndoCheckpoint();
    ProjectEditSnapshot::Ptr captureEditSnapshot();
    // Skips a snapshot with the same content as the newest undo entry; keeps at most 100
    // entries; empties the redo stack.
    void pushUndoSnapshot(const ProjectEditSnapshot::Ptr& snapshot);
    // A gesture with many intermediate timelines becomes one undo step and one save request.
    // A second begin keeps the first snapshot.
    void beginEditTransaction();
    void endEditTransaction(EditTransactionEnd options = {});
    void discardEditTransaction();
    bool isEditTransactionOpen() const { return transactionSnapshot_ != nullptr; }
    void undo();
    void redo();
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    // Newest last.
    const std::deque<ProjectEditSnapshot::Ptr>& undoStack() const { return undoStack_; }
    const std::deque<ProjectEditSnapshot::Ptr>& redoStack() const { return redoStack_; }
    // Empties both stacks and drops an open transaction.
    void clearEditHistory();
    bool isRestoring() const { return restoring_; }
    // The video clips in resolver order as "clipId|assetId|in|out|start;...": what the
    // preview's playlist depends on. Track indexes and clip settings are not part of it.
    std::string videoPlaylistSignature() const;

    // ---- Saving
    void bumpSaveRevision();
    int64_t saveRevision() const { return saveRevision_; }
    // The document to save; `aviation` is the overlay settings the studio currently edits.
    Project::Ptr buildProject(const AviationOverlaySettings::Ptr& aviation) const;
    // Replaces the whole state with an opened project and notifies.
    void loadProject(const Project& project);
    // A fresh untitled project, empty history, zoom and playhead reset; notifies.
    void resetToNewProject();

    // ---- Transport
    double playheadMs() const { return playheadMs_; }
    std::optional<double> previewPlayheadMs() const { return previewPlayheadMs_; }
    // Follows playheadMs for fast listeners (livePlayheadMsChanged); the model itself is not
    // notified for a playhead move.
    double livePlayheadMs() const { return livePlayheadMs_; }
    bool playing() const { return playing_; }
    bool scrubbing() const { return scrubbing_; }
    // Negative becomes 0; clears a preview playhead (with a notification); moves under 0.5 ms
    // are ignored.
    void setPlayheadMs(double timeMs);
    void setPreviewPlayheadMs(std::optional<double> timeMs);
    void setPlaying(bool playing);
    // Set while the user drags the timeline playhead; no notification.
    void beginScrubbing() { scrubbing_ = true; }
    void endScrubbing() { scrubbing_ = false; }
    bool viewportDragActive() const { return viewportDragActive_; }
    void setViewportDragActive(bool active);

    // ---- Name and zoom
    void rename(const std::string& name);
    double timelinePxPerMs() const { return timelinePxPerMs_; }
    // True when the zoom came from the project file or from the user; while false the timeline
    // panel fits the zoom to the content itself.
    bool timelineZoomExplicit() const { return timelineZoomExplicit_; }
    int64_t zoomRevision() const { return zoomRevision_; }
    // Clamped to [1e-9, 2]; a change under 1e-6 is ignored.
    void setTimelinePxPerMs(double pxPerMs);

    // ---- Selections
    const std::optional<std::string>& selectedClipId() const { return selectedClipId_; }
    const std::optional<std::string>& selectedTransitionId() const { return selectedTransitionId_; }
    const std::optional<std::string>& selectedOverlayClipId() const { return selectedOverlayClipId_; }
    const std::optional<std::string>& selectedGpsClipId() const { return selectedGpsClipId_; }
    const std::optional<std::string>& selectedAudioClipId() const { return selectedAudioClipId_; }
    const std::optional<std::string>& selectedAudioTrackId() const { return selectedAudioTrackId_; }
    const std::optional<std::string>& selectedKeyframeClipId() const { return selectedKeyframeClipId_; }
    std::optional<double> selectedKeyframeSourceMs() const { return selectedKeyframeSourceMs_; }

    // ---- Transient previews
    // The live overlay list of an overlay drag; while set, the preview shows it instead of the
    // timeline's overlay clips.
    const std::optional<OverlayClipList>& overlayDragPreviewClips() const { return overlayDragPreviewClips_; }
    int64_t overlayDragPreviewRevision() const { return overlayDragPreviewRevision_; }
    // The dragged clip shown with the given bounds; the list clears itself once the bounds are
    // back within 0.5 ms of the timeline's.
    void previewOverlayTiming(const std::string& clipId, double endMs, double startMs);
    const std::set<std::string>& aiPreviewClipIds() const { return aiPreviewClipIds_; }
    const std::optional<std::string>& aiPreviewKey() const { return aiPreviewKey_; }
    const std::optional<std::string>& transitionPreviewId() const { return transitionPreviewId_; }
    std::optional<double> transitionPreviewDurationMs() const { return transitionPreviewDurationMs_; }
    // The transition editor's duration drag; notifies when either value differs.
    void setTransitionDurationPreview(std::optional<std::string> transitionId, std::optional<double> durationMs);

    // ---- Lookups
    VideoClip::Ptr videoClipById(const std::string& clipId) const;
    MediaAsset::Ptr assetById(const std::string& assetId) const;
    // The resolver's sample; at the very end of a clip (within 0.5 ms), that clip's last frame.
    ActiveSample activeSampleAt(double timeMs) const;
    // At the preview playhead when one is set, else at the playhead.
    ActiveSample activeSampleAtEffectivePlayhead() const;
    // Both assets exist and their file names carry the same camera recording number.
    bool clipsShareSource(const VideoClip& a, const VideoClip& b) const;
    // The parsed GPS dataset of a GPS asset, cached until the GPS telemetry changes; none when
    // there is no telemetry or it cannot be parsed.
    std::shared_ptr<const TelemetryDataset> telemetryDatasetFor(const std::string& assetId);

    // ---- Canvas
    PixelSize displayedSourceSize(const MediaAsset& asset, int64_t userRotation) const;
    PixelSize sphericalReferenceSize(const MediaAsset& asset, const ProjectCanvas& canvas) const;
    ProjectCanvas::Ptr canvasForAsset(const MediaAsset& asset, const VideoClip* clip) const;
    // From the current timeline and assets.
    ProjectCanvas::Ptr sourceCanvas() const;
    // The canvas, or the source canvas when the project has none.
    ProjectCanvas::Ptr effectiveCanvas() const;

    // ---- Requests to the workspace (complete at once without a hook)
    QFuture<void> requestSeek(double timeMs);
    QFuture<void> requestPausePlayback();
    QFuture<void> requestTogglePlayback();
    QFuture<void> requestMediaReload();
    QFuture<void> requestAudioPreviewSync();
    QFuture<void> reloadPlaybackForEditedClips();

signals:
    // Any change the listeners should re-read the model for.
    void changed();
    void livePlayheadMsChanged(double timeMs);
    void viewportDragActiveChanged(bool active);
    void saveRevisionChanged(qint64 revision);
    void zoomRevisionChanged(qint64 revision);
    void overlayDragPreviewRevisionChanged(qint64 revision);

private:
    void notify() { emit changed(); }
    void applyEdit(TimelineEditOptions options, const std::function<void()>& change);
    void storeTimeline(const Timeline::Ptr& timeline, TimelineResolver resolver);
    void dropStaleSelections(const Timeline& timeline);
    void stepThroughHistory(std::deque<ProjectEditSnapshot::Ptr>& from, std::deque<ProjectEditSnapshot::Ptr>& to);
    void restoreEditSnapshot(const ProjectEditSnapshot& snapshot);
    // Playhead 0 without preview playhead, the five snapshot selections and the hidden rows
    // cleared.
    void resetPlayheadAndSelections();
    void syncPlaybackAfterRestore(const std::string& playlistBefore);
    void replaceGpsTelemetry(TelemetryJsonMap telemetry);
    void setLivePlayheadMs(double timeMs);
    std::optional<std::string> projectThumbnailPath() const;

    DesktopAnalytics* analytics_;
    ProjectWorkspaceHooks hooks_;
    // Texts of the records that snapshot signatures are built from.
    RecordTextCache recordTexts_;

    std::string projectId_;
    std::string name_ = kUntitledName;
    MediaAssetList assets_ = emptySharedList<MediaAsset::Ptr>();
    GpsAssetList gpsAssets_ = emptySharedList<GpsAsset::Ptr>();
    TelemetryJsonMap gpsTelemetryByAssetId_;
    int64_t gpsTelemetryRevision_ = 0;
    std::map<std::string, std::shared_ptr<const TelemetryDataset>> gpsDatasetCache_;
    Timeline::Ptr timeline_ = Timeline::empty();
    ProjectCanvas::Ptr canvas_;
    double playheadMs_ = 0.0;
    std::optional<double> previewPlayheadMs_;
    std::optional<OverlayClipList> overlayDragPreviewClips_;
    std::set<std::string> aiPreviewClipIds_;
    std::optional<std::string> aiPreviewKey_;
    bool scrubbing_ = false;
    bool playing_ = false;
    std::optional<std::string> selectedClipId_;
    std::optional<std::string> selectedTransitionId_;
    std::optional<std::string> selectedOverlayClipId_;
    std::optional<std::string> selectedGpsClipId_;
    std::optional<std::string> selectedAudioClipId_;
    std::optional<std::string> selectedKeyframeClipId_;
    std::optional<double> selectedKeyframeSourceMs_;
    std::optional<std::string> selectedAudioTrackId_;
    AudioAssetList audioAssets_ = emptySharedList<AudioAsset::Ptr>();
    std::set<int64_t> hiddenOverlayTracks_;
    TextOverlayData::Ptr lastTextOverlayData_;
    std::deque<ProjectEditSnapshot::Ptr> undoStack_;
    std::deque<ProjectEditSnapshot::Ptr> redoStack_;
    ProjectEditSnapshot::Ptr transactionSnapshot_;
    bool restoring_ = false;
    double timelinePxPerMs_ = kDefaultTimelinePxPerMs;
    bool timelineZoomExplicit_ = false;
    double livePlayheadMs_ = 0.0;
    bool viewportDragActive_ = false;
    int64_t saveRevision_ = 0;
    int64_t zoomRevision_ = 0;
    int64_t overlayDragPreviewRevision_ = 0;
    TimelineResolver resolver_{Timeline::empty()};
    std::optional<std::string> transitionPreviewId_;
    std::optional<double> transitionPreviewDurationMs_;
};

// The timeline without the overlay clips of the given ids, with the overlay row count one above
// the highest remaining row (at least 1); the timeline itself when `clipIds` is empty.
Timeline::Ptr timelineWithoutOverlayClips(const Timeline::Ptr& timeline, const std::set<std::string>& clipIds);

}  // namespace orvelle
