#pragma once

#include <QFuture>
#include <QObject>
#include <QPointF>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audio/model/media_stream_probe.h"
#include "gps/model/gps_telemetry_match.h"
#include "native_preview/model/native_spherical_preview_calibration.h"
#include "state/model/project_edit_snapshot.h"
#include "timeline/model/overlay_timeline_drag_payload.h"
#include "timeline/model/timeline.h"
#include "timeline_panel/model/cut_target.h"
#include "timeline_panel/model/eligible_cuts.h"
#include "timeline_panel/model/overlay_clip_preview.h"
#include "timeline_panel/model/timeline_hover_frame.h"
#include "timeline_panel/model/timeline_layout.h"
#include "util/model/after_this_frame.h"

namespace orvelle {

class AiAudioMediaDownloader;
struct AiAudioItem;
class ProjectState;
class StudioState;
class TimelineHoverRealtimePreviewController;
class TimelineLayout;

// A duration as minutes and seconds of whole seconds, without an hour field ("75:00").
QString gpsClipDurationText(double durationMs);
// Whether a video clip of the timeline reads its GPS from the asset through an enabled binding.
bool isGpsAssetAttached(const ProjectState& project, const std::string& gpsAssetId);

// What a GPS staging clip box says: the GPS name ("GPS data" without one), "<n> pts · M:SS" (the
// duration alone without an asset), whether it is attached, and the tooltip of the three.
struct GpsClipTexts {
    QString name;
    QString info;
    bool attached = false;
    QString tooltip;
};
GpsClipTexts gpsClipTexts(const ProjectState& project, const GpsStagingClip& clip);

// The audio extensions of the import dialog and the drop sorter, lower case, without the dot.
const std::vector<std::string>& timelineAudioExtensions();

// Paths sorted by their endings alone: ".gpx" is GPS, then the video endings, then the audio
// ones; anything else (also a path without a dot) is unsupported. So .mp4 and .mov count as video.
ImportPathClassification classifyImportPaths(const std::vector<std::string>& paths);

// What an overlay clip's box says: its text on one line when it has any, else the overlay's title.
QString overlayClipLabel(const OverlayClip& clip, std::string_view overlayTitle);

// The reframe keyframe of the clip whose place in the clip box (its source time from the box's
// left edge) is nearest `localX`, within 12 px; on a tie the later one. None without keyframes.
ReframeKeyframe::Ptr reframeKeyframeNearPointer(const VideoClip& clip, double pxPerMs, double localX);

// A video clip being moved: the clip as it was when the move began, the track it would land on
// and what releasing would do ("Move to V1 Main", "Create V3").
struct VideoDragPreview {
    VideoClip::Ptr clip;
    int64_t trackIndex = 0;
    QString label;
};

// Where a video clip is drawn: the clip with a pending trim applied, and its box's start and
// length, which differ from the clip's own while a start trim lengthens a main-track clip.
struct VideoClipVisualLayout {
    VideoClip::Ptr clip;
    double startMs = 0.0;
    double durationMs = 0.0;
};

// One scroll direction of the panel as the view reports it: a position exists once the view is
// laid out ("attached"), and offsets stay within [0, maxExtent].
struct TimelineScrollAxis {
    bool attached = false;
    double offset = 0.0;
    double maxExtent = 0.0;
    double viewportExtent = 0.0;
};

// A key press as the panel's key handler sees it: the logical key (it follows the keyboard
// layout), whether Control or Meta (the command modifier) and Shift are held, and whether it is
// the key's auto-repeat.
struct TimelineKeyPress {
    int key = 0;
    bool command = false;
    bool shift = false;
    bool autoRepeat = false;
};

// The timeline panel's interaction state for as long as the panel is shown: the playhead scrub
// with its throttled preview seeks, zoom around an anchor, the automatic fit and scrolling. "Mounted" is the time
// between construction and dispose(); timers that fire later find the panel gone and do nothing. UI thread only.
class TimelinePanelState : public QObject {
    Q_OBJECT

public:
    // Preview seeks go out at most this often while the pointer drags the playhead.
    static constexpr int64_t kPreviewSeekIntervalUs = 16000;

    struct Services {
        // A monotonic clock in µs; empty: the steady clock.
        std::function<int64_t()> nowUs;
        // A pause of n ms on the UI thread; empty: a real timer.
        std::function<QFuture<void>(int delayMs)> delay;
        // Work left for after the current frame; empty: the real zero-delay timer.
        AfterThisFrame afterThisFrame;
        // Makes the hover preview on first use; empty: hovering shows the marker only.
        std::function<std::unique_ptr<TimelineHoverRealtimePreviewController>()> makeHoverPreview;
        // The studio's current 360 calibration; empty: the default one.
        std::function<NativeSphericalPreviewCalibration()> calibration;
    };

    // The filmstrip tile under the pointer: the whole tile and its visible part (content x, stack
    // y), the source time it starts at and the time one tile covers.
    struct HoveredTile {
        QRectF tileRect;
        QRectF visibleRect;
        int64_t tileStartMs = 0;
        int64_t stepMs = 0;
    };

