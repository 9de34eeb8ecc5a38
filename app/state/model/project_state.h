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
#include <utility>
#include <vector>

#include "audio/model/recording_project.h"
#include "core/record_text_cache.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "project/model/probed_video_facts.h"
#include "project/model/project.h"
#include "project/model/source_canvas.h"
#include "state/model/project_edit_snapshot.h"
#include "state/model/project_workspace_hooks.h"
#include "state/model/telemetry_source.h"
#include "telemetry/model/telemetry_dataset.h"
#include "timeline/model/gps_staging_cuts.h"
#include "timeline/model/audio_track_placement.h"
#include "timeline/model/ripple_cascade.h"
#include "text/model/text_overlay_data.h"
#include "timeline/model/timeline_resolver.h"
#include "util/model/work_cancellation.h"

namespace orvelle {

class AudioProbe;
class DesktopAnalytics;

// What a caller of addOverlayClip passes besides the overlay, text, row and start.
inline constexpr OverlayOffset kDefaultOverlayOffset{0.08, 0.08};
inline constexpr OverlaySize kDefaultOverlaySize{0.24, 0.24};
struct OverlayClipAddition {
    // Top-left corner and size as fractions of the picture; the defaults mean "none given".
    std::optional<OverlayOffset> offset;
    std::optional<OverlaySize> size;
    std::optional<double> timelineEndMs;
    // Place the clip on the lowest row free over its span instead of the given row.
    bool preferFreeTrack = false;
    bool notify = true;
    bool persistentEdit = true;
    bool recordHistory = true;
    bool trackAnalytics = true;
};

// The parts of a transition that updateTransition changes; absent parts are kept.
struct TransitionUpdate {
    std::optional<TimelineTransitionKind> kind;
    std::optional<TimelineTransitionDirection> direction;
    std::optional<TimelineTransitionCurve> curve;
    std::optional<double> durationMs;
};

struct AudioPlacementOptions {
    // A clip that does not count as an obstacle (the clip being placed again).
    std::optional<std::string> excludeClipId;
    bool forceNewTrack = false;
};

// Where a dragged audio clip goes: a track of its own opened for it, or an existing track.
enum class AudioMoveTarget { existingTrack, newTrack };

struct AudioImportOptions {
    std::optional<std::string> aiMediaId;
    std::optional<std::string> aiModel;
    std::optional<std::string> aiPrompt;
    bool forceNewTrack = false;
    AudioAssetKind kind = AudioAssetKind::importedFile;
    // The playhead when none.
    std::optional<double> timelineStartMs;
    // The selected audio track when none.
    std::optional<std::string> trackId;
};

// How the edit entry treats one timeline change.
struct TimelineEditOptions {
    // Notify the model's listeners.
    bool notify = true;
    // Request a save (raise the save revision).
    bool persistentEdit = true;
    // Record an undo checkpoint of the state before the change.
    bool recordHistory = true;
};

// Whether a start trim pushes the clips after the trimmed one.
enum class FollowingClips { stay, push };

// What the end of a trim drag does; while playback runs the panel passes all false and completes
// the rest once playback stops.
struct TrimCommitOptions {
    bool notify = true;
    bool persistentEdit = true;
    bool reloadPlayback = true;
};

// Whether a keyframe edit without a keyframe near its time adds one.
enum class MissingKeyframe { create, leave };

// Whether selecting a keyframe also moves the playhead to it.
enum class KeyframeSeek { seek, stay };

// Which way the reframe controls step through a clip's keyframes.
enum class KeyframeJump { previous, next };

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
struct GpsTelemetryMatch;

// The options of ProjectState::importGpsFile.
struct GpsFileImport {
    bool createStagingClip = true;
    // Whether the caller still wants the result; asked once the file's facts are read and again
    // after the parse. False, at either, drops the import without a change.
    std::function<bool()> isCurrent;
    // Where the staging clip starts; callers that create one give it.
    std::optional<double> timelineStartMs;
};

class ProjectState : public QObject, public RecordingProject {
    Q_OBJECT

public:
    // ---- GPS assets and matching (project_state_gps.cpp)
    // The values of a new GPS asset, the optional clip on the GPS lane that shows it, and the
    // track's telemetry, which is stored in the same step so no listener sees the asset without it.
    struct GpsAssetAddition {
        bool createStagingClip = false;
        std::optional<std::string> creator;
        std::optional<std::string> displayName;
        std::optional<int64_t> endEpochMs;
        std::string filePath;
        // The track's length: the staging clip runs from source 0 to here.
        double durationMs = 0.0;
        std::optional<double> maxLat;
        std::optional<double> maxLon;
        std::optional<double> minLat;
        std::optional<double> minLon;
        int64_t sampleCount = 0;
        std::optional<int64_t> startEpochMs;
        std::optional<std::string> telemetrySidecarKey;
        int64_t fileMtimeMs = 0;
        int64_t fileSizeBytes = 0;
        // Where the staging clip starts; callers that create one give it (0 otherwise).
        std::optional<double> timelineStartMs;
        // The track's dataset document and the dataset parsed from it. Without the document the
        // dataset itself is the telemetry the project holds (its document is built only by the
        // save worker); with neither, nothing is stored.
        std::shared_ptr<const Json> telemetry;
        std::shared_ptr<const TelemetryDataset> dataset;
    };
    // The first GPS asset in list order with that id, or none.
    GpsAsset::Ptr gpsAssetById(const std::string& assetId) const;
    // The matches of one GPS asset with every timeline video clip, in timeline order.
    std::vector<GpsTelemetryMatch> gpsMatchesForGpsAsset(const std::string& gpsAssetId) const;
    // The matches of one video asset's clips with every GPS asset: grouped by GPS asset in list
    // order, clips in timeline order within each.
    std::vector<GpsTelemetryMatch> gpsMatchesForVideoAsset(const std::string& videoAssetId) const;
    // Appends a new GPS asset (fresh id) as one undo step, with its staging clip when asked; with
    // a staging clip the usage event "gps_asset_added" is sent. Saves and notifies.
    GpsAsset::Ptr addGpsAsset(const GpsAssetAddition& addition);
    // Makes the video's recorded GPS a GPS asset, or refreshes the one made from it before in
    // place (same id and position, no undo step), and stores the dataset under it: the project
    // holds the parsed dataset, whose document only the save worker builds as it writes the GPS
    // sidecar, so this step reads the GPS samples once and neither parses nor writes JSON.
    // None, and nothing changed, when the dataset has no dated GPS with a time span.
    GpsAsset::Ptr importEmbeddedVideoGps(const std::shared_ptr<const TelemetryDataset>& dataset,
                                         const MediaAsset& videoAsset);

