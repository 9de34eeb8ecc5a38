/*
 * Draws the scrollable timeline body and turns pointer, wheel, pinch and drag input into calls on
 * the panel state and the project. Project changes queue a rebuild or relayout that remakes the
 * layout, which painting, hit testing and the child layers then read. A press is classified once,
 * stored in press_, fed by moves and ended by a release or by abandonPress. Scroll offsets live in
 * the panel state, and the scroll bars only mirror them. Three coordinate systems meet here:
 * viewport, content x (viewport plus horizontal offset) and stack y (below the ruler plus vertical
 * offset).
 */
#include "timeline_panel/view/timeline_track_view.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QToolTip>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QPointingDevice>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "channels/texture_registrar.h"
#include "core/path_names.h"
#include "preview/view/texture_view.h"
#include "theme/paint/icon_glyphs.h"
#include "timeline_panel/model/timeline_hover_preview_controller.h"
#include "workspace/model/media_player.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/studio_theme.h"
#include "ai/model/ai_audio_drag_payload.h"
#include "ai/model/ai_audio_media.h"
#include "timeline/model/overlay_timeline_drag_payload.h"
#include "timeline_panel/model/audio_waveform_requests.h"
#include "timeline_panel/view/editable_audio_track_header.h"
#include "timeline_panel/view/timeline_video_image.h"
#include "timeline/model/transition_timeline_drag_payload.h"
#include "timeline_panel/model/timeline_hit_rules.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/paint/playhead_painter.h"
#include "timeline_panel/paint/timeline_filmstrip_cache.h"
#include "timeline_panel/paint/timeline_filmstrip_painter.h"
#include "timeline_panel/paint/timeline_filmstrip_strips.h"
#include "timeline_panel/paint/ruler_painter.h"
#include "timeline_panel/paint/timeline_panel_colors.h"
#include "timeline_panel/paint/timeline_stack_painter.h"
#include "timeline_panel/paint/video_clip_box_painter.h"
#include "timeline_panel/paint/video_drag_ghost_painter.h"
#include "timeline_panel/view/kept_look_scroll_bar.h"
#include "timeline_panel/view/timeline_reframe_lanes.h"
#include "timeline_panel/view/timeline_row_menus.h"

namespace orvelle {

namespace {
// The largest value a scroll bar takes; larger ranges are cut (the layout already saturates).
int scrollBarValue(double px) {
    // The clamp comes before the conversion because a double beyond the int range has no defined
    // int value: 3000000000.0 becomes 2147483647, and -5.0 becomes 0.
    return static_cast<int>(std::lround(std::clamp(px, 0.0, 2147483647.0)));
}

// The split tool's line: yellow at 0.95.
constexpr QRgb kSplitLineColour = 0xF2FACC15;

// A pan on a clip body starts after this much travel; the move itself arms later.
constexpr double kVideoPanSlopPx = 2.0;

// The name a clip shows: its asset's file name, or "clip" without an asset.
QString videoClipLabelOf(const ProjectState& project, const VideoClip& clip) {
    const MediaAsset::Ptr asset = project.assetById(clip.assetId);
    return asset ? QString::fromStdString(fileNameFromPath(asset->filePath)) : QStringLiteral("clip");
}

// Whether the timeline takes an in-app drag of this data: an overlay once there is footage to lay
// it over, a transition once there are two clips that could meet at a cut. Payloads that do not
// read (an unknown overlay id or transition kind) are refused here.
bool timelineTakesInAppDrag(const QMimeData* mime, const Timeline& timeline) {
    if (!mime) return false;
    // A drag that reads as a transition is settled here and is not tried as an overlay: over a
    // timeline with a single clip the answer is false.
    if (readTransitionTimelineDragPayload(*mime)) return timeline.videoClips->size() >= 2;
    return !timeline.videoClips->empty() && readOverlayTimelineDragPayload(*mime).has_value();
}

// The AI track a drag carries, when it reads as one; the timeline takes it only once something
// can fetch its file.
std::optional<AiAudioItem> aiAudioItemOf(const QMimeData* mime, const TimelinePanelState& panel) {
    const QString type = QString::fromLatin1(AiAudioDragPayload::mimeType);
    if (!mime || !panel.aiAudioDownloader() || !mime->hasFormat(type)) return std::nullopt;
    const std::optional<AiAudioDragPayload> payload = AiAudioDragPayload::decode(mime->data(type));
    if (!payload) return std::nullopt;
    const AiMedia& media = payload->media;
    // An empty model name is passed on as "no model" rather than as an empty string, so a reader
    // of the item has a single absent case to handle.
    return AiAudioItem{media.id, media.title,
                       media.model.empty() ? std::nullopt : std::optional<std::string>(media.model), media.prompt,
                       media.format};
}
}  // namespace

// The lanes, the waveform requests and the header layer are made before the first rebuild, because
// the layout pass it runs already uses them. The signals are connected after it. From then on
// layout_ is set, which the pointer and paint code relies on without testing it.
TimelineTrackView::TimelineTrackView(ProjectState& project, TimelinePanelState& panel, QWidget* parent)
    : QAbstractScrollArea(parent), project_(project), panel_(panel) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBar(new KeptLookScrollBar(Qt::Horizontal));
    setVerticalScrollBar(new KeptLookScrollBar(Qt::Vertical));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tells Qt not to clear the viewport before painting. That holds because paintEvent first
    // fills the whole dirty area with the surface colour; without that fill old pixels would
    // remain.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);
    // Moves must arrive with no button held too, as the hover marker, the cursor shape and the
    // split tool's hover line all follow them.
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    lanes_ = new TimelineReframeLanes(
        project_, panel_,
        [this](const VideoClip::Ptr& clip, const ReframeKeyframe::Ptr& keyframe, QPoint globalPosition) {
            openTimelineRowMenuAfterThisEvent(this, [this, clip, keyframe, globalPosition] {
                showReframeKeyframeMenu(clip, keyframe, globalPosition);
            });
        },
        viewport());
    waveforms_ = new AudioWaveformRequests(this);
    connect(waveforms_, &AudioWaveformRequests::changed, viewport(), qOverload<>(&QWidget::update));
    // The audio track headers: widgets in a layer over the header column under the ruler; a
    // press the layer itself gets passes on to the view.
    audioHeaderLayer_ = new QWidget(viewport());
    audioHeaderLayer_->setObjectName(QStringLiteral("audioTrackHeaders"));
    // Its hovers go on to the view too (the marker ends over the header column).
    audioHeaderLayer_->setMouseTracking(true);
    rebuild();

    // An edit tells several changes in a row (the edit, its selection, its save): the view is
    // rebuilt once for all of them.
    connect(&project_, &ProjectState::changed, this, &TimelineTrackView::queueRebuild);
    connect(&project_, &ProjectState::zoomRevisionChanged, this, &TimelineTrackView::queueRelayout);
    connect(&project_, &ProjectState::assetThumbnailChanged, this, &TimelineTrackView::assetThumbnailChanged);
    // The old position is the one last painted, not the one last announced. When the playhead
    // moves several times between two paints, the strip still on screen is therefore the one that
    // gets erased.
    connect(&project_, &ProjectState::livePlayheadMsChanged, this, [this](double timeMs) {
        repaintOverlayActivity(paintedPlayheadMs_, timeMs);
        repaintPlayheadMove(paintedPlayheadMs_, timeMs);
        lanes_->followPlayhead();
    });
    connect(&project_, &ProjectState::viewportDragActiveChanged, this, [this] { lanes_->followPlayhead(); });
    connect(&panel_, &TimelinePanelState::insta360PanelRequested, this, &TimelineTrackView::insta360PanelRequested);
    connect(&panel_, &TimelinePanelState::hoverPreviewCreated, this, &TimelineTrackView::followHoverPreview);
    // The second argument is bound by reference, so repaintStrips reads it after the exchange has
    // stored the new strip, whichever argument is evaluated first. The first argument is the strip
    // that was on screen.
    connect(&panel_, &TimelinePanelState::hoverMarkerChanged, this,
            [this] { repaintStrips(std::exchange(paintedHoverStrip_, hoverMarkerStrip()), paintedHoverStrip_); });
    connect(&panel_, &TimelinePanelState::snapGuideChanged, this,
            [this] { repaintStrips(std::exchange(paintedSnapStrip_, snapGuideStrip()), paintedSnapStrip_); });
    connect(&panel_, &TimelinePanelState::rebuildRequested, this, [this] {
        // A layout made since the request (a commit's rebuild, run first) already read the state.
        if (layout_ && laidOutRebuildRequests_ == panel_.rebuildRequestCount()) return;
        queueRelayout();
    });
    connect(&panel_, &TimelinePanelState::splitToolChanged, this, &TimelineTrackView::splitToolChanged);
    connect(&panel_, &TimelinePanelState::fileDropChanged, this, &TimelineTrackView::queueRelayout);
    connect(&panel_, &TimelinePanelState::videoDragPreviewChanged, this, [this] { viewport()->update(); });
    // The marks of what a delete would take along can be on any row.
    connect(&panel_, &TimelinePanelState::deletePreviewChanged, this, [this] { viewport()->update(); });
    // The ghost's area is in content x and stack y. Only the vertical shift is applied here, since
    // repaintStrips takes off the horizontal offset itself. At a vertical scroll of 100, a ghost
    // at stack y 150 lies 50 px under the ruler.
    connect(&panel_, &TimelinePanelState::videoDragGhostOffsetChanged, this, [this] {
        const std::optional<QRectF> before = std::exchange(paintedGhostArea_, ghostArea());
        const double vOffset = panel_.verticalScroll().offset - kTimelineRulerHeightPx;
        for (const auto& area : {before, paintedGhostArea_}) {
            if (area) repaintStrips(area->translated(0.0, -vOffset), std::nullopt);
        }
    });
    // The audio headers are not synced here: their column stays at the left edge whatever the
    // horizontal scroll, and only the vertical scroll moves them.
    connect(&panel_, &TimelinePanelState::horizontalScrollChanged, this, [this] {
        syncScrollBars();
        syncLanes();
        layOutFilmstrips();
        syncCutAffordances();
        viewport()->update();
    });
    connect(&panel_, &TimelinePanelState::verticalScrollChanged, this, [this] {
        syncScrollBars();
        syncLanes();
        syncAudioHeaders();
        layOutFilmstrips();
        syncCutAffordances();
        viewport()->update();
    });
    connect(&panel_, &TimelinePanelState::pinchingChanged, this, [this] {
        layOutFilmstrips();
        viewport()->update();
    });
    // The user's scroll bar moves go to the panel, which answers with a scroll change that syncs
    // the bar. The flag stops the values written by syncScrollBars from coming back as new,
    // rounded offsets.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!syncingScrollBars_) panel_.setHorizontalScrollOffset(value);
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!syncingScrollBars_) panel_.setVerticalScrollOffset(value);
    });
}