    explicit TimelinePanelState(ProjectState& project, Services services = Services(), QObject* parent = nullptr);
    ~TimelinePanelState() override;

    ProjectState& project() const { return project_; }
    bool mounted() const { return mounted_; }
    // How many times the body was asked to be laid out again so far: `rebuildRequested` tells
    // them after the frame, by then perhaps taken in by a layout the project's change made.
    uint64_t rebuildRequestCount() const { return rebuildRequests_; }
    // Cancels the trailing preview seek and completes an edit held back during playback; the
    // panel is gone from then on.
    void dispose();

    // ---- Hover (timeline_panel_state_guides.cpp; the frame under the pointer comes with the hover
    // preview)
    std::optional<double> hoverMs() const { return hoverMs_; }
    // The pointer's content x, which the hover marker follows.
    std::optional<double> hoverX() const { return hoverX_; }
    // The pointer over the content at content x `x` and zoom `pxPerMs`: over the header column it
    // ends the hover; elsewhere the marker follows at once (moves under 0.1 px dropped) and the time
    // under it is taken once after this frame (moves under 0.5 ms dropped). Nothing while the
    // timeline is empty or for values that are no numbers.
    void handleHover(double x, double pxPerMs, bool timelineEmpty);
    // Ends the hover: the marker, the pending request, both timers and the preview's frame go.
    void clearHover();
    // Takes the hover again at the pointer's last place, with the zoom of the last layout pass,
    // once what lies under it may have changed (an edit, an undo, a new layout): at once what a
    // pointer move there would show. A picture of a clip that is gone, or that stands elsewhere
    // now, goes rather than stay drawn where the clip was. Nothing without a hover.
    void reaimHover();

    // ---- Hover preview requests (timeline_panel_state_hover.cpp)
    // The tile of the clip playing at `ms` under the pointer at zoom `pxPerMs`; none when the
    // clip's strip is too small or the tile's visible part is under 4 px.
    std::optional<HoveredTile> hoveredTileAt(double ms, double pxPerMs) const;
    // Builds the request for the clip playing at `ms` and queues it: the first of a hover goes to
    // the preview after 100 ms, later ones within 8 ms. No clip or asset there hides the preview.
    // The seek tolerance serves flat clips as well as 360 ones (GoPro MAX raw footage: none).
    void requestHoverFrame(double ms, std::optional<QRectF> previewRect = std::nullopt,
                           std::optional<QRectF> previewTileRect = std::nullopt, double sphericalSeekToleranceMs = 0.0,
                           std::optional<double> sphericalTileStartSourceMs = std::nullopt);
    // How the hover preview is made from now on (the panel sets it once, before any hover).
    void setHoverPreviewFactory(std::function<std::unique_ptr<TimelineHoverRealtimePreviewController>()> make,
                                std::function<NativeSphericalPreviewCalibration()> calibration);
    // The preview, once a hover has made it.
    TimelineHoverRealtimePreviewController* hoverRealtimePreview() const { return hoverPreview_.get(); }
    bool hoverWarm() const { return hoverWarm_; }
    const std::optional<TimelineHoverFrameRequest>& pendingHoverRequest() const { return pendingHoverRequest_; }

    // ---- Snap guide (timeline_panel_state_guides.cpp)
    // The time the guide line stands at; none: no guide.
    std::optional<double> snapGuideMs() const { return snapGuideMs_; }
    // Shows the guide at an anchor, or hides it with none. Several changes within one frame reach
    // snapGuideMs() once, after the frame, with the last value.
    void setSnapGuide(std::optional<double> anchorMs);

    // ---- Scrubbing the playhead
    std::optional<double> scrubMs() const { return scrubMs_; }
    bool previewSeekPending() const { return pendingPreviewSeekMs_.has_value(); }
    // Pauses a paused project's players (a scrub during playback keeps it running), marks the
    // project scrubbing and moves to `ms`.
    void beginScrub(double ms);
    // Moves the playhead at once and the preview at most every 16 ms.
    void previewScrub(double ms);
    // Ends the scrub and seeks to `ms`, else to the last scrub time; a tap seek passes straight
    // from idle to here.
    void commitScrub(std::optional<double> ms = std::nullopt);
    // Ends the scrub where it is: the playhead stays, the preview playhead goes.
    void cancelScrub();

    // The first seek goes out at once; one within 16 ms of the last is held and replaced by newer
    // ones until the interval is over.
    void sendThrottledPreviewSeek(double ms);
    void cancelPendingPreviewSeek();

    // ---- Zoom and scrolling (timeline_panel_state_zoom.cpp)
    // The minimum zoom and timeline end of the last layout pass, which the toolbar and the pinch
    // zoom use.
    double lastMinimumPxPerMs() const { return lastMinimumPxPerMs_; }
    // The content width at a zoom for the timeline of the last layout pass.
    double contentWidthFor(double pxPerMs) const;
    // Zooms to the larger of `requested` and `minimum` keeping the anchor time (else the
    // playhead) where it is in the view (else where it was), unless the scroll range ends first.
    void zoomTo(double requested, double minimum, std::optional<double> anchorTimelineMs = std::nullopt,
                std::optional<double> anchorViewportX = std::nullopt);
    void zoomIn();
    void zoomOut();
    // Takes the geometry of a layout pass offered `maxWidthPx`: remembers its minimum zoom and
    // fits the zoom after this frame when the first video clips arrive (a quarter of the width for
    // the earliest clip, once per project) or when the zoom fell below the minimum.
    void takeLayoutPass(const TimelineLayout& layout, double maxWidthPx);