    // ---- GPS staging clips and telemetry bindings (project_state_gps_staging.cpp)
    // GPX files above this size are refused.
    static constexpr int64_t kMaxGpxFileBytes = int64_t{256} << 20;
    // Imports a ".gpx" file (any letter case) as a GPS asset: the file is read and parsed on a
    // worker and the asset added on the UI thread (addGpsAsset: one undo step with the optional
    // staging clip). The result is the asset; the one already imported from this file version
    // (same fingerprint), with nothing changed; or null for another ending, a missing file, a
    // track of fewer than 2 points, or a superseded import (`isCurrent` false, or another project
    // opened meanwhile). A file that is not a regular file, is larger than kMaxGpxFileBytes or
    // cannot be read fails the future with a FileSystemError.
    QFuture<GpsAsset::Ptr> importGpsFile(const std::string& path, GpsFileImport options = {});
    // Binds each match to its video clip (unless the clip already holds a binding of that GPS asset
    // within 1 ms at both ends of the video span) and cuts the matched spans out of the staging
    // clips: one timeline edit when anything was bound. Gives the number of bindings made.
    std::size_t attachGpsMatches(const std::vector<GpsTelemetryMatch>& matches);
    // The timeline's staging clips with the spans cut out (gpsStagingClipsWithout).
    GpsStagingClipList gpsStagingClipsWithout(const std::vector<ConsumedGpsSpan>& spans) const;
    // Binds the video asset's clips to the given GPS assets and removes every staging clip of a
    // GPS asset that got a binding; a video without a recording start first takes the earliest
    // start of those GPS assets. Gives the number of bindings made.
    std::size_t attachGpsToVideoAsset(const std::string& videoAssetId, const std::vector<std::string>& gpsAssetIds);
    // Turns the clip's bindings of existing GPS assets back into staging clips and drops all its
    // bindings; gives the number of staging clips made (0: nothing changed).
    std::size_t detachGpsBindingsToStagingClips(const std::string& videoClipId);
    // Staging clip edits: unknown ids, values that are not finite and changes under 0.5 ms do
    // nothing; trims and splits keep at least 50 ms on each side.
    void deleteGpsStagingClip(const std::string& clipId);
    void trimGpsStagingClipEnd(const std::string& clipId, double sourceOutMs);
    void trimGpsStagingClipStart(const std::string& clipId, double sourceInMs);
    void moveGpsStagingClip(const std::string& clipId, double timelineStartMs);
    // True when the clip was cut in two.
    bool splitGpsStagingClip(const std::string& clipId, double timelineMs);
    // The length of the clip's whole track: the asset's time span, else its dataset's video
    // duration, else the clip's own end.
    double gpsSourceDurationMs(const GpsStagingClip& clip);

private:
    // A new telemetry map with the asset's entry set, the revision raised and the parsed dataset
    // kept (the other assets' parsed datasets stay valid: their documents are the same objects).
    void storeGpsTelemetry(const std::string& assetId, std::shared_ptr<const AssetTelemetry> telemetry,
                           std::shared_ptr<const TelemetryDataset> dataset);
    // The GPS asset imported from the file version with this fingerprint, or null.
    GpsAsset::Ptr gpsAssetBySidecarKey(const std::string& key) const;
    // Replaces staging clip `index` of the timeline with `clip` as one edit.
    void applyStagingClipAt(std::size_t index, const GpsStagingClip::Ptr& clip);

public:
    static constexpr std::size_t kUndoLimit = 100;
    static constexpr double kDefaultTimelinePxPerMs = 0.04;
    static constexpr double kMinTimelinePxPerMs = 1e-9;
    static constexpr double kMaxTimelinePxPerMs = 2.0;
    static constexpr const char* kUntitledName = "Untitled Project";

    // `analytics` may be null (tests); it is the sink for the usage events of project edits.
    explicit ProjectState(DesktopAnalytics* analytics, QObject* parent = nullptr);
    // With the telemetry model, which a new project resets; `telemetry` must outlive the state.
    ProjectState(DesktopAnalytics* analytics, TelemetryState* telemetry, QObject* parent = nullptr);
    ~ProjectState() override;

    DesktopAnalytics* analytics() const { return analytics_; }
    // Set by the workspace whenever it attaches, with its token; the hooks then stay set until
    // that workspace clears them.
    void setWorkspaceHooks(ProjectWorkspaceHooks hooks, const void* owner = nullptr) {
        hooks_ = std::move(hooks);
        hooksOwner_ = owner;
    }
    // Empties every hook only while `owner` set them last, so a newer workspace's hooks survive
    // the disposal of an older one.
    void clearWorkspaceHooks(const void* owner) {
        if (hooksOwner_ == owner) {
            hooks_ = {};
            hooksOwner_ = nullptr;
        }
    }
    const void* workspaceHooksOwner() const { return hooksOwner_; }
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
    // Resolved when first asked for after an edit: a gesture that stores several timelines in one
    // turn (a trim's release stores its last drag step, then the commit) resolves the last only.
    const TimelineResolver& resolver() const;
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
    // A card's live move or resize on the picture: the clip's offset, and its size when given, in
    // place. No undo step, no save request, no notification; a value that is not finite or an
    // unknown clip changes nothing.
    void updateOverlayClipGeometry(const std::string& clipId, OverlayOffset offset,
                                   std::optional<OverlaySize> size = std::nullopt);