TimelineTrackView::~TimelineTrackView() {
    // Takes the listener off the registrar, which would otherwise keep calling a callback for a
    // view that no longer exists.
    if (hoverTextures_ && listenedHoverTexture_) hoverTextures_->setFrameAvailableListener(*listenedHoverTexture_, {});
}

// Replaces the strip bookkeeping for the given cache, or drops it when the cache is null; video
// bodies then get no filmstrip callback in paintEvent.
void TimelineTrackView::setFilmstripCache(TimelineFilmstripCache* cache) {
    strips_ = cache ? std::make_unique<TimelineFilmstripStrips>(cache) : nullptr;
    if (!cache) return;
    // New pictures repaint only the tiles they change.
    connect(cache, &TimelineFilmstripCache::tilesArrived, this,
            [this](const QString& identityKey, const QStringList& memoryKeys) {
        if (!strips_) return;
        // Tile areas come in content x and stack y. The shift takes them to the viewport, so that
        // tiles scrolled out of view fall outside it and cost no painting.
        const QPointF shift(-panel_.horizontalScroll().offset, kTimelineRulerHeightPx - panel_.verticalScroll().offset);
        for (const QRectF& area : strips_->changedTileAreas(identityKey.toStdString(), memoryKeys)) {
            viewport()->update(area.translated(shift).toAlignedRect());
        }
    });
    // The cache has to hear the current playing state now, because rebuild passes it on only when
    // the project next changes.
    cache->setPlaybackActive(project_.playing());
    layOutFilmstrips();
    viewport()->update();
}

void TimelineTrackView::setHoverTextures(channels::TextureRegistrar* textures) {
    hoverTextures_ = textures;
    followHoverPreview();
}

// The panel may not have made its preview controller yet, in which case this returns and
// hoverPreviewCreated calls it again later. The unique connection lets it be called repeatedly
// without onHoverFrameChanged running twice for a single change.
void TimelineTrackView::followHoverPreview() {
    TimelineHoverRealtimePreviewController* preview = panel_.hoverRealtimePreview();
    if (!preview) return;
    connect(preview, &TimelineHoverRealtimePreviewController::frameChanged, this,
            &TimelineTrackView::onHoverFrameChanged, Qt::UniqueConnection);
}

// Gives the frame's rectangle in content x and stack y, or nothing when no preview, no frame or no
// rectangle exists. Callers shift it by the scroll offsets before repainting.
std::optional<QRectF> TimelineTrackView::hoverFrameArea() const {
    const TimelineHoverRealtimePreviewController* preview = panel_.hoverRealtimePreview();
    if (!preview || !preview->frame() || !preview->frame()->previewRect) return std::nullopt;
    return preview->frame()->previewRect;
}