    const TimelineScrollAxis& horizontalScroll() const { return horizontal_; }
    // The visible content window: from the scroll offset past the header column to the view's
    // right edge (unbounded before the view is laid out).
    double visibleContentLeft() const { return horizontal_.offset + kTimelineHeaderWidthPx; }
    double visibleContentRight() const {
        return horizontal_.attached && horizontal_.viewportExtent > 0.0
                   ? horizontal_.offset + horizontal_.viewportExtent
                   : std::numeric_limits<double>::infinity();
    }
    const TimelineScrollAxis& verticalScroll() const { return vertical_; }
    // The view's extents after a layout; an offset past the new range is pulled back into it.
    void attachHorizontalScroll(double contentWidth, double viewportWidth);
    void attachVerticalScroll(double contentHeight, double viewportHeight);
    // Jumps by `delta` within the range; nothing before the view is laid out.
    void scrollHorizontallyBy(double delta);
    void scrollVerticallyBy(double delta);
    void setHorizontalScrollOffset(double offset);
    void setVerticalScrollOffset(double offset);

    // Pointer input: a wheel never zooms; a trackpad pinch zooms around the pointer and its pans
    // scroll. Values that are no numbers are ignored.
    void handleWheel(double dx, double dy);
    // A trackpad's two-finger pan by (dx, dy), the way the content follows the fingers: the larger
    // direction scrolls; unlike the wheel, a vertical pan never turns into a horizontal scroll.
    void handleTrackpadPan(double dx, double dy);
    void beginPinch(double viewportX);
    void updatePinch(double scale, double panDx, double panDy);
    void endPinch();
    bool isPinching() const { return isPinching_; }

    // ---- Ending gestures and the rebuild
    // Where the current clip drag began (its item's start and end) and how far the pointer has
    // travelled (px); shared by the clip drags of every row kind.
    std::optional<double> dragStartMs() const { return dragStartMs_; }
    std::optional<double> dragEndMs() const { return dragEndMs_; }
    double dragDx() const { return dragDx_; }
    // Ends every pointer interaction: the drag fields, the project's live overlay preview and the
    // snap guide go. It does not rebuild; the gesture that calls it does.
    void clearDragState(bool clearPreview = true);
    // The ids of the overlay, audio and GPS clips that deleting the selected video clip would take
    // away with it (drawn with a red border); empty without a selected video clip. Re-read on every
    // rebuild. The whole ripple it takes is worked out behind the UI thread: another selection
    // drops the marks at once, an edit of the same selection keeps them, until
    // deletePreviewChanged() tells the result apart from what is shown.
    const std::set<std::string>& deletePreviewIds() const { return deletePreviewIds_; }
    void refreshDeletePreview();

    // ---- Video clip rows (timeline_panel_state_video_clips.cpp). During a trim or a move the
    // project is left alone: the rows are drawn from a pending edit, committed once on release in
    // one edit transaction. Zooms are the layout pass's.
    // One layout per clip, in the given order.
    std::vector<VideoClipVisualLayout> videoClipVisualLayouts(const VideoClipList& clips) const;
    // The clip with the pending trim applied; a clip being moved stays where it is (its ghost
    // shows where it goes).
    VideoClip::Ptr previewClipFor(const VideoClip::Ptr& clip) const;
    // Replaces the pending times that are given and asks for one rebuild after this frame.
    void setPendingVideoClipEdit(const std::string& clipId, std::optional<double> timelineStartMs,
                                 std::optional<double> sourceInMs, std::optional<double> sourceOutMs,
                                 bool pushFollowingClipsRight = false);
    std::optional<std::string> pendingClipId() const { return pendingClipId_; }

    // A trim handle pressed: opens the edit transaction and selects the clip.
    void beginVideoClipTrim(const VideoClip::Ptr& clip);
    // The handle dragged by `dx` px: the end within the asset, the next clip and 50 ms of the
    // start; the start within source 0 and 50 ms of the end, never over the left neighbour (the
    // clip grows to the right instead). Both snap and publish the snap guide. Values that are no
    // numbers, and bounds that cross, leave the pending edit as it was.
    void updateVideoClipTrimEnd(double dx, double pxPerMs);
    void updateVideoClipTrimStart(double dx, double pxPerMs);
    // Release or cancel: one commit and one undo step, nothing below 0.5 ms. While playback runs
    // the commit is silent and the project completes it once playback stops.
    void finishVideoClipTrimEnd();
    void finishVideoClipTrimStart();