    // ---- Overlay clip edits (project_state_overlay_clips.cpp)
    // Overlay-only edits through applyTimelineKeepingVideoLayout. Clips in the AI preview set are
    // transient: their edits record no history and request no save. A time that is no finite
    // number changes nothing (an addition then gives null).
    //
    // A new clip with the overlay's defaults (a stopwatch runs to the video end, a text gets the
    // last text look with "Your text"), at the free start nearest `startMs` on its row. Within a
    // video it never lies over no picture: asked for at or after the video's end it ends with the
    // video, and where the row's nearest free start lies after the video it takes the first row
    // free at `startMs`. It is not selected.
    OverlayClip::Ptr addOverlayClip(const std::string& overlayId, const TextOverlayData::Ptr& text, int64_t trackIndex,
                                    double startMs, const OverlayClipAddition& options = {});
    // The lowest row with no clip over [startMs, endMs); one above the highest used row when all are busy.
    int64_t firstFreeOverlayTrack(double startMs, double endMs) const;
    // The start nearest the wanted one at which the span overlaps no other clip of the row
    // (`clips`, else the timeline's overlay clips).
    double freeOverlayStartMs(const std::string& excludeClipId, int64_t trackIndex, double durationMs,
                              double wantedStartMs, const std::optional<OverlayClipList>& clips = std::nullopt) const;
    // Square in pixels: 0.18 of the width on a landscape canvas, 0.34 on a portrait one.
    OverlaySize defaultOverlayFraction() const;
    bool isAiPreviewOverlayClip(const std::string& clipId) const;
    bool isOverlayTrackVisible(int64_t trackIndex) const;
    // Completes an edit applied silently while playback ran: save request and notification.
    void flushDeferredEdit();
    // An edit was just applied silently while playback runs. It is completed (flushDeferredEdit
    // and a playlist reload) by completeDeferredEdit: when playback stops, or when whoever held
    // it back goes first, so that it is never left unsaved.
    void holdDeferredEdit() { deferredEditPending_ = true; }
    bool deferredEditPending() const { return deferredEditPending_; }
    void completeDeferredEdit();
    // Every clip of that overlay kind; one undo step.
    void removeOverlay(const std::string& overlayId);
    void removeOverlayClip(const std::string& clipId);
    // Gives one clip another telemetry data range: one undo step and a save, and nothing at all
    // when no clip has that id or its range is already `range`. No usage event.
    void setOverlayClipDataRange(const std::string& clipId, OverlayDataRange range);
    // Hides a shown overlay row or shows a hidden one: one undo step, a save request and a
    // notification. Hidden rows stay on the timeline and are left out of the preview and export.
    void toggleOverlayTrackHidden(int64_t trackIndex);
    // `settingName` names the change for the usage event; a design change resizes the clip.
    void updateStopwatchOverlay(const std::string& clipId, const StopwatchOverlayData::Ptr& stopwatch,
                                const std::string& settingName);
    // The end of a trim drag: kept between its row neighbours and at its minimum length, or
    // refused when that cannot be.
    void commitOverlayClipTrim(const std::string& clipId, std::optional<double> startMs, std::optional<double> endMs,
                               TimelineEditOptions options = {});
    // The end of a move drag: the free start nearest the wanted one on the wanted row.
    void moveOverlayClip(const std::string& clipId, std::optional<double> startMs, std::optional<int64_t> trackIndex,
                         TimelineEditOptions options = {});
    void discardAiTextPreviews(bool notifyListeners = true);
    // Replaces any earlier preview with a text clip long enough for its entry, exit and 2 s.
    OverlayClip::Ptr addAiTextPreviewOverlay(const TextOverlayData::Ptr& text, const std::string& previewKey,
                                             double startMs);
    void updateAiTextPreview(const TextOverlayData::Ptr& text);
    // Makes the previews of that key ordinary clips in one undo step.
    void commitAiTextPreview(const std::string& previewKey, const TextOverlayData::Ptr& savedText);

    // ---- Transitions and clip fades (project_state_transitions.cpp)
    // The new transition's id; none (and nothing changed) for a fade kind, clips that are missing,
    // on different rows, not touching, or with less than 100 ms of room at the cut.
    std::optional<std::string> addTransition(const std::string& incomingClipId, const std::string& outgoingClipId,
                                             TimelineTransitionKind kind = TimelineTransitionKind::crossDissolve);
    // False for an unknown id and for turning a cut transition into a fade or the reverse.
    bool updateTransition(const std::string& transitionId, const TransitionUpdate& update);
    void removeTransition(const std::string& transitionId);
    // Replaces an earlier fade of the same kind on the clip.
    std::optional<std::string> addClipFade(ClipFadeEdge edge, const std::string& clipId);