// Repaints where the frame was and where it is now, then moves the texture listener to the texture
// now shown. It also runs when the player's texture id changes, since a frame can be shown before
// its player has a texture.
void TimelineTrackView::onHoverFrameChanged() {
    const std::optional<QRectF> before = std::exchange(paintedHoverFrameArea_, hoverFrameArea());
    const QPointF shift(-panel_.horizontalScroll().offset, kTimelineRulerHeightPx - panel_.verticalScroll().offset);
    for (const auto& area : {before, paintedHoverFrameArea_}) {
        // The area is widened by 1 px on each side, so that the soft edge pixels of the rounded
        // frame are repainted along with it.
        if (area) viewport()->update(area->translated(shift).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    // New pictures of the shown texture repaint the frame's area.
    std::optional<int64_t> texture;
    const TimelineHoverRealtimePreviewController* preview = panel_.hoverRealtimePreview();
    if (preview && preview->frame()) {
        texture = preview->frame()->textureId;
        if (const MediaPlayer* player = preview->frame()->videoOutput) {
            // The player's texture comes with its first frame.
            connect(player, &MediaPlayer::textureIdChanged, this, &TimelineTrackView::onHoverFrameChanged,
                    Qt::UniqueConnection);
            // The frame's own texture wins; the player's is used only when the frame names none.
            // paintHoverFrame picks in the same order, and the two must agree or the listener
            // would watch a different texture from the one drawn.
            if (!texture) texture = player->textureId();
        }
    }
    // With the same texture the listener stays as it is. Without a registrar listenedHoverTexture_
    // is left unchanged as well, so a later call with a registrar still sees a difference and
    // registers.
    if (!hoverTextures_ || texture == listenedHoverTexture_) return;
    // The old listener goes before the new one is set, so only one texture at a time triggers
    // repaints of this area. With no new texture, the removal is all that happens.
    if (listenedHoverTexture_) hoverTextures_->setFrameAvailableListener(*listenedHoverTexture_, {});
    listenedHoverTexture_ = texture;
    if (texture) {
        // The callback holds a guarded pointer, because it can outlast the view. It reads the area
        // and the scroll offsets when it runs, so a scroll since the registration does not send
        // the repaint to the wrong place.
        hoverTextures_->setFrameAvailableListener(*texture, [view = QPointer(this)] {
            if (!view || !view->paintedHoverFrameArea_) return;
            const QPointF shift(-view->panel_.horizontalScroll().offset,
                                kTimelineRulerHeightPx - view->panel_.verticalScroll().offset);
            view->viewport()->update(view->paintedHoverFrameArea_->translated(shift).toAlignedRect());
        });
    }
}

void TimelineTrackView::paintHoverFrame(QPainter& painter) const {
    const TimelineHoverRealtimePreviewController* preview = panel_.hoverRealtimePreview();
    if (!preview || !preview->frame() || !preview->frame()->previewRect) return;
    const TimelineHoverRealtimeFrame& frame = *preview->frame();
    const QRectF area = *frame.previewRect;
    // The picture is fitted to the tile's rectangle but clipped to the preview's. When the tile is
    // larger, only the part under the preview shows; without a tile both are the same rectangle.
    const QRectF tile = frame.previewTileRect.value_or(area);
    painter.save();
    QPainterPath rounded;
    rounded.addRoundedRect(area, 3.0, 3.0);
    painter.setClipPath(rounded, Qt::IntersectClip);
    // Black lies under the picture, so the frame is visible even while no texture or no picture
    // has arrived.
    painter.fillRect(area, Qt::black);
    std::optional<int64_t> texture = frame.textureId;
    if (!texture && frame.videoOutput) texture = frame.videoOutput->textureId();
    if (texture && hoverTextures_) {
        // The picture stays lent to this paint until `pixels` goes.
        const auto pixels = hoverTextures_->newestFrame(*texture);
        if (pixels && pixels->width > 0 && pixels->height > 0) {
            // QImage wraps these bytes without copying them, which is why the lent picture must
            // outlive it. Rows are taken as tightly packed with 4 bytes a pixel: 320 pixels make a
            // row of 1280 bytes.
            const QImage image(pixels->rgba.data(), pixels->width, pixels->height, pixels->width * 4,
                               QImage::Format_RGBA8888);
            drawTurnedPicture(painter, image, tile, PictureFit::cover, frame.quarterTurns);
        }
    }
    painter.restore();
}

// Hands the strips a snapshot of the layout, the visible window, the zoom gesture and the
// selection. It must run again whenever one of these changes, which is why the scroll, pinch,
// relayout and thumbnail handlers all call it.
void TimelineTrackView::layOutFilmstrips() {
    if (!strips_ || !layout_) return;
    // A hidden view or an empty timeline needs no pictures, so the strips give up what they hold.
    // showEvent lays the view out again and so brings them back.
    if (!isVisible() || project_.timeline()->isEmpty()) {
        strips_->releaseAll();
        return;
    }
    TimelineFilmstripStrips::Pass pass;
    // The pass carries a bare pointer to the layout. When relayout replaces that object it calls
    // this method again, so that the strips get the new address.
    pass.layout = layout_.get();
    pass.project = &project_;
    pass.pinching = panel_.isPinching();
    pass.window = VisibleContentWindow{panel_.visibleContentLeft(), panel_.visibleContentRight()};
    pass.stackTop = panel_.verticalScroll().offset;
    // The window is in stack y: scrolled by 100 with 260 px under the ruler, it runs from 100 to
    // 360. A view shorter than the ruler gives an empty window instead of a negative one.
    pass.stackBottom = pass.stackTop + std::max(0.0, viewport()->height() - kTimelineRulerHeightPx);
    pass.devicePixelRatio = devicePixelRatioF() > 0.0 ? devicePixelRatioF() : 1.0;
    pass.selectedClipId = project_.selectedClipId();
    if (studio_) pass.calibration = studio_->previewCalibration();
    if (panel_.pendingClipId()) {
        // The map is shared rather than local, because the callback stored in the pass may be
        // copied and must keep the map alive. paintEvent can use a plain local map for the same
        // job, since its callback is used before it returns.
        auto shownClips = std::make_shared<std::map<std::string, VideoClipVisualLayout>>();
        for (auto& shown : panel_.videoClipVisualLayouts(project_.timeline()->videoClips)) {
            shownClips->emplace(shown.clip->clipId, shown);
        }
        pass.visualLayout = [shownClips](const VideoClip::Ptr& clip) {
            const auto found = shownClips->find(clip->clipId);
            // A clip missing from the map is placed by its own stored start and duration.
            return found != shownClips->end() ? found->second
                                              : VideoClipVisualLayout{clip, clip->timelineStartMs, clip->durationMs()};
        };
    }
    strips_->layOut(pass);
}

// The lanes get the studio first, so that the sync at the end already reads it. A null studio is
// accepted and adds no connection.
void TimelineTrackView::setStudio(StudioState* studio) {
    studio_ = studio;
    lanes_->setStudio(studio);
    // Opening or closing the 360 reframe panel shows or hides empty lanes at once.
    if (studio) connect(studio, &StudioState::changed, this, &TimelineTrackView::syncLanes);
    syncLanes();
}

void TimelineTrackView::syncLanes() {
    if (layout_) lanes_->sync(*layout_);
}

namespace {

// True when `after` holds the very records of `before` but for the one asset `assetId`.
bool onlyAssetReplaced(const MediaAssetList& before, const MediaAssetList& after, const std::string& assetId) {
    if (!before || !after || before->size() != after->size()) return false;
    for (std::size_t i = 0; i < before->size(); ++i) {
        const MediaAsset::Ptr& was = (*before)[i];
        const MediaAsset::Ptr& now = (*after)[i];
        // Records are compared by address: an unchanged asset is the same object. Going from A, B,
        // C to A, B2, C passes when B and B2 both carry the given id; a second replaced record, or
        // a null on one side, makes the answer false.
        if (was != now && !(was && now && was->assetId == assetId && now->assetId == assetId)) return false;
    }
    return true;
}

}  // namespace

// Shows a new thumbnail without a rebuild, repainting only the visible boxes of the clips that use
// the asset. A queued relayout does not stop it as a queued rebuild does, because a relayout alone
// does not renew the video header images.
void TimelineTrackView::assetThumbnailChanged(const QString& assetId) {
    // A rebuild still to come reads every asset anyway.
    if (queuedWork_ == QueuedWork::rebuild || !layout_) return;
    syncVideoHeaderImages();
    layOutFilmstrips();
    const std::string id = assetId.toStdString();
    const QPointF shift(-panel_.horizontalScroll().offset, kTimelineRulerHeightPx - panel_.verticalScroll().offset);
    const QRectF shown(QPointF(0.0, 0.0), QSizeF(viewport()->size()));
    for (const auto& clip : *layout_->timeline()->videoClips) {
        if (clip->assetId != id) continue;
        const QRectF box = layout_->videoClipBox(*clip).translated(shift);
        if (box.intersects(shown)) viewport()->update(box.toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    // The thumbnail is shown now: the laid-out look takes the assets it came with, so that the
    // next edit that only restyles an overlay clip is not taken for an asset change.
    if (laidOutLook_ && onlyAssetReplaced(laidOutLook_->assets, project_.assets(), id)) {
        laidOutLook_->assets = project_.assets();
    }
}

void TimelineTrackView::queueRebuild() {
    queueWork(QueuedWork::rebuild);
}

void TimelineTrackView::queueRelayout() {
    queueWork(QueuedWork::relayout);
}

// Keeps only the strongest request, so the enumerators must rise from none over relayout to
// rebuild. Three project changes and a zoom within one event end in a single rebuild, which
// includes the relayout.
void TimelineTrackView::queueWork(QueuedWork work) {
    queuedWork_ = std::max(queuedWork_, work);
    // One posted call serves every request until it runs. If an input event settles the work
    // earlier, the posted call finds none queued and does nothing.
    if (settlePosted_) return;
    settlePosted_ = true;
    // Naming the view as context makes Qt drop the posted call when the view is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            settlePosted_ = false;
            settleQueuedRebuild();
        },
        Qt::QueuedConnection);
}

// Brings the layout up to date at once instead of waiting for the posted call. It is const because
// const hit tests such as playheadGrabsAt and hitRegion need it, hence the cast.
void TimelineTrackView::settleQueuedRebuild() const {
    auto* self = const_cast<TimelineTrackView*>(this);
    // The request is taken out before the work starts, so that a new one made late in the pass
    // stays queued for the next settle.
    switch (std::exchange(self->queuedWork_, QueuedWork::none)) {
    case QueuedWork::rebuild:
        self->rebuild();
        break;
    case QueuedWork::relayout:
        self->relayout();
        break;
    case QueuedWork::none:
        break;
    }
}

// Collects what the stack's look depends on besides the timeline itself.
// restyleOverlayClipsInPlace compares it with the look of the last full rebuild, so anything new
// that a rebuild must react to has to be added here, or the shortcut would skip it.
TimelineTrackView::ProjectLook TimelineTrackView::projectLook() const {
    return {.selectedClipId = project_.selectedClipId(),
            .selectedOverlayClipId = project_.selectedOverlayClipId(),
            .selectedAudioClipId = project_.selectedAudioClipId(),
            .selectedGpsClipId = project_.selectedGpsClipId(),
            .selectedAudioTrackId = project_.selectedAudioTrackId(),
            .hiddenOverlayTracks = project_.hiddenOverlayTracks(),
            .assets = project_.assets(),
            .playing = project_.playing()};
}

// The cheap path for an edit that changes only how overlay clips look. It returns false, leaving
// the full rebuild to run, when there is no earlier layout, the timeline is the same object, the
// look differs, or the layout cannot be carried over. True means the view is already up to date.
bool TimelineTrackView::restyleOverlayClipsInPlace() {
    if (!layout_ || !laidOutLook_ || layout_->timeline() == project_.timeline() || !(*laidOutLook_ == projectLook())) {
        return false;
    }
    std::vector<OverlayClip::Ptr> restyled;
    std::optional<TimelineLayout> next = layout_->restyledFor(project_.timeline(), layoutInputs(), restyled);
    if (!next || restyled.empty()) return false;
    // A copy, not a reference: the refresh on the next line may change the panel's set, and the
    // comparison further down needs the old contents.
    const std::set<std::string> doomedBefore = panel_.deletePreviewIds();
    panel_.refreshDeletePreview();
    panel_.pruneOverlayPreviews();
    // In place: the lanes and the strips read this object and are not laid out again.
    *layout_ = std::move(*next);
    // Changed delete marks may touch any row, so the whole viewport is repainted; otherwise the
    // restyled boxes are enough.
    if (panel_.deletePreviewIds() != doomedBefore) {
        viewport()->update();
        return true;
    }
    for (const OverlayClip::Ptr& clip : restyled) repaintOverlayClipBox(*clip);
    return true;
}

// Brings everything in line with the project: delete marks, layout, waveforms and header images.
// The in-place path is tried first and skips all of it when it succeeds.
void TimelineTrackView::rebuild() {
    // A rebuild lays the view out again: nothing queued before it is left to do.
    queuedWork_ = QueuedWork::none;
    ++rebuildCount_;
    if (restyleOverlayClipsInPlace()) return;
    // Stored only on the full path. After an in-place restyle the look is equal by definition, so
    // the stored one is still right.
    laidOutLook_ = projectLook();
    panel_.refreshDeletePreview();
    // Filmstrip work waits while the project plays.
    if (strips_) strips_->cache()->setPlaybackActive(project_.playing());
    panel_.pruneOverlayPreviews();
    relayout();
    // Waveforms and header images hang on the project's clips and assets, not on zoom or size, so
    // they are renewed here and not in relayout.
    waveforms_->rebuild(project_);
    syncVideoHeaderImages();
}

// Makes the layout for the current size, zoom and panel state, then passes it on in a fixed order:
// panel, scroll extents, scroll bars, child layers, hover. Each step reads what the one before it
// left, so new steps that use scroll offsets belong after the attach calls.
void TimelineTrackView::relayout() {
    // Clears only a waiting relayout. A waiting rebuild has more to do than this pass, such as the
    // waveforms, and so must stay queued.
    if (queuedWork_ == QueuedWork::relayout) queuedWork_ = QueuedWork::none;
    // Read before the panel's state is: a request made while laying out (a zoom the pass fits)
    // still lays the body out again.
    laidOutRebuildRequests_ = panel_.rebuildRequestCount();
    // The layout is offered the body's size; the toolbar row above it belongs to the panel.
    const QSize size = viewport()->size();
    const TimelineLayoutInputs inputs = layoutInputs();
    // A zoom or a resize of the same timeline keeps the rows and only scales them.
    std::optional<TimelineLayout> rescaled;
    // The timeline is compared by address, so an edited project counts as different even when its
    // rows look alike and gets a layout made from scratch.
    if (layout_ && layout_->timeline() == project_.timeline()) rescaled = layout_->rescaledFor(inputs);
    layout_ = rescaled ? std::make_unique<TimelineLayout>(std::move(*rescaled))
                       : std::make_unique<TimelineLayout>(project_.timeline(), inputs);
    // Badges and fade handles take their boxes from the layout, so they are rebuilt with it; hit
    // tests would otherwise find them at the old zoom.
    transitionLayer_ = buildTransitionLayer(project_, panel_, *layout_);
    paintedOverlayPreviews_.clear();
    // A hidden body's width is not yet the panel's: its pass offers none, so the first-clip fit
    // waits for a real one.
    panel_.takeLayoutPass(*layout_, isVisible() ? width() : 0.0);
    // The panel learns the new content and view sizes here, before syncScrollBars copies its
    // extents to the bars.
    panel_.attachHorizontalScroll(layout_->contentWidth(), size.width());
    panel_.attachVerticalScroll(layout_->contentHeight(), std::max(0.0, size.height() - kTimelineRulerHeightPx));
    syncScrollBars();
    syncLanes();
    syncAudioHeaders();
    layOutFilmstrips();
    syncCutAffordances();
    // The pointer may now rest over another clip, another tile or past the end: the hover follows
    // before anything is drawn.
    panel_.reaimHover();
    viewport()->update();
}

// Relayout and the in-place restyle both take their inputs from here, so that the restyle judges
// the layout by the same conditions a full pass would use.
TimelineLayoutInputs TimelineTrackView::layoutInputs() const {
    return {.projectPxPerMs = project_.timelinePxPerMs(),
            .maxWidthPx = static_cast<double>(width()),
            .maxHeightPx = height() + kTimelineToolbarHeightPx,
            .pendingNewOverlayRow = panel_.pendingNewOverlayRow(),
            .videoMoveTargetTrack = panel_.videoMoveTargetTrack(),
            .fileDropCreateTrack = panel_.fileDropMs() ? panel_.fileDropCreateTrack() : std::nullopt};
}

// Copies the panel's two scroll axes to the bars. Setting a range can itself change the value and
// emit valueChanged, so the flag covers the range calls as well as the value calls.
void TimelineTrackView::syncScrollBars() {
    syncingScrollBars_ = true;
    const TimelineScrollAxis& horizontal = panel_.horizontalScroll();
    // The range must come before the value, because a scroll bar cuts the value to its range: an
    // offset of 900 set while the old maximum is 500 would end up as 500.
    horizontalScrollBar()->setRange(0, scrollBarValue(horizontal.maxExtent));
    horizontalScrollBar()->setPageStep(scrollBarValue(horizontal.viewportExtent));
    horizontalScrollBar()->setValue(scrollBarValue(horizontal.offset));
    const TimelineScrollAxis& vertical = panel_.verticalScroll();
    verticalScrollBar()->setRange(0, scrollBarValue(vertical.maxExtent));
    verticalScrollBar()->setPageStep(scrollBarValue(vertical.viewportExtent));
    verticalScrollBar()->setValue(scrollBarValue(vertical.offset));
    syncingScrollBars_ = false;
}

void TimelineTrackView::scrollContentsBy(int, int) {
    // The offsets live in the panel state, which repaints on its own notification.
}

// The layout made while the view was hidden offered the panel a width of 0 and released the
// filmstrips. Showing the view needs a new pass with the real width.
void TimelineTrackView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    relayout();
}

void TimelineTrackView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Takes a viewport x to content x: scrolled by 500, the pixel at 120 is content x 620. Hit tests
// and gestures use content x, since the layout knows nothing of scrolling.
double TimelineTrackView::contentXOf(double viewportX) const {
    return viewportX + panel_.horizontalScroll().offset;
}

double TimelineTrackView::msAtViewportX(double viewportX) const {
    return layout_->msForContentX(contentXOf(viewportX));
}

// The strip is rounded outwards to whole pixels, so a playhead between two pixels leaves no trace
// when it moves on.
QRect TimelineTrackView::playheadStripInViewport(double playheadMs) const {
    const QRectF strip = PlayheadPainter(layout_->pxPerMs()).paintedStrip(playheadMs, viewport()->height());
    return strip.translated(-panel_.horizontalScroll().offset, 0.0).toAlignedRect();
}

// The union is one rectangle over both strips. It is small during playback, but a seek from x 100
// to x 900 repaints everything in between.
void TimelineTrackView::repaintPlayheadMove(double fromMs, double toMs) {
    viewport()->update(playheadStripInViewport(fromMs) | playheadStripInViewport(toMs));
}

std::optional<QRectF> TimelineTrackView::hoverMarkerStrip() const {
    const std::optional<double> x = panel_.hoverX();
    if (!x) return std::nullopt;
    return HoverMarkerPainter().paintedStrip(*x, viewport()->height());
}

std::optional<QRectF> TimelineTrackView::snapGuideStrip() const {
    const std::optional<double> ms = panel_.snapGuideMs();
    if (!ms) return std::nullopt;
    return SnapGuidePainter(layout_->pxPerMs()).paintedStrip(*ms, viewport()->height());
}

// Takes strips in content x, with y already in the viewport, and repaints each separately, so two
// strips far apart do not repaint the space between them.
void TimelineTrackView::repaintStrips(const std::optional<QRectF>& before, const std::optional<QRectF>& after) {
    const double offset = panel_.horizontalScroll().offset;
    for (const auto& strip : {before, after}) {
        if (strip) viewport()->update(strip->translated(-offset, 0.0).toAlignedRect());
    }
}

// The ruler is left out because a press there scrubs anyway. The distance is measured in content x
// on both sides, so the scroll offset does not matter, and the limit itself still counts as a hit.
bool TimelineTrackView::playheadGrabsAt(QPointF viewportPoint) const {
    settleQueuedRebuild();
    if (viewportPoint.y() < kTimelineRulerHeightPx) return false;
    const double distance = contentXOf(viewportPoint.x()) - layout_->xForMs(project_.playheadMs());
    return std::abs(distance) <= kPlayheadGrabSlopPx;
}

// Looks up where a named part of the view lies now, in viewport coordinates. An unknown key, a
// clip that is gone or a part not shown gives an empty rectangle. Queued work is settled first, so
// the answer fits the current project.
QRect TimelineTrackView::hitRegion(const QString& key) const {
    settleQueuedRebuild();
    const double offset = panel_.horizontalScroll().offset;
    const int viewportWidth = viewport()->width();
    const int viewportHeight = viewport()->height();
    const int rulerHeight = static_cast<int>(kTimelineRulerHeightPx);
    if (key == QLatin1String("timeline-ruler")) {
        // The ruler ends with the content: content 1000 px wide and scrolled by 700 ends at
        // viewport x 300, even in a view 800 px wide.
        const int contentRight = scrollBarValue(layout_->contentWidth() - offset);
        return QRect(0, 0, std::min(viewportWidth, contentRight), rulerHeight);
    }
    if (key == QLatin1String("timeline-playhead-handle")) return playheadStripInViewport(project_.playheadMs());
    if (key == QLatin1String("timeline-playhead-grab")) {
        const double x = layout_->xForMs(project_.playheadMs()) - offset;
        return QRectF(x - kPlayheadGrabSlopPx, kTimelineRulerHeightPx, 2.0 * kPlayheadGrabSlopPx,
                      viewportHeight - kTimelineRulerHeightPx)
            .toAlignedRect();
    }
    if (key == QLatin1String("timeline-empty-tap-seek-layer")) {
        return QRect(0, rulerHeight, viewportWidth, std::max(0, viewportHeight - rulerHeight));
    }
    if (key == QLatin1String("timeline-hover-marker") || key == QLatin1String("timeline-snap-guide")) {
        const auto strip = key == QLatin1String("timeline-hover-marker") ? hoverMarkerStrip() : snapGuideStrip();
        return strip ? strip->translated(-offset, 0.0).toAlignedRect() : QRect();
    }
    if (key == QLatin1String("timeline-cut-tool-layer")) {
        return panel_.splitToolActive() ? QRect(0, 0, viewportWidth, viewportHeight) : QRect();
    }
    const auto inView = [&](const QRectF& stackBox) {
        return stackBox.translated(-offset, kTimelineRulerHeightPx - panel_.verticalScroll().offset).toAlignedRect();
    };
    if (key.startsWith(QLatin1String("overlay-clip-"))) {
        // The number is the length of the prefix, as in the branches below (11, 9 and 11), and
        // must change with it. For "overlay-clip-a1" the id is "a1".
        const std::string id = key.mid(13).toStdString();
        for (const auto& clip : *layout_->timeline()->overlayClips) {
            if (clip->clipId == id) return inView(layout_->overlayClipBox(*clip));
        }
        return QRect();
    }
    if (key.startsWith(QLatin1String("video-clip-"))) {
        const std::string id = key.mid(11).toStdString();
        for (const auto& clip : *layout_->timeline()->videoClips) {
            if (clip->clipId == id) return inView(layout_->videoClipBox(*clip));
        }
        return QRect();
    }
    if (key.startsWith(QLatin1String("gps-clip-"))) {
        const std::string id = key.mid(9).toStdString();
        if (!layout_->gpsRowShown()) return QRect();
        for (const auto& clip : *layout_->timeline()->gpsStagingClips) {
            if (clip->clipId == id) return inView(layout_->gpsClipBox(*clip));
        }
        return QRect();
    }
    if (key.startsWith(QLatin1String("audio-clip-"))) {
        const std::string id = key.mid(11).toStdString();
        const auto& rows = layout_->audioRows();
        // An audio clip's box needs the index of its row, so the rows are walked rather than the
        // timeline's own clip list.
        for (std::size_t row = 0; row < rows.size(); ++row) {
            for (const auto& clip : rows[row].clips) {
                if (clip->id == id) return inView(layout_->audioClipBox(*clip, row));
            }
        }
        return QRect();
    }
    for (const auto& badge : transitionLayer_.badges) {
        if (key == QStringLiteral("transition-badge-") + QString::fromStdString(badge.transitionId)) {
            return inView(badge.box);
        }
    }
    for (const auto& fade : transitionLayer_.fades) {
        if (key == QStringLiteral("fade-handle-") + QString::fromStdString(fade.transitionId)) {
            return inView(fade.handle);
        }
    }
    if (key == QLatin1String("timeline-track-headers")) {
        // The column stays at the left edge of the view whatever the scroll.
        return QRect(0, rulerHeight, static_cast<int>(kTimelineHeaderWidthPx),
                     std::max(0, viewportHeight - rulerHeight));
    }
    return QRect();
}

// Paints from the back to the front: surface, drag highlight, the stack clipped under the ruler,
// then the ruler, playhead and guide lines over everything. It also records where the moving lines
// were drawn, which the later partial repaints need in order to erase them.
void TimelineTrackView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    painter.fillRect(dirty, QColor(theme::kSurface));
    // An empty timeline shows only the panel's hint over the body.
    if (project_.timeline()->isEmpty()) return;
    const double hOffset = panel_.horizontalScroll().offset;
    const double vOffset = panel_.verticalScroll().offset;
    const double height = viewport()->height();

    if (dragHighlight_) {
        // Under the ruler and the stack, over the whole content.
        const QRectF content(-hOffset, 0.0, layout_->contentWidth(), height);
        painter.fillRect(content, QColor::fromRgba(timeline_colors::kDragHighlightFill));
        painter.setPen(QPen(QColor::fromRgba(timeline_colors::kDragHighlightBorder), 1.0));
        painter.setBrush(Qt::NoBrush);
        // The half pixel inset centres the 1 px pen on pixel middles: an edge at 0 is drawn from 0
        // to 1 and stays sharp, and the frame stays inside the content.
        painter.drawRect(content.adjusted(0.5, 0.5, -0.5, -0.5));
    }

    // The stack under the ruler, in content x and stack y.
    painter.save();
    // Keeps rows scrolled upwards from being painted over the ruler.
    painter.setClipRect(QRectF(0, kTimelineRulerHeightPx, viewport()->width(), height - kTimelineRulerHeightPx));
    painter.translate(-hOffset, kTimelineRulerHeightPx - vOffset);
    // The dirty area taken through the inverse of the painter's translation: scrolled down by 100,
    // a dirty pixel 20 px below the ruler is stack y 120.
    const QRectF stackVisible = QRectF(dirty).translated(hOffset, vOffset - kTimelineRulerHeightPx);
    TimelineStackPainter::Rows rows{
        .overlayTrackVisible = [this](int64_t track) { return project_.isOverlayTrackVisible(track); },
        .headerColumnX = hOffset,
        .plainSurface = dragHighlight_ ? std::nullopt : std::optional<QRgb>(theme::kSurface),
        .selectedVideoClipId = project_.selectedClipId(),
        .selectedOverlayClipId = project_.selectedOverlayClipId(),
        .selectedAudioClipId = project_.selectedAudioClipId(),
        .selectedGpsClipId = project_.selectedGpsClipId(),
        .videoClipLabel = [this](const VideoClip& clip) { return videoClipLabelOf(project_, clip); },
        .gpsClipLook =
            [this](const GpsStagingClip& clip) {
                const GpsClipTexts texts = gpsClipTexts(project_, clip);
                return GpsClipBoxPainter::Clip{.name = texts.name,
                                               .info = texts.info,
                                               .attached = texts.attached,
                                               .selected = project_.selectedGpsClipId() == clip.clipId};
            }};
    // Filled only while the panel has a clip gesture pending. The callback refers to this local
    // map, so the map must outlive the paint call further down, which it does as both are in this
    // function.
    std::map<std::string, VideoClipVisualLayout> shownClips;
    if (panel_.pendingClipId()) {
        for (auto& shown : panel_.videoClipVisualLayouts(project_.timeline()->videoClips)) {
            shownClips.emplace(shown.clip->clipId, shown);
        }
        rows.videoVisualLayout = [&shownClips](const VideoClip::Ptr& clip) {
            const auto found = shownClips.find(clip->clipId);
            return found != shownClips.end() ? found->second
                                             : VideoClipVisualLayout{clip, clip->timelineStartMs, clip->durationMs()};
        };
    }
    if (strips_) {
        rows.paintVideoBody = [this](QPainter& layer, const VideoClip& clip, const QRectF& body) {
            const TimelineFilmstripStrip* strip = strips_->stripFor(clip.clipId);
            if (strip) {
                // A clip with a strip paints its tiles; one without a strip gets a labelled
                // placeholder.
                TimelineFilmstripPainter(strips_->cache(), *strip).paint(layer, body);
            } else {
                VideoThumbnailPlaceholderPainter(videoClipLabelOf(project_, clip)).paint(layer, body);
            }
        };
    }
    rows.overlayMoveOriginRow = panel_.overlayMoveOriginRow();
    rows.overlayMoveTargetRow = panel_.overlayMoveTargetRow();
    rows.paintOverlayClip = [this](QPainter& layer, const OverlayClip& clip, const QRectF& box) {
        paintOverlayClip(layer, clip, box);
    };
    // Later calls paint over earlier ones: the hover frame lies lowest, then badges and fades, the
    // overlay previews, the video drag, and the file drop block on top.
    rows.paintOverClips = [this](QPainter& layer) {
        paintHoverFrame(layer);
        paintTransitionLayer(layer);
        paintOverlayPreviews(layer);
        paintVideoDragLayer(layer);
        paintFileDropBlock(layer);
    };
    rows.deletePreviewIds = &panel_.deletePreviewIds();
    rows.paintAudioClip = [this](QPainter& layer, const AudioClip& clip, const QRectF& box) {
        paintAudioClip(layer, clip, box);
    };
    rows.selectedAudioTrackId = project_.selectedAudioTrackId();
    rows.fileDropCreateTrack = panel_.fileDropMs() ? panel_.fileDropCreateTrack() : std::nullopt;
    rows.videoRowHeader = [this](int64_t track) {
        // A row without a stored header image keeps the plain text "Video" and no thumbnail.
        VideoRowHeader header{.trackIndex = track, .fileName = QStringLiteral("Video")};
        if (const auto found = videoHeaderImages_.find(track); found != videoHeaderImages_.end()) {
            header.fileName = found->second->label();
            header.thumbnail = found->second->image();
        }
        return header;
    };
    TimelineStackPainter(*layout_, std::move(rows)).paint(painter, stackVisible);
    painter.restore();

    painter.save();
    // The ruler, playhead and guides scroll sideways only, so this second pass shifts x alone and
    // keeps y as in the viewport.
    painter.translate(-hOffset, 0.0);
    const QRectF contentDirty = QRectF(dirty).translated(hOffset, 0.0);
    // Scrolled sideways, the ruler's start slides under the corner above the track-header column,
    // as the clips slide under the column itself.
    const QRectF rulerArea(hOffset + kTimelineHeaderWidthPx, 0.0, viewport()->width(), kTimelineRulerHeightPx);
    if (const QRectF rulerDirty = contentDirty.intersected(rulerArea); !rulerDirty.isEmpty()) {
        painter.save();
        painter.setClipRect(rulerArea, Qt::IntersectClip);
        RulerPainter(layout_->pxPerMs(), layout_->endMs()).paint(painter, rulerDirty, kTimelineRulerHeightPx);
        painter.restore();
    }
    // Remembered for livePlayheadMsChanged, which repaints from this position to the new one.
    // Painting a different value from the stored one would leave an old line behind.
    paintedPlayheadMs_ = project_.playheadMs();
    PlayheadPainter(layout_->pxPerMs()).paint(painter, paintedPlayheadMs_, height);
    // While the split tool is armed its own line marks the pointer, and the hover marker stays
    // hidden.
    if (const std::optional<double> hoverX = panel_.hoverX(); hoverX && !panel_.splitToolActive()) {
        HoverMarkerPainter().paint(painter, *hoverX, height);
    }
    if (const std::optional<QRectF> splitLine = splitLineStrip()) {
        // The line is 2 px wide and starts 1 px into its strip: a strip at x 40 gives a line from
        // 41 to 43.
        painter.fillRect(QRectF(splitLine->left() + 1.0, 0.0, 2.0, height), QColor::fromRgba(kSplitLineColour));
    }
    paintedSplitStrip_ = splitLineStrip();
    if (const std::optional<double> guideMs = panel_.snapGuideMs()) {
        SnapGuidePainter(layout_->pxPerMs()).paint(painter, *guideMs, height);
    }
    // These record what is now on screen, so that the next hover or snap change knows which strip
    // to erase.
    paintedHoverStrip_ = hoverMarkerStrip();
    paintedSnapStrip_ = snapGuideStrip();
    painter.restore();
}