    // A press on a clip body: pauses playback and remembers the rows as they are, from which the
    // pointer's stack y picks the target row.
    void beginVideoClipMove(const VideoClip::Ptr& clip, const TimelineLayout& layout);
    // The pointer moved by (dx, dy) to `stackY`: after 5 px the press is a move.
    void updateVideoClipMove(double dx, double dy, double stackY, double pxPerMs);
    // Release: a move in its own transaction, or only a selection when the press never armed.
    void finishVideoClipMove();
    // A cancelled move. (A cancelled trim ends like a release.)
    void cancelVideoClipGesture();
    bool videoMoveArmed() const { return moveArmed_; }
    // The target of an armed move, which the layout shows as a row while it is new.
    std::optional<int64_t> videoMoveTargetTrack() const { return moveArmed_ ? pendingTrackIndex_ : std::nullopt; }
    void setVideoMoveTarget(const VideoClip::Ptr& clip, double startMs, int64_t trackIndex, double pxPerMs,
                            bool immediateOffset = false);
    QString videoMoveOutcomeLabel() const;
    // The top of the row a moved clip would land on: a new row above all others takes the place
    // of the top video row.
    double videoDragRowTopY(std::size_t overlayRowCount, int64_t targetTrack, bool gpsRowShown) const;
    const std::optional<VideoDragPreview>& videoDragPreview() const { return videoDragPreview_; }
    // The ghost's top-left corner in content x and stack y.
    std::optional<QPointF> videoDragGhostOffset() const { return videoDragGhostOffset_; }

    // ---- The GPS staging row (timeline_panel_state_gps.cpp). Its gestures edit the project live
    // inside one edit transaction: a plain click records no undo step.
    // A press on the clip body (selects it) or on a trim handle.
    void beginGpsClipGesture(const GpsStagingClip::Ptr& clip);
    // The body dragged by `dx` px: moved (not before 0), snapped by either edge.
    void moveGpsClip(double dx, double pxPerMs);
    // A handle dragged by `dx` px: the span stays at least 50 ms long; the start stays within
    // source and timeline time 0 (the project keeps the end within the GPS asset).
    void trimGpsClipEnd(double dx, double pxPerMs);
    void trimGpsClipStart(double dx, double pxPerMs);
    // Release or cancel.
    void finishGpsClipGesture();

    // ---- Reframe keyframe lanes (timeline_panel_state_reframe_lane.cpp): a node tap selects the
    // keyframe and moves the playhead to it; a node drag is one edit transaction from its start to
    // its end (one undo step) or its cancel (none), and the playhead follows the moved keyframe.
    // Each but the cancel asks for the 360 reframe panel. The clip id is taken by value: the rail
    // that calls back is given new callbacks by the rebuild these edits cause.
    void tapReframeNode(std::string clipId, double keyframeMs);
    void beginReframeNodeDrag(std::string clipId, double keyframeMs);
    void finishReframeNodeDrag(std::string clipId, double keyframeMs, double targetMs);
    void cancelReframeNodeDrag();

    // ---- Overlay clip rows (timeline_panel_state_overlay_clips.cpp). While a gesture runs nothing
    // is written to the timeline: the clip's preview holder and the project's live overlay preview
    // follow the pointer; the release commits once, in the edit transaction the press opened.
    // The studio whose right-hand panels the timeline opens (overlay and transition settings);
    // none: nothing opens.
    void setStudio(StudioState* studio) { studio_ = studio; }
    StudioState* studio() const { return studio_; }
    // A primary press on a clip body: opens the edit transaction, selects the clip (opening its
    // panel) and seeds a move.
    void beginOverlayClipMove(const OverlayClip::Ptr& clip);
    // The body dragged by `dx` px with the pointer at `stackY` (none before the content is laid
    // out): the clip follows from the first pixel, snapped and kept on a free start of the row
    // under the pointer.
    void updateOverlayClipMove(double dx, std::optional<double> stackY, const TimelineLayout& layout);
    // A trim handle dragged: the transaction opens at the drag's start.
    void beginOverlayClipTrim(const OverlayClip::Ptr& clip);
    void updateOverlayClipTrimStart(double dx, double pxPerMs);
    void updateOverlayClipTrimEnd(double dx, double pxPerMs);
    // The release of a move or a trim (also a cancelled trim): one undo step, or none when nothing
    // changed by 0.5 ms. During playback the save and notification wait until playback stops.
    void finishOverlayClipGesture();
    // A cancelled body press: nothing is committed.
    void cancelOverlayClipGesture();
    struct OverlayPreviewUpdate {
        std::optional<double> timelineStartMs;
        std::optional<double> timelineEndMs;
        bool paintOnlyMove = false;
        int rowDelta = 0;
        bool throttleForPlayback = false;
    };
    // Records a preview, shown once a frame (trims during playback at most every 33 ms).
    void updateOverlayClipPreview(const std::string& clipId, const OverlayPreviewUpdate& update);
    // The close button and the Delete key: the clip goes, with any gesture on it.
    void removeOverlayClipFromTimeline(const std::string& clipId);
    void selectOverlayClipAndOpenPanel(const std::string& clipId);
    // "Creates O<n>" for the row a move would create, else "Move to O<n>".
    QString overlayMoveOutcomePill(int64_t targetRow) const;
    // The clip's preview holder, made on first use; kept while the clip exists.
    OverlayClipPreviewHolder* overlayClipPreviewHolder(const std::string& clipId);
    const OverlayClipPreviewHolder* findOverlayClipPreviewHolder(const std::string& clipId) const;
    // Drops the holders and gestures of clips that left the timeline; run on every rebuild.
    void pruneOverlayPreviews();
    const std::optional<std::string>& overlayGestureClipId() const { return overlayGestureClipId_; }
    bool overlayGestureIsMove() const { return overlayGestureIsMove_; }
    std::optional<double> overlayPreviewStartMs() const { return overlayPreviewStartMs_; }
    std::optional<double> overlayPreviewEndMs() const { return overlayPreviewEndMs_; }
    std::optional<int64_t> overlayMoveOriginRow() const { return overlayMoveOriginRow_; }
    std::optional<int64_t> overlayMoveTargetRow() const { return overlayMoveTargetRow_; }
    // The row a move would create above every used row, which the layout shows empty on top.
    std::optional<int64_t> pendingNewOverlayRow() const { return pendingNewOverlayRow_; }