    // ---- Audio tracks and clips (project_state_audio.cpp, project_state_audio_import.cpp)
    // A track loses its last clip through any of these but a move: it disappears.
    AudioTrack::Ptr audioTrackById(const std::string& trackId) const;
    AudioClip::Ptr audioClipById(const std::string& clipId) const;
    AudioAsset::Ptr audioAssetById(const std::string& assetId) const;
    // Changes nothing.
    AudioTrackPlacementResult placeAudioClip(const std::optional<std::string>& preferredTrackId, double durationMs,
                                             double startMs, const AudioPlacementOptions& options = {}) const;
    // The clips as passed, on the tracks that carry any of them; the selected track kept valid.
    void setAudioTimeline(const std::vector<AudioClip::Ptr>& clips, const AudioTrackList& tracks,
                          TimelineEditOptions options = {});
    // The first track; "Audio 1" stored directly (no edit, no notification) and selected when there is none.
    AudioTrack::Ptr ensureAudioTrack();
    void renameAudioTrack(const std::string& trackId, const std::string& name);
    void setAudioTrackMuted(const std::string& trackId, bool muted);
    // Clamped to 0..4; a change under 0.001 or NaN is none.
    void setAudioTrackVolume(const std::string& trackId, double volume);
    void renameAudioClip(const std::string& clipId, const std::string& name);
    void setAudioClipMuted(const std::string& clipId, bool muted);
    void setAudioClipVolume(const std::string& clipId, double volume);
    // Rounded to whole ms and clamped to the clip's rounded length; NaN changes nothing.
    void setAudioClipFadeInMs(const std::string& clipId, double fadeInMs);
    void setAudioClipFadeOutMs(const std::string& clipId, double fadeOutMs);
    // Volume 1, unmuted, no fades.
    void resetAudioClipMix(const std::string& clipId);
    // Removes the clip, and its asset when no other clip uses it; one undo step.
    void deleteAudioClip(const std::string& clipId);

    // ---- Splits of audio and overlay clips (project_state_splits.cpp)
    // One undo step each, which brings back the selection the split replaced. False, and nothing
    // changed, for an unknown clip, a time that is not finite or outside the clip, or a cut
    // within 50 ms of an end (1000 ms for an overlay with text).
    //
    // The right part (fresh id, no fade-in) is appended and selected with its track; it stays
    // on the clip's track unless it would overlap there.
    bool splitAudioClip(const std::string& clipId, double timelineMs);
    // The right part (fresh id, stopwatch markers kept at their timeline times) is appended and
    // selected; an AI preview clip's right part joins the preview and records no history.
    bool splitOverlayClip(const std::string& clipId, double timelineMs);
    // Live steps of a trim drag (no save request); a clip whose bounds would cross stays as it is.
    void previewAudioClipTrimEnd(const std::string& clipId, double sourceEndMs);
    void previewAudioClipTrimStart(const std::string& clipId, double sourceStartMs, double timelineStartMs);
    // The end of a trim drag: a trimmed clip that now overlaps a neighbour moves to a new track;
    // an untrimmed one is put back as the drag found it.
    void commitAudioClipTrimEnd(const std::string& clipId, const AudioClip& clipBeforeDrag);
    void commitAudioClipTrimStart(const std::string& clipId, const AudioClip& clipBeforeDrag);
    // A live step of a move drag (no save request): the clip at the free start nearest the wanted
    // one on its own or the given track (freeAudioStartOnTrack from where the drag began), or on a
    // newly appended track; selects the target track. An unknown target track changes nothing. A
    // track the move leaves empty stays.
    void previewAudioClipMove(const std::string& clipId, AudioMoveTarget target,
                              const std::optional<std::string>& trackId, double anchorStartMs, double desiredStartMs);
    // The probe of imports and detaches; a default one over its own FfmpegResolver until set.
    void setAudioProbe(std::shared_ptr<const AudioProbe> probe) { audioProbe_ = std::move(probe); }
    // The new clip, or null (nothing changed) for an unsupported or missing file, a file without
    // sound, or when another project was opened meanwhile. Two undo steps: the asset, then the clip.
    QFuture<AudioClip::Ptr> importAudioFile(const std::string& path, const AudioImportOptions& options = {});
    // Whether the asset's file has sound: the stored answer, else a probe whose answer is stored.
    QFuture<bool> probeVideoAssetAudio(const std::string& assetId);
    // Makes the clip's own sound an audio clip and unlinks it; false, and nothing changed, when the
    // clip, its link or its asset is gone (also after a wait) or the file has no sound.
    QFuture<bool> detachAudioFromVideoClip(const std::string& videoClipId);

    // ---- Voice-over takes (project_state_recording.cpp)
    // A finished take as a new "recording" audio asset and a clip "Recording <n>" at the take's
    // start (source from the pre-roll, as long as the file after it), on the selected audio track
    // or the first one (placed by the audio placement rule); the clip and its track become the
    // selection. Null, and nothing changed, when the file is missing, the probe finds no
    // duration or nothing is left after the pre-roll, or another project was opened meanwhile.
    QFuture<AudioClip::Ptr> commitRecording(const RecordingCommit& commit) override;
    std::string recordingProjectId() const override { return projectId_; }
    double recordingPlayheadMs() const override { return playheadMs_; }
    void returnToRecordingStart(double startMs) override;
    QObject* recordingContext() override { return this; }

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
    // The steps of one gesture's commit (the edit, then the end of its transaction) each tell the
    // listeners; inside a batch they are told once, when the outermost batch ends, and only when
    // some step changed the model. Listeners rebuild from the whole model, so once is enough.
    void beginChangeBatch() { ++changeBatchDepth_; }
    void endChangeBatch();
    // A batch for the life of the object.
    class ChangeBatch {
    public:
        explicit ChangeBatch(ProjectState& project) : project_(project) { project_.beginChangeBatch(); }
        ~ChangeBatch() { project_.endChangeBatch(); }
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

    private:
        ProjectState& project_;
    };
    void undo();
    void redo();
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    // Newest last.
    const std::deque<ProjectEditSnapshot::Ptr>& undoStack() const { return undoStack_; }
    const std::deque<ProjectEditSnapshot::Ptr>& redoStack() const { return redoStack_; }
    // Some undo or redo snapshot still has a video clip of the asset (it can come back).
    bool historyReferencesAsset(const std::string& assetId) const;
    // Empties both stacks and drops an open transaction.
    void clearEditHistory();
    bool isRestoring() const { return restoring_; }
    // The video clips in resolver order as "clipId|assetId|in|out|start;...": what the
    // preview's playlist depends on. Track indexes and clip settings are not part of it.
    std::string videoPlaylistSignature() const;