// The vertical counterpart of contentXOf: it takes off the ruler and adds the scroll, so the pixel
// right under the ruler at a scroll of 80 is stack y 80.
double TimelineTrackView::stackYOf(double viewportY) const {
    return viewportY - kTimelineRulerHeightPx + panel_.verticalScroll().offset;
}

// Finds the video clip and the part of it under a viewport point; above the stack or on no clip
// the result has no clip. The first match decides, so the close button wins over the trim handles
// and the handles win over the body.
TimelineTrackView::VideoClipHit TimelineTrackView::videoClipAt(QPointF viewportPoint) const {
    if (viewportPoint.y() < kTimelineRulerHeightPx) return {};
    const QPointF point(contentXOf(viewportPoint.x()), stackYOf(viewportPoint.y()));
    // The layouts as shown are tested, not the stored times, so a clip being moved or trimmed is
    // hit where the user sees it.
    const auto layouts = panel_.videoClipVisualLayouts(project_.timeline()->videoClips);
    // Later boxes lie on top.
    for (auto it = layouts.rbegin(); it != layouts.rend(); ++it) {
        const QRectF box = layout_->videoClipBoxAt(it->clip->trackIndex, it->startMs, it->durationMs);
        if (!box.contains(point)) continue;
        const VideoClipBoxPainter::Clip look{.selected = project_.selectedClipId() == it->clip->clipId,
                                             .spanPx = it->durationMs * layout_->pxPerMs()};
        // The hit carries the project's own record of the clip, looked up by id, and not the one
        // in the visual layout.
        VideoClip::Ptr stored = project_.videoClipById(it->clip->clipId);
        if (VideoClipBoxPainter::showsCloseButton(look) && VideoClipBoxPainter::closeButtonRect(box).contains(point)) {
            return {stored, PressKind::videoClose};
        }
        if (VideoClipBoxPainter::startHandleRect(box).contains(point)) return {stored, PressKind::videoTrimStart};
        if (VideoClipBoxPainter::endHandleRect(box).contains(point)) return {stored, PressKind::videoTrimEnd};
        return {stored, PressKind::videoBody};
    }
    return {};
}