    // ---- Transition and fade badges, drops (timeline_panel_state_transitions.cpp)
    // The duration a badge shows: its own drag's, else the transitions panel's live preview of
    // it, else the stored one.
    double effectiveTransitionDurationMs(const TimelineTransition& transition) const;
    // How much of `durationMs` the clips at the cut can give; 0 without any overlap.
    static double playableTransitionMs(const EligibleCut& cut, double durationMs);
    std::optional<std::string> transitionDurationDragId() const { return transitionDurationDragId_; }
    std::optional<double> transitionDurationDragMs() const { return transitionDurationDragMs_; }
    std::optional<std::string> transitionRemoveDragId() const { return transitionRemoveDragId_; }
    double transitionRemoveDragDy() const { return transitionRemoveDragDy_; }
    // A badge or fade handle dragged sideways: the duration follows, within 100..5000 ms.
    void beginTransitionDurationDrag(const std::string& transitionId);
    // A badge edge at `pointerMs` (none before the content is laid out): twice its distance from
    // the cut, the other edge mirroring it.
    void updateTransitionDurationDrag(std::optional<double> pointerMs, double cutMs);
    // A fade handle moved by `dx` px: towards the clip's middle lengthens the fade.
    void updateFadeDurationDrag(double dx, double pxPerMs, bool fadeOut);
    // Stores the dragged duration when it differs by 1 ms or more.
    void finishTransitionDurationDrag();
    void cancelTransitionDurationDrag();
    // A badge pulled up or down: more than 26 px removes its transition on release.
    void beginTransitionRemoveDrag(const std::string& transitionId);
    void updateTransitionRemoveDrag(double dy);
    void finishTransitionRemoveDrag();
    void cancelTransitionRemoveDrag();
    // A tap on a badge or fade handle: selects it, opens the transition panel, takes the focus.
    void tapTransition(const std::string& transitionId);
    // A kind chosen from the add affordance's menu: the transition with its default length, or
    // the too-short notice.
    void addTransitionAtCut(const EligibleCut& cut, TimelineTransitionKind kind);
    void showTransitionTooShort();
    // The cut a dragged transition would land on (none beyond 60 px).
    const std::optional<EligibleCut>& transitionDropCut() const { return transitionDropCut_; }
    void updateTransitionDropCut(double timeMs, double pxPerMs);
    void clearTransitionDropCut();
    // The drop target's accept hooks.
    void dropTransition(TimelineTransitionKind kind, double timeMs, double pxPerMs);
    void dropOverlay(const OverlayTimelineDragPayload& payload, int64_t trackIndex, double timeMs, double pxPerMs);

    // ---- Split tool (timeline_panel_state_split.cpp). Positions are content points: x as the
    // layout's, y from the content's top edge (the ruler is its top 22 px).
    bool splitToolActive() const { return splitToolActive_; }
    std::optional<double> splitHoverMs() const { return splitHoverMs_; }
    // Arms the tool: playback pauses, the hover and snap guide go.
    void enterSplitTool();
    // Disarms it: the preview goes back to the playhead.
    void exitSplitTool();
    void updateSplitHover(const TimelineLayout& layout, QPointF contentPoint);
    // The mouse left the split layer.
    void leaveSplitLayer();
    // The press of a click: pins the time and clip under it.
    void pressSplitLayer(const TimelineLayout& layout, QPointF contentPoint);
    // The release: cuts the pinned clip at the pinned time when it can, then disarms.
    void commitSplitAt(const TimelineLayout& layout, QPointF contentPoint);
    void clearPinnedCutTarget();
    // The split line's preview seek: the same 16 ms rule and trailing seek as a scrub's.
    void sendThrottledSplitSeek(double ms) { sendThrottledPreviewSeek(ms); }