    // ---- Export media recovery (project_state_relink.cpp)
    // Takes the media and audio assets of `relinked` (the export's recovery project, edited in the
    // relink dialog) by id; an audio asset taken from a relinked video follows it to its new file.
    // False, with nothing changed, unless `relinked` is this project (same id) and the save
    // revision is still `saveRevision`; otherwise saves and notifies.
    bool applyRelinkedMedia(const Project& relinked, int64_t saveRevision);

    // ---- Saving
    void bumpSaveRevision();
    int64_t saveRevision() const { return saveRevision_; }
    // The document to save; `aviation` is the overlay settings the studio currently edits.
    Project::Ptr buildProject(const AviationOverlaySettings::Ptr& aviation) const;
    // Replaces the whole state with an opened project and notifies.
    void loadProject(const Project& project);
    // A fresh untitled project, empty history, zoom and playhead reset; notifies.
    void resetToNewProject();
    // Raised by each of the two above: the document in place is a new one, also when it is the
    // same project opened again, so nothing drawn for the one before (at its playhead) stands
    // for it.
    int64_t openingSerial() const { return openingSerial_; }
    // The open project as it is now (assets, canvas, timeline with its resolver, hidden overlay
    // rows, GPS telemetry, id and save revision) in a state of its own without history or
    // listeners, for work that must not see later edits: an export builds its frames from it.
    std::unique_ptr<ProjectState> frozenCopy() const;

    // ---- Transport
    double playheadMs() const { return playheadMs_; }
    std::optional<double> previewPlayheadMs() const { return previewPlayheadMs_; }
    // The preview playhead when one is set, else the playhead.
    double effectivePlayheadMs() const { return previewPlayheadMs_.value_or(playheadMs_); }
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
    // True while the 360 view is dragged on the picture (the reframe lane listens); notifies only
    // on a change.
    bool reframeGestureActive() const { return reframeGestureActive_; }
    void setReframeGestureActive(bool active);

    // ---- Canvas shape and rotation
    // Replaces the canvas (one undo step) and refits every video clip to it; a canvas of the same
    // aspect and preset changes nothing.
    void setCanvas(const ProjectCanvas::Ptr& canvas);
    // Every video clip with that id turns to `degrees` (taken into 0..359); one undoable edit
    // when any changed.
    void setClipUserRotation(const std::string& clipId, int64_t degrees);

    // ---- Name and zoom
    void rename(const std::string& name);
    double timelinePxPerMs() const { return timelinePxPerMs_; }
    // True when the zoom came from the project file or from the user; while false the timeline
    // panel fits the zoom to the content itself.
    bool timelineZoomExplicit() const { return timelineZoomExplicit_; }
    int64_t zoomRevision() const { return zoomRevision_; }
    // Clamped to [1e-9, 2]; a change under 1e-6 is ignored.
    void setTimelinePxPerMs(double pxPerMs);

    // ---- Selections (project_state_selections.cpp)
    // Each clears the other clip, transition and keyframe selections and keeps the selected audio
    // track; a selection that is already there changes nothing and notifies nobody.
    // Selecting the same clip again still clears a selected transition or keyframe.
    void selectVideoClip(const std::string& clipId);
    void selectOverlayClip(const std::optional<std::string>& clipId, bool notifyListeners = true);
    void selectGpsStagingClip(const std::string& clipId);
    // Also selects the clip's track when the clip exists.
    void selectAudioClip(const std::optional<std::string>& clipId);
    // Only the track; the clip selections stay.
    void selectAudioTrack(const std::string& trackId);
    void selectTransition(const std::string& transitionId);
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
    // back within 0.5 ms of the timeline's. An unknown clip or a bound that is not finite
    // changes nothing.
    void setOverlayLivePreview(const std::string& clipId, double startMs, double endMs);
    // Drops the live list, when there is one, and raises the preview revision.
    void clearOverlayLivePreview();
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