TimelineTrackView::GpsClipHit TimelineTrackView::gpsClipAt(QPointF viewportPoint) const {
    if (viewportPoint.y() < kTimelineRulerHeightPx || !layout_->gpsRowShown()) return {};
    const QPointF point(contentXOf(viewportPoint.x()), stackYOf(viewportPoint.y()));
    const auto& clips = *project_.timeline()->gpsStagingClips;
    for (auto it = clips.rbegin(); it != clips.rend(); ++it) {
        const QRectF box = layout_->gpsClipBox(**it);
        if (!box.contains(point)) continue;
        const GpsClipBoxPainter::Clip look{.selected = project_.selectedGpsClipId() == (*it)->clipId,
                                           .spanPx = (*it)->lengthMs() * layout_->pxPerMs()};
        // Unlike the video clips, handles count only while they are shown, which depends on the
        // selection and on the clip's width in pixels. Otherwise the same spot is the body and a
        // press there moves the clip.
        if (GpsClipBoxPainter::showsHandles(look)) {
            if (GpsClipBoxPainter::startHandleRect(box).contains(point)) return {*it, PressKind::gpsTrimStart};
            if (GpsClipBoxPainter::endHandleRect(box).contains(point)) return {*it, PressKind::gpsTrimEnd};
        }
        return {*it, PressKind::gpsBody};
    }
    return {};
}