    // ---- Keyboard commands (timeline_panel_state_keys.cpp)
    // True when the key was taken; an ignored key goes on to the window. `otherControlHasFocus`:
    // a control other than the panel (a text field in it) holds the focus.
    bool handleTimelineKey(const TimelineKeyPress& key, bool otherControlHasFocus);
    // Deletes the selected transition, audio clip, overlay clip, GPS clip or video clip, the first
    // of these that is selected; false when nothing was.
    bool deleteSelection();
    // Moves the playhead one frame of the clip under it (else the earliest clip); false during
    // playback, without video clips, or when it did not move.
    bool stepFrame(int direction);

    // ---- Audio clip rows (timeline_panel_state_audio_clips.cpp). Each update writes the
    // project's audio clips live, without a save or an undo step; the release closes the press's
    // edit transaction, which makes the gesture one undo step when anything changed.
    // The clip as it was when the current move or trim began; null when none runs.
    const AudioClip::Ptr& audioDragOrigin() const { return audioDragOrigin_; }
    // A primary press on a clip body: the transaction opens, the clip is selected, the audio
    // panel opens and a move is seeded. There is no movement threshold.
    void pressAudioClip(const AudioClip::Ptr& clip);
    // The body dragged by `dx` px with the pointer at `stackY`: the start follows (snapped, kept
    // free on the track under the pointer, or on a new track below the last one).
    void moveAudioClip(double dx, std::optional<double> stackY, const TimelineLayout& layout);
    // Release or cancel of a body press.
    void releaseAudioClip();
    // A trim handle's drag start; the audio panel stays as it is.
    void beginAudioClipTrim(const AudioClip::Ptr& clip);
    // The start stays within source time 0 and 50 ms before the end; the end within the asset's
    // end and 50 ms after the start.
    void updateAudioClipTrimStart(double dx, double pxPerMs);
    void updateAudioClipTrimEnd(double dx, double pxPerMs);
    // Commits the trim (the project re-places a clip that now overlaps) and closes the transaction.
    void finishAudioClipTrim(bool endHandle);

    // ---- Imports and file drops (timeline_panel_state_import.cpp). Every step after a wait
    // checks that the panel is still mounted before it shows anything, and stops when it is not.
    struct ImportServices {
        // The open-files dialog with one type group: the chosen paths, empty when cancelled.
        std::function<QFuture<std::vector<std::string>>(const QString& label,
                                                        const std::vector<std::string>& extensions)>
            pickFiles;
        // The "GPS match found" question: true only when the user chose to combine.
        std::function<QFuture<bool>(const std::vector<GpsTelemetryMatch>& matches, const QString& prompt)> askGpsMatch;
        // Sorts paths dropped on the audio rows by what the files hold; empty: by their endings.
        std::function<QFuture<ImportPathClassification>(const std::vector<std::string>& paths)> classifyByProbe;
    };
    void setImportServices(ImportServices services) { importServices_ = std::move(services); }
    // Where an AI audio drop gets its file; none: no AI audio drop is accepted.
    void setAiAudioDownloader(AiAudioMediaDownloader* downloader) { aiAudioDownloader_ = downloader; }
    AiAudioMediaDownloader* aiAudioDownloader() const { return aiAudioDownloader_; }
    // The toolbar's "Import audio" and "Import GPS".
    QFuture<void> importAudioFromDialog();
    QFuture<void> importGpsFromDialog();
    // Asks whether to attach a new GPS asset to the video clips it overlaps.
    QFuture<void> offerGpsMatches(const GpsAsset::Ptr& asset);
    // Whether `stackY` lies on an audio row or on the spare row below them; false before layout.
    static bool isInAudioDropZone(const TimelineLayout& layout, std::optional<double> stackY);
    // The file-drop preview: a file drag is over the panel; the video track a drop here would
    // create and the time under the pointer then; the last two kept after the drag left.
    bool fileDropHover() const { return fileDropHover_; }
    std::optional<int64_t> fileDropCreateTrack() const { return fileDropCreateTrack_; }
    std::optional<double> fileDropMs() const { return fileDropMs_; }
    std::optional<int64_t> lastFileDropCreateTrack() const { return lastFileDropCreateTrack_; }
    std::optional<double> lastFileDropMs() const { return lastFileDropMs_; }
    // A file drag entered or moved with the pointer at `stackY` (none before layout) and content
    // x `contentX` (none: the content is not laid out; the playhead time is used).
    void updateFileDrag(const TimelineLayout& layout, std::optional<double> stackY, std::optional<double> contentX);
    // The drag left the panel: the current values go, the last ones stay.
    void leaveFileDrag();
    // The drop: track and time from the preview shown last, else from the drop point; then the
    // preview is cleared and the import runs. Only the first 500 non-empty paths are taken.
    // `layout` is read during the call only, also after the preview's change was notified.
    QFuture<void> dropFiles(const TimelineLayout& layout, std::vector<std::string> paths, std::optional<double> stackY,
                            std::optional<double> contentX);
    // The drop import at `stackY` onto video track `trackIndex` at `timeMs`: GPS, then video (to
    // the workspace, placed unless the track is the main one), then audio (on the audio rows to
    // the project at the drop time, elsewhere to the workspace), then the unsupported notice.
    QFuture<void> importDroppedFiles(const TimelineLayout& layout, std::vector<std::string> paths,
                                     std::optional<double> stackY, int64_t trackIndex, double timeMs);
    // An AI audio item dropped at `ms`: downloaded when missing, imported at max(0, ms).
    QFuture<void> dropAiAudio(const AiAudioItem& item, double ms);