    // ---- Ripple and video clip edits
    // What the last ripple that removed or trimmed something did; the shared empty cascade at
    // first. rippleCascadeChanged follows every non-empty cascade, even one equal to the last.
    const RippleCascade::Ptr& rippleCascade() const { return rippleCascade_; }
    // The current timeline with these video clips and the overlay, audio and GPS staging clips
    // carried along from `beforeVideoClips` (the current video clips when none). Not applied:
    // the caller hands it to applyTimeline. Publishes a non-empty cascade.
    Timeline::Ptr applyRippleToTimeline(const VideoClipList& newVideoClips,
                                        std::optional<VideoClipList> beforeVideoClips = std::nullopt,
                                        std::optional<double> anchorExtendAtMs = std::nullopt);
    // What deleting the video clip would remove or trim, changing nothing; the empty cascade for
    // an unknown id.
    RippleCascade::Ptr previewDeleteCascade(const std::string& clipId) const;
    // The media assets that deleting the clip left unused and that were removed with it.
    std::vector<MediaAsset::Ptr> deleteVideoClip(const std::string& clipId);
    // Removes a clip the user asked to remove: through the workspace's removal hook when one is
    // registered (it pauses and rebuilds the playlist too), else deleteVideoClip.
    void removeVideoClip(const std::string& clipId);
    // The video clips that deleting the clip would leave: later main-track clips close up.
    VideoClipList videoClipsAfterDelete(const VideoClip& clip) const;
    // Live steps of a trim drag: the clip alone, no history, save or notification.
    void previewVideoClipTrimEnd(const std::string& clipId, double sourceOutMs);
    void previewVideoClipTrimStart(const std::string& clipId, FollowingClips following, double sourceInMs,
                                   double timelineStartMs);
    // The end of a trim drag; `clipBeforeDrag` is the clip as the drag found it. Records no
    // history: the drag's edit transaction is its undo step.
    void commitVideoClipTrimEnd(const std::string& clipId, const VideoClip& clipBeforeDrag,
                                TrimCommitOptions options = {});
    void commitVideoClipTrimStart(const std::string& clipId, const VideoClip& clipBeforeDrag,
                                  TrimCommitOptions options = {});
    // False for an unknown clip and for taking the last clip off the main track.
    bool moveVideoClip(const std::string& clipId, int64_t trackIndex, double timelineStartMs);
    // True when the clip was cut in two; refused within 50 ms of either end of the clip.
    bool splitVideoClip(const VideoClip& clip, double timelineMs);
    // The first other clip of the clip's track (start order) that starts within 0.5 ms of its
    // end, or that ends within 0.5 ms of its start; null when none does.
    VideoClip::Ptr nextAdjacentVideoClip(const VideoClip& clip) const;
    VideoClip::Ptr previousAdjacentVideoClip(const VideoClip& clip) const;
    VideoClipList videoClipsWithReplacement(const std::string& clipId, const VideoClip::Ptr& clip) const;
    // The start nearest `timeMs` at which the clip fits on the track without overlapping.
    double freeSlotStartMs(const VideoClip& clip, int64_t trackIndex, double timeMs) const;
    TimelineTransitionList transitionsAfterSplit(const VideoClip& clip, const std::string& newClipId,
                                                 double timelineMs) const;
    // Removes the assets no video clip uses; notifies when any went.
    std::vector<MediaAsset::Ptr> pruneUnusedMediaAssets();

    // ---- Media import, assets and canvas
    // Adds the file's asset and a clip of all of it: after all video, or for a placement on an
    // upper track (only once the timeline has video) at the free start nearest the placement.
    // The first import sets the canvas. One undo step.
    MediaAsset::Ptr importVideoAsset(const ProbedVideoFacts& facts,
                                     std::optional<VideoImportPlacement> placement = std::nullopt);
    // Bookkeeping updates of one asset: no undo step of their own, no change of clips.
    void replaceMediaAsset(const MediaAsset::Ptr& asset);
    // A new thumbnail is told as assetThumbnailChanged, not as a change of the whole project: only
    // what shows that asset's picture has anything to re-read.
    void setAssetThumbnailPath(const std::string& assetId, const std::string& path);
    // 360 facts found after import: the asset's clips get 360 settings, and a canvas that still
    // is the one the asset implied as a flat source becomes its 360 canvas, every clip re-fitted.
    void applySphericalAssetInfo(const std::string& assetId, const SphericalAssetInfo& info);
    void applyInsta360AssetInfo(const std::string& assetId, const Insta360AssetInfo::Ptr& info);
    double clipSourceAspectRatio(const VideoClip& clip) const;
    // The largest centred crop of the canvas shape.
    NormalizedRect defaultCropRect(const MediaAsset& asset, const ProjectCanvas& canvas,
                                   int64_t userRotation = 0) const;
    // The clip itself when the canvas leaves its crop and keyframes as they are.
    VideoClip::Ptr refitClipToCanvas(const VideoClip::Ptr& clip, const ProjectCanvas& canvas) const;
    FlatClipReframeSettings refitFlatReframe(const VideoClip& clip, const FlatClipReframeSettings& settings,
                                             const ProjectCanvas& canvas) const;
    // The end of the last video clip on any track; 0 without video.
    double videoEndMs() const;
    ClipFraming framingAtSourceTime(const VideoClip& clip, double sourceTimeMs) const;
    // The preview and export size of the clip (the first clip when none) or of the canvas.
    PixelSize outputSizeForClip(const VideoClip* clip = nullptr) const;