void TimelineTrackView::showGpsClipMenu(const GpsStagingClip::Ptr& clip, QPoint globalPosition) {
    // The clip is selected before the menu opens and stays selected when the menu is dismissed.
    project_.selectGpsStagingClip(clip->clipId);
    QMenu menu;
    prepareTimelineRowMenu(menu, QStringLiteral("gpsClipMenu"));
    addTimelineRowMenuItem(menu, theme::glyph::deleteGlyph, tr("Remove GPS clip"), QStringLiteral("remove"));
    // The view may be gone once the menu closes; the project outlives it.
    ProjectState* project = &project_;
    const std::string clipId = clip->clipId;
    if (execTimelineRowMenu(menu, globalPosition) == QLatin1String("remove")) project->deleteGpsStagingClip(clipId);
}

// Opens the menu of one keyframe and blocks until it closes. The labels come from the keyframe as
// it was when the menu opened, and the choice is applied to that same state: a locked one offers
// to unlock and is set to unlocked.
void TimelineTrackView::showReframeKeyframeMenu(const VideoClip::Ptr& clip, const ReframeKeyframe::Ptr& keyframe,
                                                const QPoint globalPosition) {
    QMenu menu;
    prepareTimelineRowMenu(menu, QStringLiteral("reframeKeyframeMenu"));
    addTimelineRowMenuItem(menu, keyframe->lockAfter ? theme::glyph::lockOpen : theme::glyph::lock,
                           keyframe->lockAfter ? tr("Unlock position") : tr("Lock position"), QStringLiteral("lock"));
    addTimelineRowMenuItem(menu, theme::glyph::deleteGlyph, tr("Delete keyframe"), QStringLiteral("delete"));
    // The view may be gone once the menu closes; then nothing happens.
    const QPointer<TimelineTrackView> alive(this);
    const QString chosen = execTimelineRowMenu(menu, globalPosition);
    if (!alive || chosen.isEmpty()) return;
    const double timeMs = keyframe->sourceTimeMs;
    if (chosen == QLatin1String("lock")) {
        project_.setReframeKeyframeLockAfter(clip->clipId, !keyframe->lockAfter, timeMs);
        // The selection is made without moving the playhead, and the 360 panel is then asked for
        // so that the selected keyframe shows there.
        project_.selectReframeKeyframe(clip->clipId, timeMs, KeyframeSeek::stay);
        emit insta360PanelRequested();
    } else if (chosen == QLatin1String("delete")) {
        // The delete call names only the clip, so the keyframe has to be selected first to say
        // which one goes.
        project_.selectReframeKeyframe(clip->clipId, timeMs, KeyframeSeek::stay);
        project_.deleteReframeKeyframe(clip->clipId);
    }
}

// Classifies the press and begins the gestures that start at once. The split tool comes first,
// then a right press looks for something with a menu, then a left press picks the part it holds.
// Every left press that gets that far leaves press_ set until a release or abandonPress.
void TimelineTrackView::mousePressEvent(QMouseEvent* event) {
    // A press whose release never reached the view (a second button pressed during a drag, or a
    // menu that took the pointer) ends first: left open, a GPS gesture's edit transaction would
    // keep every later edit out of the undo history and the save.
    abandonPress();
    if (panel_.splitToolActive()) {
        // The split layer takes every press: nothing under it runs while the tool is armed.
        if (event->button() == Qt::LeftButton && press_ == PressKind::none) {
            press_ = PressKind::splitLayer;
            // The split layer is given content x but viewport y. The hover and the commit use the
            // same mix, so the three must be changed together.
            panel_.pressSplitLayer(*layout_, QPointF(contentXOf(event->position().x()), event->position().y()));
        }
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        const QPoint global = event->globalPosition().toPoint();
        // Hits are tried in order, and the first one opens its menu: a badge lying on a video clip
        // gets the press before the clip does. A right press on nothing goes to the base class
        // below.
        if (const TransitionHit hit = transitionAt(event->position()); hit.part != PressKind::none) {
            const QString id = QString::fromStdString(hit.transitionId);
            hit.part == PressKind::fadeHandle ? emit fadeMenuRequested(id, global)
                                              : emit transitionMenuRequested(id, global);
            event->accept();
            return;
        }
        if (const OverlayClipHit hit = overlayClipAt(event->position()); hit.clip) {
            emit overlayClipMenuRequested(QString::fromStdString(hit.clip->clipId), global);
            event->accept();
            return;
        }
        if (const AudioHit hit = audioAt(event->position()); hit.clip) {
            // The menu opens without a drag and without the audio panel.
            emit audioClipMenuRequested(QString::fromStdString(hit.clip->id), global);
            event->accept();
            return;
        }
        if (const GpsClipHit hit = gpsClipAt(event->position()); hit.clip) {
            openTimelineRowMenuAfterThisEvent(this, [this, clip = hit.clip, global] { showGpsClipMenu(clip, global); });
            event->accept();
            return;
        }
        if (const VideoClipHit hit = videoClipAt(event->position()); hit.clip) {
            // A keyframe within reach takes the press; elsewhere the clip's menu opens.
            const double boxLeft = layout_->xForMs(hit.clip->timelineStartMs);
            // Measured from the clip's left edge: a box starting at content x 300 with the pointer
            // at 345 gives 45, which is what the keyframe search expects.
            const double localX = contentXOf(event->position().x()) - boxLeft;
            if (const auto keyframe = reframeKeyframeNearPointer(*hit.clip, layout_->pxPerMs(), localX)) {
                openTimelineRowMenuAfterThisEvent(this, [this, clip = hit.clip, keyframe, global] {
                    showReframeKeyframeMenu(clip, keyframe, global);
                });
            } else {
                emit videoClipMenuRequested(QString::fromStdString(hit.clip->clipId), global);
            }
            event->accept();
            return;
        }
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // An empty timeline shows only the hint: there is no ruler or track to press.
    if (project_.timeline()->isEmpty()) {
        event->accept();
        return;
    }
    pressPoint_ = event->position();
    lastPoint_ = pressPoint_;
    dragging_ = false;
    pressedClip_.reset();
    pressedGpsClip_.reset();
    pressedOverlayClip_.reset();
    const TransitionHit transitionHit = transitionAt(pressPoint_);
    // An overlay under a badge is not looked up at all, and below a video clip hides a GPS clip in
    // the same way. The branches further down rely on this.
    const OverlayClipHit overlayHit =
        transitionHit.part != PressKind::none ? OverlayClipHit{} : overlayClipAt(pressPoint_);
    const VideoClipHit clipHit = videoClipAt(pressPoint_);
    const GpsClipHit gpsHit = clipHit.clip ? GpsClipHit{} : gpsClipAt(pressPoint_);
    const AudioHit audioHit = audioAt(pressPoint_);
    const std::optional<int64_t> overlayToggle = overlayToggleAt(pressPoint_);
    pressedAudioClip_.reset();
    pressedLaneTrackId_.clear();
    pressedOverlayToggle_.reset();
    // The order of these branches is the priority. The ruler and the row toggles come before any
    // clip, audio clips before badges, badges before overlay clips, and the playhead after every
    // clip.
    if (pressPoint_.y() < kTimelineRulerHeightPx) {
        press_ = PressKind::ruler;
    } else if (overlayToggle) {
        press_ = PressKind::overlayToggle;
        pressedOverlayToggle_ = overlayToggle;
    } else if (audioHit.clip) {
        press_ = audioHit.part;
        pressedAudioClip_ = audioHit.clip;
        // The body's gesture begins at the press; a handle's when it is dragged.
        if (press_ == PressKind::audioBody) panel_.pressAudioClip(audioHit.clip);
    } else if (transitionHit.part != PressKind::none) {
        // Badges and fade handles lie over the video clips.
        press_ = transitionHit.part;
        pressedTransition_ = transitionHit;
        badgeAxis_ = BadgeAxis::undecided;
    } else if (overlayHit.clip) {
        press_ = overlayHit.part;
        pressedOverlayClip_ = overlayHit.clip;
        if (press_ == PressKind::overlayBody) {
            // The move begins at the press, not at the first travel, so a release or an abandoned
            // press must end it even when the pointer never moved.
            panel_.beginOverlayClipMove(overlayHit.clip);
            watchOverlayPreview(overlayHit.clip->clipId);
        }
    } else if (gpsHit.clip) {
        press_ = gpsHit.part;
        pressedGpsClip_ = gpsHit.clip;
        // The body's gesture begins at the press; a handle's when it is dragged.
        if (press_ == PressKind::gpsBody) panel_.beginGpsClipGesture(gpsHit.clip);
    } else if (clipHit.clip) {
        // A clip under the pointer takes the press before the playhead grab zone below it.
        press_ = clipHit.part;
        pressedClip_ = clipHit.clip;
    } else if (playheadGrabsAt(pressPoint_)) {
        press_ = PressKind::playhead;
    } else if (audioHit.part == PressKind::audioLane) {
        // A bare lane comes after the playhead, so the playhead can still be grabbed where it
        // crosses an audio row without a clip.
        press_ = PressKind::audioLane;
        pressedLaneTrackId_ = audioHit.laneTrackId;
    } else {
        press_ = PressKind::emptyArea;
    }
    event->accept();
}

// With no press under way it only updates the cursor and the hover; with one it feeds the gesture
// through pressMoved.
void TimelineTrackView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (panel_.splitToolActive()) {
        // While a button is held the hover is left alone, so the cut chosen at the press does not
        // wander before the release.
        if (press_ == PressKind::none) panel_.updateSplitHover(*layout_, QPointF(contentXOf(point.x()), point.y()));
        event->accept();
        return;
    }
    if (press_ == PressKind::none) {
        PressKind part = transitionAt(point).part;
        if (part == PressKind::none) part = overlayClipAt(point).part;
        if (part == PressKind::none) part = videoClipAt(point).part;
        if (part == PressKind::none) part = gpsClipAt(point).part;
        if (part == PressKind::none) part = audioAt(point).part;
        // A bare lane counts as nothing here, so the playhead's cursor can show over it, matching
        // the order of presses.
        if (part == PressKind::audioLane) part = PressKind::none;
        const bool overHandle = part == PressKind::videoTrimStart || part == PressKind::videoTrimEnd ||
                                part == PressKind::gpsTrimStart || part == PressKind::gpsTrimEnd ||
                                part == PressKind::overlayTrimStart || part == PressKind::overlayTrimEnd ||
                                part == PressKind::transitionEdge || part == PressKind::fadeHandle ||
                                part == PressKind::audioTrimStart || part == PressKind::audioTrimEnd;
        const bool overPlayhead = part == PressKind::none && playheadGrabsAt(point);
        const bool overButton = part == PressKind::transitionBadge || part == PressKind::overlayClose ||
                                part == PressKind::audioClose || overlayToggleAt(point).has_value();
        // A resize handle outranks a button, a button outranks the playhead, and a clip's body
        // keeps the plain arrow.
        viewport()->setCursor(overHandle     ? Qt::SizeHorCursor
                              : overButton   ? Qt::PointingHandCursor
                              : overPlayhead ? Qt::SplitHCursor
                                             : Qt::ArrowCursor);
        panel_.handleHover(contentXOf(point.x()), layout_->pxPerMs(), project_.timeline()->isEmpty());
        return;
    }
    pressMoved(point);
    event->accept();
}