    // ---- Ripple notice
    // Asks for the notice of a ripple that removed or trimmed something; after the edit has
    // closed, the notice remembers the undo entry it made.
    void handleRippleCascade();
    // The notice's "Undo": undoes the ripple edit while it is still the newest entry of the
    // project; after a later edit it does nothing (the notice just closes).
    void undoRippleNoticeEdit();

signals:
    // hoverMs() changed.
    void hoverChanged();
    // hoverX() changed.
    void hoverMarkerChanged();
    // The hover preview was made; its frame changes are its own signal.
    void hoverPreviewCreated();
    void snapGuideChanged();
    // A ripple notice to show for 6 s with an "Undo" that calls undoRippleNoticeEdit().
    void rippleNoticeRequested(const QString& text);
    void horizontalScrollChanged();
    void verticalScrollChanged();
    // isPinching() changed.
    void pinchingChanged();
    // The rows must be laid out again (a pending edit or a new move target); at most once a frame.
    void rebuildRequested();
    void videoDragPreviewChanged();
    void videoDragGhostOffsetChanged();
    // A keyframe edit wants the 360 reframe panel open.
    void insta360PanelRequested();
    // The panel should take the keyboard focus (after a transition was selected).
    void focusRequested();
    // "These clips are too short for a transition." for 4 s.
    void transitionTooShortRequested();
    // splitToolActive() or splitHoverMs() changed.
    void splitToolChanged();
    // A transient notice for the snack bar.
    void noticeRequested(const QString& text, int durationMs);
    // deletePreviewIds() changed after its worked-out ripple came back.
    void deletePreviewChanged();
    // The file-drop preview fields changed.
    void fileDropChanged();

private:
    int64_t nowUs() const;
    void sendPreviewSeek(double ms);
    void firePendingPreviewSeek(uint64_t timerGeneration);

    ProjectState& project_;
    Services services_;
    AfterThisFrame afterThisFrame() const;
    void takePendingHover();
    // The timeline time under the pending pointer x, within the timeline.
    double pendingHoverMs() const;

    bool mounted_ = true;
    std::optional<double> hoverMs_;
    std::optional<double> hoverX_;
    std::optional<double> pendingHoverX_;
    std::optional<double> pendingHoverPxPerMs_;
    bool hoverFrameScheduled_ = false;
    TimelineHoverRealtimePreviewController* ensureHoverPreview();
    void startHoverTimer(bool first);
    void handOverHoverRequest();
    // The request for the clip playing at `ms`; none without a clip or a media file there.
    std::optional<TimelineHoverFrameRequest> hoverRequestAt(double ms, std::optional<QRectF> previewRect,
                                                            std::optional<QRectF> previewTileRect,
                                                            double sphericalSeekToleranceMs,
                                                            std::optional<double> sphericalTileStartSourceMs) const;
    // The request for the pointer at `ms`, with the rectangles of the tile under it.
    std::optional<TimelineHoverFrameRequest> pointerHoverRequest(double ms, double pxPerMs) const;
    // Queues the request on the running timer, or on a new one.
    void queueHoverRequest(TimelineHoverFrameRequest request);
    std::optional<TimelineHoverFrameRequest> pendingHoverRequest_;
    // The frame under the pointer or the split line goes: the queued request and the preview's
    // frame.
    void dropHoverFrame();
    bool hoverWarm_ = false;
    bool hoverTimerRunning_ = false;
    uint64_t hoverTimerGeneration_ = 0;
    std::unique_ptr<TimelineHoverRealtimePreviewController> hoverPreview_;
    // The rows of the last layout pass, where the hovered tile is looked for.
    std::size_t layoutOverlayRowCount_ = 0;
    bool layoutGpsRowShown_ = false;
    std::vector<int64_t> layoutVisibleVideoTracks_;
    std::optional<double> layoutPxPerMs_;

    std::optional<double> snapAnchor_;
    std::optional<double> snapGuideMs_;
    std::optional<double> pendingSnapGuide_;
    bool snapGuideScheduled_ = false;

    std::optional<double> scrubMs_;
    std::optional<int64_t> lastPreviewSeekAtUs_;
    // The running trailing-seek timer, by generation: a cancelled one fires into nothing.
    std::optional<uint64_t> pendingPreviewSeekTimer_;
    uint64_t previewSeekTimerGeneration_ = 0;
    std::optional<double> pendingPreviewSeekMs_;

    double lastMinimumPxPerMs_ = 1e-9;
    double lastEndMs_ = 0.0;
    std::size_t seenVideoClipCount_ = 0;
    TimelineScrollAxis horizontal_;
    TimelineScrollAxis vertical_;
    double pinchScale_ = 1.0;
    std::optional<double> pinchAnchorMs_;
    std::optional<double> pinchAnchorViewportX_;
    bool isPinching_ = false;