    // ---- Reframe and framing edits
    // Keyframes match a time within 40 ms; deletion takes every keyframe within 80 ms. Times are
    // source times. Every operation but the two settings writers does nothing for an unknown clip.
    // The clip and its asset exist; the asset is flat, or 360.
    bool isFlatVideoClip(const std::string& clipId) const;
    bool isSphericalVideoClip(const std::string& clipId) const;
    // Replace the clip's settings and apply the timeline, whether or not a clip matched.
    void setInsta360ClipSettings(const std::string& clipId, const Insta360ClipSettings::Ptr& settings);
    void setFlatClipReframeSettings(const std::string& clipId, const FlatClipReframeSettings& settings);
    // Give a clip without settings the default ones (an edit of its own).
    void ensureInsta360ClipSettings(const std::string& clipId);
    void ensureFlatClipReframeSettings(const std::string& clipId);
    // Applies only a framing that differs.
    void setClipFraming(const std::string& clipId, const ClipFraming& framing, TimelineEditOptions options = {});
    // Fitted to the canvas shape; a clip with flat keyframes edits the keyframe in effect instead.
    void setClipCropRect(const std::string& clipId, const NormalizedRect& rect, TimelineEditOptions options = {});
    void setClipFrameMode(const std::string& clipId, ClipFrameMode mode);
    void resetClipFraming(const std::string& clipId);
    NormalizedRect defaultClipCropRect(const VideoClip& clip, const ProjectCanvas& canvas) const;
    // The keyframe an edit without an explicit time acts on: the selected one while the playhead
    // stays within 80 ms of it, else the last one at or before the playhead (40 ms ahead allowed),
    // else the first.
    ReframeKeyframe::Ptr reframeKeyframeAtPlayhead(const VideoClip& clip) const;
    ReframeKeyframe::Ptr selectedReframeKeyframe(const VideoClip& clip) const;
    void upsertReframeKeyframe(const std::string& clipId, const SphericalViewport& viewport, double sourceTimeMs,
                               MissingKeyframe missing = MissingKeyframe::create);
    void upsertFlatReframeKeyframe(const std::string& clipId, const FlatReframeViewport& viewport, double sourceTimeMs,
                                   MissingKeyframe missing = MissingKeyframe::create);
    // The 360 preview drag and view sliders: edits the keyframe in effect (or at the given time),
    // creating one only on a clip without keyframes.
    void upsertReframeViewport(const std::string& clipId, const SphericalViewport& viewport,
                               std::optional<double> sourceTimeMs = std::nullopt);
    void setFlatReframeViewport(const std::string& clipId, const FlatReframeViewport& viewport,
                                std::optional<double> targetSourceTimeMs = std::nullopt);
    void resetReframeAtPlayhead(const std::string& clipId);
    void clearReframeKeyframes(const std::string& clipId);
    // No undo step.
    void selectReframeKeyframe(const std::string& clipId, double sourceTimeMs, KeyframeSeek seek = KeyframeSeek::seek);
    void deleteReframeKeyframe(const std::string& clipId);
    void setReframeKeyframeLockAfter(const std::string& clipId, bool lockAfter, double sourceTimeMs);
    // Clamped into the clip's source range; a keyframe it lands on is replaced.
    bool moveReframeKeyframe(const std::string& clipId, double fromSourceTimeMs, double toSourceTimeMs);
    // Selects the nearest keyframe before (or after) the playhead's source time, skipping those
    // within 1 ms of it, and moves the playhead there; false when there is none.
    bool jumpToReframeKeyframe(const std::string& clipId, KeyframeJump jump);
    // Writes the view in effect at the playhead (flat or 360) as a keyframe there and selects it;
    // nothing unless the playhead lies inside the clip.
    void addReframeKeyframeAtPlayhead(const std::string& clipId);
    // Gives the view being edited the preset's field of view and look: the keyframe in effect, or
    // on a clip without keyframes a first keyframe at the playhead (at the in-point when the clip
    // does not play there).
    void applyReframeViewportPreset(const std::string& clipId, const std::string& presetId);
    // The flat keyframe the flat controls edit: the selected one while the playhead stays within
    // 80 ms of it, else the last one at or before the playhead (40 ms ahead allowed), else the
    // first; none without flat keyframes. The clip is read again by id, the given one when gone.
    std::optional<FlatReframeKeyframe> flatReframeKeyframeAtPlayhead(const VideoClip& clip) const;

    // ---- Requests to the workspace (complete at once without a hook)
    QFuture<void> requestSeek(double timeMs);
    QFuture<void> requestPausePlayback();
    QFuture<void> requestTogglePlayback();
    QFuture<void> requestMediaReload(MediaReloadCause cause = MediaReloadCause::projectChanged);
    QFuture<void> requestAudioPreviewSync();
    QFuture<void> reloadPlaybackForEditedClips();

    // ---- Telemetry sources (project_state_telemetry.cpp)
    // Queries: they change nothing, except that a GPS dataset they read is parsed once and cached
    // (telemetryDatasetFor). A time that is not finite finds no source.
    //
    // The telemetry of an overlay at t: its preferred source when the overlay (its current copy on
    // the timeline, else the given clip) prefers one and that source has data at t, else
    // resolveTelemetrySourceAt. A null overlay clip uses the automatic choice.
    std::optional<ResolvedTimelineTelemetrySource> resolveTelemetrySource(const OverlayClip* overlayClip,
                                                                          const TelemetryState& telemetry,
                                                                          double timelineMs);
    // The automatic choice: an imported GPS track under t wins over the playing clip's own
    // telemetry, which counts only when the telemetry state holds its asset's dataset.
    std::optional<ResolvedTimelineTelemetrySource> resolveTelemetrySourceAt(const TelemetryState& telemetry,
                                                                            double timelineMs);
    // The GPS track under t: the playing clip's enabled binding covering its source time (the
    // preferred binding, else the first), else the first staging clip in list order covering t;
    // a track without a readable dataset is passed over.
    std::optional<ActiveGpsTelemetry> activeGpsTelemetryAt(double timelineMs);
    // A preferred video asset: its clips covering t, the first by compareVideoSourceCandidates,
    // when the telemetry state holds the asset's dataset.
    std::optional<ResolvedTimelineTelemetrySource> resolveVideoTelemetrySource(const std::string& videoAssetId,
                                                                               const TelemetryState& telemetry,
                                                                               double timelineMs) const;
    // A preferred GPS asset: a binding to it on the clips covering t (in candidate order), else
    // its staging clips covering t (the later start first, then the smaller id).
    std::optional<ResolvedTimelineTelemetrySource> resolveBoundTelemetrySource(const std::string& gpsAssetId,
                                                                               double timelineMs);
    // True when `a` comes first among video clips competing at one time: the higher track, then
    // the later start, then the smaller clip id.
    static bool compareVideoSourceCandidates(const VideoClip& a, const VideoClip& b);
    // The snapshot of the GPS track under t (activeGpsTelemetryAt) at its track time rounded to
    // whole milliseconds; none without one (the camera's own telemetry is not consulted).
    std::optional<TelemetrySnapshot> telemetrySnapshotAtTimelineMs(TelemetryDataMode mode, double timelineMs);
    // `b` continues `a`'s telemetry: it starts within 1 ms of a's end and shows the same asset or
    // a chapter file of the same recording.
    bool clipsJoinWithoutGap(const VideoClip& a, const VideoClip& b) const;
    // The windows of a run of joined clips widened so that a track history has no holes: within
    // one asset an earlier window reaches the next one's start, across chapter files the earlier
    // window runs to its recording's end and the later one starts at 0.
    std::vector<TelemetryWindow> stitchTelemetryWindows(std::vector<TelemetryWindow> windows) const;

signals:
    // Any change the listeners should re-read the model for.
    void changed();
    void livePlayheadMsChanged(double timeMs);
    void viewportDragActiveChanged(bool active);
    void reframeGestureActiveChanged(bool active);
    void saveRevisionChanged(qint64 revision);
    void zoomRevisionChanged(qint64 revision);
    void overlayDragPreviewRevisionChanged(qint64 revision);
    void rippleCascadeChanged();
    // The thumbnail of one media asset changed; nothing else did.
    void assetThumbnailChanged(const QString& assetId);

private:
    void notify();
    // Every clip, transition and keyframe selection; the audio track stays.
    void clearItemSelections();
    void applyEdit(TimelineEditOptions options, const std::function<void()>& change);
    // Without a resolver, the timeline is resolved when first asked for.
    void storeTimeline(const Timeline::Ptr& timeline, std::optional<TimelineResolver> resolver = std::nullopt);
    void keepPlayheadInsideTimeline();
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
    TelemetryState* telemetry_ = nullptr;
    ProjectWorkspaceHooks hooks_;
    const void* hooksOwner_ = nullptr;
    // Texts of the records that snapshot signatures are built from.
    RecordTextCache recordTexts_;