// Feeds a move to the gesture that the press began. Most gestures take the step since the previous
// event, so lastPoint_ is renewed on every call, even before a gesture has armed. A gesture that
// arms later has to make up for those early steps itself.
void TimelineTrackView::pressMoved(QPointF point) {
    const QPointF delta = point - lastPoint_;
    lastPoint_ = point;
    const double pxPerMs = layout_->pxPerMs();
    switch (press_) {
        case PressKind::ruler:
        case PressKind::playhead:
            if (!dragging_) {
                if (std::abs(point.x() - pressPoint_.x()) < QApplication::startDragDistance()) return;
                dragging_ = true;
                // The scrub begins at the place that was pressed and then jumps to the pointer, so
                // the travel needed to arm it is not lost.
                panel_.beginScrub(msAtViewportX(pressPoint_.x()));
            }
            panel_.previewScrub(msAtViewportX(point.x()));
            return;
        case PressKind::videoTrimStart:
        case PressKind::videoTrimEnd: {
            double dx = delta.x();
            if (!dragging_) {
                // A trim arms at the first horizontal change; moving straight up or down begins
                // nothing. Pressed at x 200 and moved to x 203, it begins and trims by 3.
                if (point.x() == pressPoint_.x()) return;
                dragging_ = true;
                panel_.beginVideoClipTrim(pressedClip_);
                dx = point.x() - pressPoint_.x();
            }
            if (press_ == PressKind::videoTrimEnd) {
                panel_.updateVideoClipTrimEnd(dx, pxPerMs);
            } else {
                panel_.updateVideoClipTrimStart(dx, pxPerMs);
            }
            return;
        }
        case PressKind::emptyArea:
            // Travel along either axis spoils the tap, and the flag stays set even when the
            // pointer comes back to where it started.
            dragging_ = dragging_ || std::abs(point.x() - pressPoint_.x()) >= QApplication::startDragDistance() ||
                        std::abs(point.y() - pressPoint_.y()) >= QApplication::startDragDistance();
            return;
        case PressKind::gpsBody:
            // No arming distance: the first move moves the clip.
            panel_.moveGpsClip(delta.x(), pxPerMs);
            dragging_ = true;
            return;
        case PressKind::gpsTrimStart:
        case PressKind::gpsTrimEnd: {
            double dx = delta.x();
            if (!dragging_) {
                if (point.x() == pressPoint_.x()) return;
                dragging_ = true;
                // Unlike the body, a handle opens its gesture only now, so a mere click on a
                // handle changes nothing in the clip.
                panel_.beginGpsClipGesture(pressedGpsClip_);
                dx = point.x() - pressPoint_.x();
            }
            press_ == PressKind::gpsTrimEnd ? panel_.trimGpsClipEnd(dx, pxPerMs) : panel_.trimGpsClipStart(dx, pxPerMs);
            return;
        }
        case PressKind::videoBody: {
            QPointF step = delta;
            if (!dragging_) {
                const QPointF travel = point - pressPoint_;
                // Travel is the straight distance: (1, 1) is about 1.4 px and waits, (2, 1) is
                // about 2.2 px and arms. The first step is then the whole travel, so the clip does
                // not lag behind the pointer.
                if (std::hypot(travel.x(), travel.y()) < kVideoPanSlopPx) return;
                dragging_ = true;
                panel_.beginVideoClipMove(pressedClip_, *layout_);
                step = travel;
            }
            // The steps move the ghost, while the absolute stack y tells which row the pointer is
            // over.
            panel_.updateVideoClipMove(step.x(), step.y(), stackYOf(point.y()), pxPerMs);
            return;
        }
        case PressKind::overlayBody:
        case PressKind::overlayTrimStart:
        case PressKind::overlayTrimEnd:
            overlayPressMoved(point, delta);
            return;
        case PressKind::transitionBadge:
        case PressKind::transitionEdge:
        case PressKind::fadeHandle:
            transitionPressMoved(point, delta);
            return;
        case PressKind::audioBody:
        case PressKind::audioTrimStart:
        case PressKind::audioTrimEnd:
        case PressKind::audioLane:
            audioPressMoved(point, delta);
            return;
        default:
            return;
    }
}

void TimelineTrackView::mouseReleaseEvent(QMouseEvent* event) {
    // Releases of other buttons are ignored, so a right button let go during a left drag does not
    // end it.
    if (event->button() != Qt::LeftButton || press_ == PressKind::none) return;
    pressReleased(event->position());
    event->accept();
}

// Commits the gesture under way, or treats it as a tap when it never moved far enough. Trims
// commit only after a drag, while gestures that began at the press are finished in either case.
void TimelineTrackView::pressReleased(QPointF point) {
    // The press state is cleared before anything is committed. A commit changes the project, and
    // whatever that sets off must not find a press still under way.
    const PressKind press = std::exchange(press_, PressKind::none);
    const bool dragged = std::exchange(dragging_, false);
    const VideoClip::Ptr clip = std::exchange(pressedClip_, nullptr);
    const OverlayClip::Ptr overlayClip = std::exchange(pressedOverlayClip_, nullptr);
    pressedGpsClip_.reset();
    switch (press) {
        case PressKind::splitLayer:
            panel_.commitSplitAt(*layout_, QPointF(contentXOf(point.x()), point.y()));
            return;
        case PressKind::overlayBody:
            // A press that never moved the clip records nothing.
            panel_.finishOverlayClipGesture();
            return;
        case PressKind::overlayTrimStart:
        case PressKind::overlayTrimEnd:
            if (dragged) panel_.finishOverlayClipGesture();
            return;
        case PressKind::overlayClose:
            // A close button works only when the pointer is released over one too, so sliding off
            // it before letting go cancels the removal. What is removed is the clip that was
            // pressed.
            if (overlayClipAt(point).part == PressKind::overlayClose) {
                panel_.removeOverlayClipFromTimeline(overlayClip->clipId);
            }
            return;
        case PressKind::transitionBadge:
        case PressKind::transitionEdge:
        case PressKind::fadeHandle:
            transitionPressReleased();
            return;
        case PressKind::gpsBody:
        case PressKind::gpsTrimStart:
        case PressKind::gpsTrimEnd:
            panel_.finishGpsClipGesture();
            return;
        case PressKind::ruler:
        case PressKind::playhead:
            // A tap seeks: on the ruler, and on the empty area below a playhead tap.
            dragged ? panel_.commitScrub() : panel_.commitScrub(msAtViewportX(point.x()));
            return;
        case PressKind::emptyArea:
            // The empty area knows only taps: a press that travelled is no tap and seeks nowhere.
            if (!dragged) panel_.commitScrub(msAtViewportX(point.x()));
            return;
        case PressKind::videoTrimStart:
            if (dragged) panel_.finishVideoClipTrimStart();
            return;
        case PressKind::videoTrimEnd:
            if (dragged) panel_.finishVideoClipTrimEnd();
            return;
        case PressKind::videoBody:
            // A tap selects without pausing; a pan that never armed selects too.
            dragged ? panel_.finishVideoClipMove() : project_.selectVideoClip(clip->clipId);
            return;
        case PressKind::videoClose:
            if (videoClipAt(point).part == PressKind::videoClose) project_.removeVideoClip(clip->clipId);
            return;
        case PressKind::audioBody:
        case PressKind::audioTrimStart:
        case PressKind::audioTrimEnd:
        case PressKind::audioClose:
        case PressKind::audioLane:
        case PressKind::overlayToggle:
            audioPressReleased(point, press, dragged);
            return;
        case PressKind::none:
            return;
    }
}

std::optional<QRectF> TimelineTrackView::ghostArea() const {
    const auto& preview = panel_.videoDragPreview();
    const auto offset = panel_.videoDragGhostOffset();
    if (!preview || !offset) return std::nullopt;
    // The same formula as in paintVideoDragLayer, and it must stay so, or the repaint would miss
    // part of the ghost. At 0.1 px per ms a clip of 5000 ms is 498 px wide; short clips are held
    // at the minimum width.
    const double width = std::max(kVideoClipMinWidthPx, preview->clip->durationMs() * layout_->pxPerMs() - 2.0);
    return VideoDragGhostPainter::ghostArea({.offset = *offset, .widthPx = width});
}

void TimelineTrackView::paintVideoDragLayer(QPainter& painter) const {
    const auto& preview = panel_.videoDragPreview();
    if (!preview || !preview->clip) return;
    const Timeline& timeline = *project_.timeline();
    int64_t highest = 0;
    for (const auto& clip : *timeline.videoClips) highest = std::max(highest, clip->trackIndex);
    // A target above the highest used row means a new row, unless it is the clip's own. With clips
    // on rows 0 and 1, a target of 2 is new and its header reads "Create V3", as the label counts
    // from 1.
    const bool newRow = preview->trackIndex > highest && preview->trackIndex != preview->clip->trackIndex;
    const VideoDragGhostPainter ghost;
    ghost.paintTarget(painter, {.rowTop = panel_.videoDragRowTopY(layout_->overlayRows().size(), preview->trackIndex,
                                                                  layout_->gpsRowShown()),
                                .newRow = newRow,
                                .newRowHeader = QStringLiteral("Create V%1").arg(preview->trackIndex + 1),
                                .contentWidth = layout_->contentWidth()});
    if (const auto offset = panel_.videoDragGhostOffset()) {
        ghost.paintGhost(
            painter, {.offset = *offset,
                      .widthPx = std::max(kVideoClipMinWidthPx, preview->clip->durationMs() * layout_->pxPerMs() - 2.0),
                      .fileName = videoClipLabelOf(project_, *preview->clip),
                      .outcomeLabel = preview->label});
    }
}