    void requestRebuild();
    void clearVideoDragFields();
    void setVideoDragGhostOffset(std::optional<QPointF> offset);
    void finishVideoClipTrim(bool endHandle);
    void scheduleDeferredEditFlush();
    VideoClip::Ptr currentDragBase() const;

    std::optional<double> dragStartMs_;
    std::optional<double> dragEndMs_;
    double dragDx_ = 0.0;

    GpsStagingClip::Ptr gpsDragClipBefore_;
    VideoClip::Ptr dragClipBefore_;
    std::optional<VideoClipList> dragVideoClipsBefore_;
    std::optional<std::string> pendingClipId_;
    std::optional<double> pendingStartMs_;
    std::optional<double> pendingSourceInMs_;
    std::optional<double> pendingSourceOutMs_;
    std::optional<int64_t> pendingTrackIndex_;
    bool pushFollowingClipsRight_ = false;
    bool rebuildScheduled_ = false;
    uint64_t rebuildRequests_ = 0;
    bool moveArmed_ = false;
    QPointF movePanOffset_;
    std::size_t moveOverlayRowCount_ = 0;
    bool moveGpsRowShown_ = false;
    std::vector<int64_t> moveVisibleVideoTracks_;
    std::optional<VideoDragPreview> videoDragPreview_;
    std::optional<QPointF> videoDragGhostOffset_;
    std::optional<QPointF> pendingGhostOffset_;
    bool ghostOffsetScheduled_ = false;
    uint64_t deferredEditGeneration_ = 0;
    std::set<std::string> deletePreviewIds_;
    // What `deletePreviewIds_` was worked out (or is being worked out) from.
    std::weak_ptr<const Timeline> deletePreviewTimeline_;
    std::optional<std::string> deletePreviewSelection_;
    // The newest preview asked for; an answer for an older one is dropped.
    uint64_t deletePreviewTicket_ = 0;

    // Overlay clip gestures.
    void beginOverlayClipGesture(const OverlayClip& clip, bool move);
    // The trimmed clip with the handle's travel added; null for input that is no number or a
    // clip that is gone.
    OverlayClip::Ptr overlayTrimStep(double dx, double pxPerMs);
    void scheduleOverlayPreviewFrame();
    void showPendingOverlayPreview();
    void clearOverlayPreviewHoldersAfterFrame();
    int64_t overlayRowUnderPointer(const OverlayClip& clip, std::optional<double> stackY,
                                   const TimelineLayout& layout) const;
    void commitOverlayEdit(bool rowChange, bool silent);
    StudioState* studio_ = nullptr;
    std::optional<std::string> overlayGestureClipId_;
    std::optional<double> overlayPreviewStartMs_;
    std::optional<double> overlayPreviewEndMs_;
    bool overlayGestureIsMove_ = false;
    std::optional<double> overlayMoveDurationMs_;
    std::optional<double> overlayMoveMaxStartMs_;
    std::optional<int64_t> overlayMoveOriginRow_;
    std::optional<int64_t> overlayMoveTargetRow_;
    std::optional<int64_t> pendingNewOverlayRow_;
    std::map<std::string, std::unique_ptr<OverlayClipPreviewHolder>> overlayClipPreviews_;
    std::optional<OverlayClipPreview> pendingOverlayPreview_;
    bool overlayPreviewFrameScheduled_ = false;
    std::optional<uint64_t> overlayPreviewThrottleTimer_;
    uint64_t overlayThrottleGeneration_ = 0;
    std::optional<int64_t> lastOverlayPreviewAtUs_;

    // Transition badges.
    std::optional<std::string> transitionDurationDragId_;
    std::optional<double> transitionDurationDragMs_;
    double transitionDurationDragOriginMs_ = 0.0;
    std::optional<std::string> transitionRemoveDragId_;
    double transitionRemoveDragDy_ = 0.0;
    std::optional<EligibleCut> transitionDropCut_;

    // Split tool.
    bool splitToolActive_ = false;
    std::optional<double> splitHoverMs_;
    std::optional<CutTarget> pinnedCutTarget_;
    std::optional<double> pinnedCutMs_;

    // Audio clip gestures.
    void seedAudioDrag(const AudioClip::Ptr& clip);
    double audioSourceLengthMs(const AudioClip& origin) const;
    AudioClip::Ptr audioDragOrigin_;

    // Imports.
    bool stillShown() const { return mounted_; }
    void showNotice(const QString& text);
    void setFileDropPreview(bool hover, std::optional<int64_t> create, std::optional<double> ms, bool keepLast);
    ImportServices importServices_;
    AiAudioMediaDownloader* aiAudioDownloader_ = nullptr;
    bool fileDropHover_ = false;
    std::optional<int64_t> fileDropCreateTrack_;
    std::optional<double> fileDropMs_;
    std::optional<int64_t> lastFileDropCreateTrack_;
    std::optional<double> lastFileDropMs_;

    uint64_t rippleNoticeGeneration_ = 0;
    std::weak_ptr<const ProjectEditSnapshot> rippleNoticeEntry_;
};

}  // namespace orvelle