    std::string projectId_;
    std::string name_ = kUntitledName;
    MediaAssetList assets_ = emptySharedList<MediaAsset::Ptr>();
    GpsAssetList gpsAssets_ = emptySharedList<GpsAsset::Ptr>();
    TelemetryJsonMap gpsTelemetryByAssetId_;
    int64_t gpsTelemetryRevision_ = 0;
    // The workers of GPX imports.
    WorkCancellation gpsImportWorkers_;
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
    bool deferredEditPending_ = false;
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
    int changeBatchDepth_ = 0;
    bool changedInBatch_ = false;
    bool restoring_ = false;
    double timelinePxPerMs_ = kDefaultTimelinePxPerMs;
    bool timelineZoomExplicit_ = false;
    double livePlayheadMs_ = 0.0;
    bool viewportDragActive_ = false;
    bool reframeGestureActive_ = false;
    int64_t saveRevision_ = 0;
    int64_t openingSerial_ = 0;
    int64_t zoomRevision_ = 0;
    int64_t overlayDragPreviewRevision_ = 0;
    // The resolver of `timeline_`; none until asked for since it was stored.
    mutable std::optional<TimelineResolver> resolver_{TimelineResolver(Timeline::empty())};
    std::optional<std::string> transitionPreviewId_;
    std::optional<double> transitionPreviewDurationMs_;

    // Ripple and video clip edits
    void trackUsage(const std::string& event, const Json& properties = Json::object());
    RippleCascade::Ptr rippleCascade_ = RippleCascade::empty();

    // Overlay clip edits
    double effectiveCanvasAspect() const;

    // Audio tracks and clips
    std::shared_ptr<const AudioProbe> audioProbe_;
    const std::shared_ptr<const AudioProbe>& audioProbe();
    void appendAudioAsset(const AudioAsset::Ptr& asset);
    void keepSelectedAudioTrackValid(const AudioTrackList& tracks);
    void applyAudioPart(const Timeline::Ptr& base, const std::vector<AudioClip::Ptr>& clips,
                        const AudioTrackList& tracks, TimelineEditOptions options = {});
    double audioAssetDurationMs(const AudioClip& clip) const;
    void commitAudioClipTrim(const std::string& clipId, const AudioClip& clipBeforeDrag, bool trimmed);
    void applyAudioTrackChange(const AudioTrack::Ptr& track);
    void applyAudioClipChange(const AudioClip::Ptr& clip);
    std::optional<int64_t> audioFadeValue(const AudioClip& clip, double fadeMs) const;

    // Media import, assets and canvas
    // The asset with a fact read from its file added; applied to the asset as each state holds it.
    using AssetFactsUpdate = std::function<MediaAsset::Ptr(const MediaAsset&)>;
    void applyAssetInfo(const MediaAsset::Ptr& before, const AssetFactsUpdate& withFacts, bool sphericalKind);
    void addAssetFactsToHistory(const std::string& assetId, const AssetFactsUpdate& withFacts);

    // Reframe and framing edits
    bool isKeyframedFlatClip(const VideoClip& clip) const;
    double containedPlayheadSourceMs(const VideoClip& clip) const;
    double activePlayheadSourceMs(const VideoClip& clip) const;
    double rawPlayheadSourceMs(const VideoClip& clip) const;
    void selectKeyframe(const std::string& clipId, double sourceTimeMs);
    void clearKeyframeSelectionOf(const std::string& clipId);
    void selectClipForKeyframe(const std::string& clipId);
    void deleteFlatReframeKeyframe(const VideoClip& clip);
    void setFlatReframeKeyframeLockAfter(const VideoClip& clip, bool lockAfter, double sourceTimeMs);
    bool moveFlatReframeKeyframe(const VideoClip& clip, double fromSourceTimeMs, double toSourceTimeMs);
    // The time an edit acts on and whether it may create a keyframe there; none when an explicit
    // time matches no keyframe of a clip that has some.
    std::optional<std::pair<double, MissingKeyframe>> viewportEditTime(const VideoClip& clip,
                                                                       const std::vector<double>& sortedTimesMs,
                                                                       std::optional<double> sourceTimeMs) const;
};

// The clip under the playhead when it shows that file, else the first clip in resolver order that
// does; null when none does.
VideoClip::Ptr videoClipForSourcePath(const ProjectState& projectState, const std::string& path);

// The timeline without the overlay clips of the given ids, with the overlay row count one above
// the highest remaining row (at least 1); the timeline itself when `clipIds` is empty.
Timeline::Ptr timelineWithoutOverlayClips(const Timeline::Ptr& timeline, const std::set<std::string>& clipIds);

}  // namespace orvelle
