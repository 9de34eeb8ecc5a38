#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "project/model/media_asset.h"
#include "timeline/model/audio_clip.h"
#include "timeline/model/gps_staging_clip.h"
#include "timeline/model/overlay_clip.h"
#include "timeline/model/video_clip.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/transition_layer.h"

class QDropEvent;
class QNativeGestureEvent;

namespace orvelle::channels {
class TextureRegistrar;
}

namespace orvelle {

class AudioWaveformRequests;
class CutPointAffordance;
class EditableAudioTrackHeader;
class TimelineVideoImage;
class WaveformPeaksSource;
class OverlayClipPreviewHolder;
struct OverlayClipPreview;
class ProjectState;
class StudioState;
class TimelineLayout;
class TimelineFilmstripCache;
class TimelineFilmstripStrips;
class TimelineReframeLanes;
class TimelinePanelState;

// The timeline body: the ruler on top and the track stack under it, custom-painted in one
// scroll area that paints only the visible window (a long timeline is far wider than any widget
// may be). The playhead, the hover marker and the snap guide are layers of their own: a move
// repaints their strips only. Tapping or dragging the ruler, dragging the playhead and tapping an
// empty spot of the stack move the playhead; the pointer's hover is reported to the panel state.
// An in-app drag the timeline can take lights up the whole content (a transition marks its cut
// instead). Overlay clips, transition badges, fade handles and the split tool's layer take their
// presses here too; the plus at each free cut is a small widget of its own.
class TimelineTrackView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // How far from the playhead line a press still grabs it.
    static constexpr double kPlayheadGrabSlopPx = 8.0;

    TimelineTrackView(ProjectState& project, TimelinePanelState& panel, QWidget* parent = nullptr);
    ~TimelineTrackView() override;

    // The layout of the project as it stands: a rebuild still queued runs first.
    const TimelineLayout& layout() const {
        settleQueuedRebuild();
        return *layout_;
    }
    // How many times the view was rebuilt from the project: changes told in one turn of the event
    // loop cost one rebuild, run before the next paint or whatever reads the view first.
    int rebuildCount() const { return rebuildCount_; }
    // Where a named element lies in viewport coordinates ("timeline-ruler",
    // "timeline-playhead-handle", "timeline-playhead-grab", "timeline-empty-tap-seek-layer", "video-clip-<id>",
    // "gps-clip-<id>", "audio-clip-<id>",
    // "timeline-hover-marker" and "timeline-snap-guide" while shown, "timeline-track-headers");
    // empty for an unknown key or a hidden layer.
    QRect hitRegion(const QString& key) const;
    // Whether a press at this viewport point would take the playhead, read at the time of asking.
    bool playheadGrabsAt(QPointF viewportPoint) const;
    // Whether an in-app drag lights up the content now.
    bool dragHighlighted() const { return dragHighlight_; }
    // Which right-hand panel is open decides whether clips without keyframes show an empty lane.
    void setStudio(StudioState* studio);
    TimelineReframeLanes* reframeLanes() const {
        settleQueuedRebuild();
        return lanes_;
    }
    // The tiles of the clip bodies come from `cache` (which outlives the view); without one the
    // bodies show their placeholders.
    void setFilmstripCache(TimelineFilmstripCache* cache);
    const TimelineFilmstripStrips* filmstrips() const {
        settleQueuedRebuild();
        return strips_.get();
    }
    // Where the hover preview's pictures are read from; none: the hover frame stays black.
    void setHoverTextures(channels::TextureRegistrar* textures);
    // Where the audio boxes read their peaks (outlives the view); none: every box shows its
    // placeholder.
    void setWaveformPeaksSource(WaveformPeaksSource* source);
    // The header widget of an audio track, or null.
    EditableAudioTrackHeader* audioTrackHeader(const std::string& trackId) const;

signals:
    // A secondary press on a video clip away from its keyframes: the clip's menu belongs to the
    // row headers' menus.
    void videoClipMenuRequested(const QString& clipId, QPoint globalPosition);
    // Secondary presses on an overlay clip (its body or a trim handle), a transition badge and a
    // fade handle: their menus belong to the row headers' menus.
    void overlayClipMenuRequested(const QString& clipId, QPoint globalPosition);
    void transitionMenuRequested(const QString& transitionId, QPoint globalPosition);
    void fadeMenuRequested(const QString& transitionId, QPoint globalPosition);
    void audioClipMenuRequested(const QString& clipId, QPoint globalPosition);
    // A keyframe edit wants the 360 reframe panel open.
    void insta360PanelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    enum class PressKind {
        none,
        ruler,
        playhead,
        emptyArea,
        videoBody,
        videoTrimStart,
        videoTrimEnd,
        videoClose,
        gpsBody,
        gpsTrimStart,
        gpsTrimEnd,
        overlayBody,
        overlayTrimStart,
        overlayTrimEnd,
        overlayClose,
        transitionBadge,
        transitionEdge,
        fadeHandle,
        splitLayer,
        audioBody,
        audioTrimStart,
        audioTrimEnd,
        audioClose,
        audioLane,
        overlayToggle
    };
    struct OverlayClipHit {
        OverlayClip::Ptr clip;
        PressKind part = PressKind::none;
    };
    struct TransitionHit {
        PressKind part = PressKind::none;
        std::string transitionId;
        std::optional<TransitionBadgeItem> badge;
        std::optional<ClipFadeItem> fade;
    };
    // Which way a badge drag went once it passed the slop.
    enum class BadgeAxis { undecided, horizontal, vertical };
    struct VideoClipHit {
        VideoClip::Ptr clip;
        PressKind part = PressKind::none;
    };
    struct GpsClipHit {
        GpsStagingClip::Ptr clip;
        PressKind part = PressKind::none;
    };
    struct AudioHit {
        AudioClip::Ptr clip;
        // The lane's track when no clip is under the point.
        std::string laneTrackId;
        PressKind part = PressKind::none;
    };