void TimelineTrackView::wheelEvent(QWheelEvent* event) {
    // Nothing scrolls under the hint of an empty timeline.
    if (project_.timeline()->isEmpty()) {
        event->accept();
        return;
    }
    // A trackpad's pans come as wheel events in phases (or from a touchpad device); their pixel
    // delta is how far the content follows the fingers.
    const bool trackpadPan =
        event->phase() != Qt::NoScrollPhase ||
        (event->pointingDevice() && event->pointingDevice()->type() == QInputDevice::DeviceType::TouchPad);
    // Pixel deltas are preferred because they are exact distances; a plain mouse wheel usually has
    // none, so its angle is used.
    const QPoint delta = !event->pixelDelta().isNull() ? event->pixelDelta() : event->angleDelta();
    if (trackpadPan) {
        panel_.handleTrackpadPan(delta.x(), delta.y());
    } else {
        // Scroll deltas grow towards the end of the content; Qt's grow towards its start.
        panel_.handleWheel(-delta.x(), -delta.y());
    }
    event->accept();
}

// Sees every event of the viewport before its handler does. That makes it the place to settle
// queued layout work first, and to take the events that have no handler of their own here:
// gestures, tooltips, leaving and losing the mouse.
bool TimelineTrackView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // A press under way goes on over the layout it started on (a change of the project
        // during it, such as the press's own selection, moves no box), and its commit needs one
        // rebuild, not one before and one after.
        if (press_ != PressKind::none) break;
        [[fallthrough]];
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::NativeGesture:
    case QEvent::ToolTip:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // The pointer meets the clips where they are now, not where the last rebuild left them.
        settleQueuedRebuild();
        break;
    default:
        break;
    }
    if (event->type() == QEvent::NativeGesture) {
        if (!project_.timeline()->isEmpty()) handlePinch(static_cast<const QNativeGestureEvent&>(*event));
        // Accepted even over an empty timeline, so the pinch does not travel on to a parent
        // widget.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Leave) {
        panel_.clearHover();
        if (panel_.splitToolActive()) panel_.leaveSplitLayer();
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Badges lie over clips, so their tooltip is looked up first. Over anything else a tooltip
        // still open is hidden.
        if (const TransitionHit hit = transitionAt(help->pos()); hit.badge) {
            QToolTip::showText(help->globalPos(), hit.badge->tooltip, viewport());
        } else if (const GpsClipHit hit = gpsClipAt(help->pos()); hit.clip) {
            QToolTip::showText(help->globalPos(), gpsClipTexts(project_, *hit.clip).tooltip, viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    // The mouse was taken away, so the release may not come. Without this the gesture would stay
    // open; with no press under way the call changes nothing.
    if (event->type() == QEvent::UngrabMouse) abandonPress();
    return QAbstractScrollArea::viewportEvent(event);
}

// Ends a press that gets no release. Scrubs and the moves of video and overlay clips are dropped,
// while trims and GPS gestures are finished and keep what they reached. It may be called at any
// time, and a second call finds no press and does nothing.
void TimelineTrackView::abandonPress() {
    const PressKind press = std::exchange(press_, PressKind::none);
    const bool dragged = std::exchange(dragging_, false);
    pressedClip_.reset();
    pressedGpsClip_.reset();
    switch (press) {
        case PressKind::ruler:
        case PressKind::playhead:
            // A scrub that never armed was never begun in the panel, so there is nothing to
            // cancel; the video cases below test the same flag for the same reason.
            if (dragged) panel_.cancelScrub();
            return;
        case PressKind::videoTrimStart:
            if (dragged) panel_.finishVideoClipTrimStart();
            return;
        case PressKind::videoTrimEnd:
            if (dragged) panel_.finishVideoClipTrimEnd();
            return;
        case PressKind::videoBody:
            if (dragged) panel_.cancelVideoClipGesture();
            return;
        case PressKind::gpsBody:
        case PressKind::gpsTrimStart:
        case PressKind::gpsTrimEnd:
            // The body's transaction is open from the press on, not from the first move.
            panel_.finishGpsClipGesture();
            return;
        case PressKind::splitLayer:
            // Lets go of the cut held since the press, so the split line can follow the pointer
            // again.
            panel_.clearPinnedCutTarget();
            return;
        case PressKind::overlayBody:
            // The body's gesture began at the press: it is dropped, nothing committed.
            pressedOverlayClip_.reset();
            panel_.cancelOverlayClipGesture();
            return;
        case PressKind::overlayTrimStart:
        case PressKind::overlayTrimEnd:
            // A cancelled trim ends like a release.
            pressedOverlayClip_.reset();
            if (dragged) panel_.finishOverlayClipGesture();
            return;
        case PressKind::transitionBadge:
        case PressKind::transitionEdge:
        case PressKind::fadeHandle:
            cancelTransitionPress();
            return;
        case PressKind::audioBody:
            pressedAudioClip_.reset();
            panel_.releaseAudioClip();
            return;
        case PressKind::audioTrimStart:
        case PressKind::audioTrimEnd:
            pressedAudioClip_.reset();
            if (dragged) panel_.finishAudioClipTrim(press == PressKind::audioTrimEnd);
            return;
        case PressKind::emptyArea:
        case PressKind::videoClose:
        case PressKind::overlayClose:
        case PressKind::audioClose:
        case PressKind::audioLane:
        case PressKind::overlayToggle:
        case PressKind::none:
            return;
    }
}

void TimelineTrackView::setDragHighlight(bool on) {
    if (dragHighlight_ == on) return;
    dragHighlight_ = on;
    viewport()->update();
}

void TimelineTrackView::dragEnterEvent(QDragEnterEvent* event) {
    // Dragged data is tried in the order AI audio, in-app item, file, and the move and drop
    // handlers keep to that order. A drag accepted here is then read the same way to its end.
    if (aiAudioItemOf(event->mimeData(), panel_)) {
        event->acceptProposedAction();
        setDragHighlight(true);
        return;
    }
    if (!timelineTakesInAppDrag(event->mimeData(), *project_.timeline())) {
        // False marks a drag still under way; dropEvent passes true for the same call when the
        // files are let go.
        if (!takeFileDragEvent(event, false)) event->ignore();
        return;
    }
    event->acceptProposedAction();
    // A transition marks its cut instead of lighting up the content.
    const bool transition = readTransitionTimelineDragPayload(*event->mimeData()).has_value();
    if (transition) {
        panel_.updateTransitionDropCut(msAtViewportX(event->position().x()), layout_->pxPerMs());
    } else {
        setDragHighlight(true);
    }
}

void TimelineTrackView::dragMoveEvent(QDragMoveEvent* event) {
    if (aiAudioItemOf(event->mimeData(), panel_)) {
        event->acceptProposedAction();
        return;
    }
    if (!timelineTakesInAppDrag(event->mimeData(), *project_.timeline())) {
        if (!takeFileDragEvent(event, false)) event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (readTransitionTimelineDragPayload(*event->mimeData())) {
        // The cut mark follows the pointer, while an overlay drag needs no work here as its
        // highlight covers the whole content.
        panel_.updateTransitionDropCut(msAtViewportX(event->position().x()), layout_->pxPerMs());
    }
}

// A leave event does not say what was dragged, so the traces of each kind are cleared: the
// highlight, the marked cut and the file drop.
void TimelineTrackView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDragHighlight(false);
    panel_.clearTransitionDropCut();
    panel_.leaveFileDrag();
    event->accept();
}

void TimelineTrackView::dropEvent(QDropEvent* event) {
    setDragHighlight(false);
    // The drag's hot spot is the pointer, so the pointer is where the dragged item lands.
    const QPointF point = event->position();
    const double timeMs = msAtViewportX(point.x());
    const QMimeData* mime = event->mimeData();
    if (const std::optional<AiAudioItem> track = aiAudioItemOf(mime, panel_)) {
        event->acceptProposedAction();
        panel_.dropAiAudio(*track, timeMs);
        return;
    }
    if (!mime || !timelineTakesInAppDrag(mime, *project_.timeline())) {
        // The data is tested again at the drop, as the timeline may have changed since the drag
        // entered. A cut still marked goes away before the file handling gets its turn.
        panel_.clearTransitionDropCut();
        if (!takeFileDragEvent(event, true)) event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (const auto transition = readTransitionTimelineDragPayload(*mime)) {
        panel_.dropTransition(transition->kind, timeMs, layout_->pxPerMs());
    } else if (const auto overlay = readOverlayTimelineDragPayload(*mime)) {
        // An overlay lands on the row under the pointer, so the drop needs stack y as well as the
        // time; a transition needs only the time to find its cut.
        panel_.dropOverlay(*overlay, overlayDropTrackIndex(*layout_, stackYOf(point.y())), timeMs, layout_->pxPerMs());
    }
}

void TimelineTrackView::handlePinch(const QNativeGestureEvent& gesture) {
    switch (gesture.gestureType()) {
        case Qt::BeginNativeGesture:
            // The scale starts over with each gesture, or a new pinch would carry on from the zoom
            // factor of the last one.
            pinchScale_ = 1.0;
            panel_.beginPinch(gesture.position().x());
            break;
        case Qt::ZoomNativeGesture:
            // Each event carries the change since the previous one; the panel expects the scale
            // since the pinch began.
            if (std::isfinite(gesture.value())) pinchScale_ *= 1.0 + gesture.value();
            panel_.updatePinch(pinchScale_, 0.0, 0.0);
            break;
        case Qt::EndNativeGesture:
            panel_.endPinch();
            break;
        default:
            break;
    }
}

}  // namespace orvelle