    // A project change: the delete preview is read again, then the layout.
    void rebuild();
    void relayout();
    // What the layout is built from now.
    TimelineLayoutInputs layoutInputs() const;
    // What the body's paint reads from the project besides the timeline: a change of any of it
    // repaints the whole body.
    struct ProjectLook {
        std::optional<std::string> selectedClipId;
        std::optional<std::string> selectedOverlayClipId;
        std::optional<std::string> selectedAudioClipId;
        std::optional<std::string> selectedGpsClipId;
        std::optional<std::string> selectedAudioTrackId;
        std::set<int64_t> hiddenOverlayTracks;
        MediaAssetList assets;
        bool playing = false;
        bool operator==(const ProjectLook&) const = default;
    };
    ProjectLook projectLook() const;
    // A change that only restyles overlay clips (their ids, rows and times kept, nothing else of
    // the project changed) takes the new clips into the layout in place and repaints their boxes;
    // false when the change needs the whole rebuild.
    bool restyleOverlayClipsInPlace();
    // What a change asks for: the work runs once, after the event being handled, before the paint
    // it needs (the paint's request is a posted event of low priority, so the queued call comes
    // first), or earlier when an event or a caller reads the view.
    enum class QueuedWork { none, relayout, rebuild };
    // A new thumbnail of one asset: the header pictures and the strips of its clips follow it.
    void assetThumbnailChanged(const QString& assetId);
    void queueRebuild();
    void queueRelayout();
    void queueWork(QueuedWork work);
    // Runs the queued work now; const because readers of the view call it (the view itself is
    // never a const object).
    void settleQueuedRebuild() const;
    void setDragHighlight(bool on);
    void repaintStrips(const std::optional<QRectF>& before, const std::optional<QRectF>& after);
    std::optional<QRectF> hoverMarkerStrip() const;
    std::optional<QRectF> snapGuideStrip() const;
    void syncScrollBars();
    void syncLanes();
    // Tells the cache which tiles the clips in view show now.
    void layOutFilmstrips();
    void handlePinch(const QNativeGestureEvent& gesture);
    void repaintPlayheadMove(double fromMs, double toMs);
    double contentXOf(double viewportX) const;
    double stackYOf(double viewportY) const;
    // The video clip box under a viewport point and the part of it pressed.
    VideoClipHit videoClipAt(QPointF viewportPoint) const;
    GpsClipHit gpsClipAt(QPointF viewportPoint) const;
    // The GPS clip menu: selects the clip, then offers "Remove GPS clip".
    void showGpsClipMenu(const GpsStagingClip::Ptr& clip, QPoint globalPosition);
    // The keyframe menu: lock or unlock its position, or delete it.
    void showReframeKeyframeMenu(const VideoClip::Ptr& clip, const ReframeKeyframe::Ptr& keyframe,
                                 QPoint globalPosition);
    void pressMoved(QPointF point);
    void pressReleased(QPointF point);
    // Ends a press whose release will not come: a scrub stays where it is, a trim ends as if
    // released, a move is dropped, a GPS gesture closes its transaction.
    void abandonPress();
    // Where the ghost of a moved clip paints now, in content x and stack y.
    std::optional<QRectF> ghostArea() const;
    void paintVideoDragLayer(QPainter& painter) const;
    // The hover preview's frame over the hovered tile (stack coordinates).
    void paintHoverFrame(QPainter& painter) const;
    void followHoverPreview();
    void onHoverFrameChanged();
    std::optional<QRectF> hoverFrameArea() const;
    double msAtViewportX(double viewportX) const;

    // Overlay clips (timeline_track_view_overlays.cpp).
    OverlayClipHit overlayClipAt(QPointF viewportPoint) const;
    bool overlayClipActive(const OverlayClip& clip, double playheadMs) const;
    void paintOverlayClip(QPainter& painter, const OverlayClip& clip, const QRectF& box) const;
    // The clips a gesture shows away from their stored place, and the move's outcome pill.
    void paintOverlayPreviews(QPainter& painter) const;
    std::optional<QRectF> overlayPreviewArea(const OverlayClip& clip, const OverlayClipPreview& preview) const;
    const QImage* overlaySwatch(const OverlayClip& clip) const;
    void watchOverlayPreview(const std::string& clipId);
    void repaintOverlayPreview(const std::string& clipId);
    void repaintOverlayActivity(double fromMs, double toMs);
    void repaintStackArea(const QRectF& stackArea);
    // The clip's box with its glow and border.
    void repaintOverlayClipBox(const OverlayClip& clip);
    void overlayPressMoved(QPointF point, QPointF delta);

    // Audio rows and the header column (timeline_track_view_audio.cpp).
    AudioHit audioAt(QPointF viewportPoint) const;
    void paintAudioClip(QPainter& painter, const AudioClip& clip, const QRectF& box) const;
    // The overlay row whose show/hide button lies under the point.
    std::optional<int64_t> overlayToggleAt(QPointF viewportPoint) const;
    void syncAudioHeaders();
    void syncVideoHeaderImages();
    void audioPressMoved(QPointF point, QPointF delta);
    void audioPressReleased(QPointF point, PressKind press, bool dragged);
    // File drags from the desktop (timeline_track_view_files.cpp).
    bool takeFileDragEvent(QDropEvent* event, bool drop);
    void paintFileDropBlock(QPainter& painter) const;

    // Transitions, the split tool and drops (timeline_track_view_transitions.cpp).
    TransitionHit transitionAt(QPointF viewportPoint) const;
    void paintTransitionLayer(QPainter& painter) const;
    void syncCutAffordances();
    void showTransitionKindMenu(const EligibleCut& cut, QPoint globalPosition);
    void transitionPressMoved(QPointF point, QPointF delta);
    void transitionPressReleased();
    void cancelTransitionPress();
    std::optional<QRectF> splitLineStrip() const;
    void splitToolChanged();
    QRect playheadStripInViewport(double playheadMs) const;

    ProjectState& project_;
    TimelinePanelState& panel_;
    std::unique_ptr<TimelineLayout> layout_;
    double paintedPlayheadMs_ = 0.0;
    // Where the hover marker and the snap guide were last painted (content coordinates).
    std::optional<QRectF> paintedHoverStrip_;
    std::optional<QRectF> paintedSnapStrip_;
    bool dragHighlight_ = false;

    PressKind press_ = PressKind::none;
    QPointF pressPoint_;
    QPointF lastPoint_;
    VideoClip::Ptr pressedClip_;
    GpsStagingClip::Ptr pressedGpsClip_;
    std::optional<QRectF> paintedGhostArea_;
    bool dragging_ = false;
    double pinchScale_ = 1.0;
    bool syncingScrollBars_ = false;
    QueuedWork queuedWork_ = QueuedWork::none;
    bool settlePosted_ = false;
    int rebuildCount_ = 0;
    // The panel's count of layout requests when the body was last laid out.
    uint64_t laidOutRebuildRequests_ = 0;
    // The project's look at the last whole rebuild.
    std::optional<ProjectLook> laidOutLook_;
    TimelineReframeLanes* lanes_ = nullptr;
    StudioState* studio_ = nullptr;
    std::unique_ptr<TimelineFilmstripStrips> strips_;
    channels::TextureRegistrar* hoverTextures_ = nullptr;
    std::optional<int64_t> listenedHoverTexture_;
    std::optional<QRectF> paintedHoverFrameArea_;

    OverlayClip::Ptr pressedOverlayClip_;
    std::map<std::string, QPointer<OverlayClipPreviewHolder>> watchedOverlayPreviews_;
    // Where each clip's preview was last painted, in content x and stack y.
    std::map<std::string, QRectF> paintedOverlayPreviews_;
    // The catalogue swatches by overlay id, drawn once.
    mutable std::map<std::string, QImage> overlaySwatches_;

    TransitionLayer transitionLayer_;
    TransitionHit pressedTransition_;
    BadgeAxis badgeAxis_ = BadgeAxis::undecided;
    std::map<QString, QPointer<CutPointAffordance>> cutAffordances_;
    bool splitToolShown_ = false;
    std::optional<QRectF> paintedSplitStrip_;

    AudioClip::Ptr pressedAudioClip_;
    std::string pressedLaneTrackId_;
    std::optional<int64_t> pressedOverlayToggle_;
    AudioWaveformRequests* waveforms_ = nullptr;
    QWidget* audioHeaderLayer_ = nullptr;
    std::map<std::string, EditableAudioTrackHeader*> audioHeaders_;
    std::map<int64_t, TimelineVideoImage*> videoHeaderImages_;
};

}  // namespace orvelle
