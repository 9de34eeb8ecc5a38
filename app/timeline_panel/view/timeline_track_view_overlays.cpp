/*
 * Handles overlay clips on the timeline: finding what lies under the pointer, drawing clips and
 * their gesture previews, and repainting just the areas that changed. A clip is drawn at its
 * stored place by paintOverlayClip unless the panel holds a preview for it, in which case
 * paintOverlayPreviews draws it instead. A drag goes from overlayPressMoved to the panel; the
 * preview holder's change signal then leads through watchOverlayPreview to repaintOverlayPreview.
 * Geometry is worked out in stack coordinates and becomes viewport coordinates in
 * repaintStackArea.
 */
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "overlays/model/overlay_catalog.h"
#include "overlays/view/overlay_preview_swatch.h"
#include "state/model/project_state.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/paint/overlay_clip_box_painter.h"
#include "timeline_panel/paint/video_clip_box_painter.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {

namespace {
// Room around a clip box for its glow and its border.
constexpr double kOverlayRepaintMarginPx = 12.0;
// Used for the repaint area of the move pill; its painter is given a position and no height.
constexpr double kOverlayPillHeightPx = 22.0;
}  // namespace

// Tests boxes in stack coordinates, after turning away points on the ruler, which stays put while
// the rows scroll. An empty hit means that no clip was found.
TimelineTrackView::OverlayClipHit TimelineTrackView::overlayClipAt(QPointF viewportPoint) const {
    if (viewportPoint.y() < kTimelineRulerHeightPx) return {};
    const QPointF point(contentXOf(viewportPoint.x()), stackYOf(viewportPoint.y()));
    for (const auto& row : layout_->overlayRows()) {
        const double top = layout_->overlayRowTop(row.trackIndex);
        if (point.y() < top || point.y() > top + kOverlayRowHeightPx) continue;
        // Later boxes of a row lie on top.
        for (auto it = row.clips.rbegin(); it != row.clips.rend(); ++it) {
            const OverlayClip& clip = **it;
            // Clips without a catalogue entry are not painted either, so they must not catch a
            // press meant for a box below them.
            if (!overlayDefinitionById(clip.overlayId)) continue;
            const QRectF box = layout_->overlayClipBox(clip);
            if (!box.contains(point)) continue;
            const OverlayClipState state{.selected = project_.selectedOverlayClipId() == clip.clipId,
                                         .doomed = panel_.deletePreviewIds().contains(clip.clipId)};
            // The order settles overlaps: the close button wins over the trim handles, the start
            // handle over the end handle, and the body takes what is left. The button counts only
            // while it is shown for this box and state.
            if (OverlayClipBoxPainter::showsCloseButton(box, state) &&
                OverlayClipBoxPainter::closeButtonRect(box).contains(point)) {
                return {*it, PressKind::overlayClose};
            }
            if (OverlayClipBoxPainter::startHandleRect(box).contains(point)) return {*it, PressKind::overlayTrimStart};
            if (OverlayClipBoxPainter::endHandleRect(box).contains(point)) return {*it, PressKind::overlayTrimEnd};
            return {*it, PressKind::overlayBody};
        }
    }
    return {};
}

// The end is exclusive: a clip from 1000 to 2000 ms is active at 1000 but not at 2000, so of two
// clips that meet at 2000 only the later one is active there.
bool TimelineTrackView::overlayClipActive(const OverlayClip& clip, double playheadMs) const {
    return clip.timelineStartMs <= playheadMs && playheadMs < clip.timelineEndMs;
}

// Returns a pointer into this view's cache, which keeps ownership, or null for an overlay id that
// the catalogue does not know.
const QImage* TimelineTrackView::overlaySwatch(const OverlayClip& clip) const {
    const OverlayDefinition* definition = overlayDefinitionById(clip.overlayId);
    if (!definition) return nullptr;
    // Stopwatch clips share the catalogue look at this size; one picture per overlay.
    auto found = overlaySwatches_.find(clip.overlayId);
    if (found == overlaySwatches_.end()) {
        // The swatch is a temporary object that is never shown: it is given its size, asked once
        // for its picture and destroyed at the end of this block. Later calls for the same overlay
        // id find the picture in the cache.
        OverlayPreviewSwatch swatch(OverlayPreviewSwatch::Fields{
            .definition = *definition, .padding = QMarginsF(1, 1, 1, 1), .stopwatchData = clip.stopwatch});
        swatch.resize(static_cast<int>(OverlayClipBoxPainter::kSwatchWidthPx),
                      static_cast<int>(OverlayClipBoxPainter::kSwatchHeightPx));
        found = overlaySwatches_.emplace(clip.overlayId, swatch.currentPicture()).first;
    }
    return &found->second;
}

void TimelineTrackView::paintOverlayClip(QPainter& painter, const OverlayClip& clip, const QRectF& box) const {
    const OverlayDefinition* definition = overlayDefinitionById(clip.overlayId);
    if (!definition) return;
    // A clip a gesture shows elsewhere is drawn by the preview layer.
    if (const auto* holder = panel_.findOverlayClipPreviewHolder(clip.clipId); holder && holder->value()) return;
    const bool visible = project_.isOverlayTrackVisible(clip.trackIndex);
    // A clip on a hidden track does not count as active, even with the playhead inside it.
    const OverlayClipState state{.active = visible && overlayClipActive(clip, project_.playheadMs()),
                                 .selected = project_.selectedOverlayClipId() == clip.clipId,
                                 .doomed = panel_.deletePreviewIds().contains(clip.clipId),
                                 .hidden = !visible};
    OverlayClipBoxPainter().paint(painter, box,
                                  {.category = definition->categoryId,
                                   .state = state,
                                   .label = overlayClipLabel(clip, definition->title),
                                   .swatch = overlaySwatch(clip)});
}

// Gives the box of a clip as its gesture shows it, in stack coordinates. Painting and repainting
// both use it, so the area marked dirty matches what is drawn. A time the preview leaves unset
// falls back to the stored one.
std::optional<QRectF> TimelineTrackView::overlayPreviewArea(const OverlayClip& clip,
                                                            const OverlayClipPreview& preview) const {
    const double pxPerMs = layout_->pxPerMs();
    const QRectF stored = layout_->overlayClipBox(clip);
    const double start = preview.timelineStartMs.value_or(clip.timelineStartMs);
    if (preview.paintOnlyMove) {
        // The view as built before the gesture, only shifted.
        return stored.translated((start - clip.timelineStartMs) * pxPerMs, preview.rowDelta * kOverlayRowPitchPx);
    }
    const double end = preview.timelineEndMs.value_or(clip.timelineEndMs);
    // A trim changes the width but keeps the stored row. The minimum width keeps a very short clip
    // from shrinking to nothing or turning negative.
    return QRectF(layout_->xForMs(start), stored.top(),
                  std::max(kOverlayClipMinWidthPx, (end - start) * pxPerMs - kClipBoxShortfallPx), stored.height());
}

// Draws the clips that paintOverlayClip leaves out, using the same holder test, so a clip appears
// either at its stored place or at its preview, not at both.
void TimelineTrackView::paintOverlayPreviews(QPainter& painter) const {
    for (const auto& row : layout_->overlayRows()) {
        for (const auto& clip : row.clips) {
            const auto* holder = panel_.findOverlayClipPreviewHolder(clip->clipId);
            if (!holder || !holder->value()) continue;
            const OverlayDefinition* definition = overlayDefinitionById(clip->overlayId);
            const std::optional<QRectF> box = overlayPreviewArea(*clip, *holder->value());
            if (!definition || !box) continue;
            const bool visible = project_.isOverlayTrackVisible(clip->trackIndex);
            const OverlayClipState state{.selected = project_.selectedOverlayClipId() == clip->clipId,
                                         .doomed = panel_.deletePreviewIds().contains(clip->clipId),
                                         .hidden = !visible};
            OverlayClipBoxPainter().paint(painter, *box,
                                          {.category = definition->categoryId,
                                           .state = state,
                                           .label = overlayClipLabel(*clip, definition->title),
                                           .swatch = overlaySwatch(*clip)});
        }
    }
    const auto origin = panel_.overlayMoveOriginRow();
    const auto target = panel_.overlayMoveTargetRow();
    // The pill tells the outcome of a move to another row; while the clip stays over its own row
    // there is nothing to announce.
    if (origin && target && *origin != *target) {
        const double rowTop = layout_->overlayRowTop(*target);
        // The lower limit of 2 px keeps the pill from rising above the top of the stack.
        // repaintOverlayPreview uses the same position for its dirty area, so the two must change
        // together.
        VideoMoveOutcomePillPainter().paint(
            painter,
            QPointF(layout_->xForMs(panel_.overlayPreviewStartMs().value_or(0.0)) + 8.0, std::max(2.0, rowTop + 4.0)),
            panel_.overlayMoveOutcomePill(*target));
    }
}

void TimelineTrackView::repaintStackArea(const QRectF& stackArea) {
    // Stack y starts below the ruler and ignores scrolling: y 100 with a vertical offset of 30
    // lies 70 px under the ruler.
    const QRectF inView = stackArea.translated(-panel_.horizontalScroll().offset,
                                               kTimelineRulerHeightPx - panel_.verticalScroll().offset);
    // Aligning rounds outwards, so pixels that are only partly covered are repainted as well.
    viewport()->update(inView.toAlignedRect());
}

// Connects a clip's preview holder to its repaint, once per holder. Repeated calls are harmless
// because a holder already watched returns early; a second connection would repaint twice for each
// change.
void TimelineTrackView::watchOverlayPreview(const std::string& clipId) {
    OverlayClipPreviewHolder* holder = panel_.overlayClipPreviewHolder(clipId);
    // The guarded pointer turns null when its holder is destroyed, so a later holder for the same
    // clip is seen as new and gets connected.
    QPointer<OverlayClipPreviewHolder>& watched = watchedOverlayPreviews_[clipId];
    if (watched == holder) return;
    watched = holder;
    // The clip's view listens to its own holder only: a drag repaints that clip, nothing else.
    connect(holder, &OverlayClipPreviewHolder::changed, this, [this, clipId] { repaintOverlayPreview(clipId); });
}

// Marks one clip's old and new places dirty in a single area. The clip is looked up by id at each
// change, since the timeline may have been replaced since the connection was made. If it is gone,
// nothing is repainted and its remembered area is dropped.
void TimelineTrackView::repaintOverlayPreview(const std::string& clipId) {
    const auto* holder = panel_.findOverlayClipPreviewHolder(clipId);
    std::optional<QRectF> area;
    for (const auto& clip : *layout_->timeline()->overlayClips) {
        if (clip->clipId != clipId) continue;
        const QRectF stored = layout_->overlayClipBox(*clip);
        area = holder && holder->value() ? overlayPreviewArea(*clip, *holder->value()) : std::nullopt;
        // The stored place shows or hides the clip as the preview comes and goes.
        QRectF changed = stored;
        if (area) changed |= *area;
        if (const auto origin = panel_.overlayMoveOriginRow(); origin && panel_.overlayMoveTargetRow() != origin) {
            const double pillX = layout_->xForMs(panel_.overlayPreviewStartMs().value_or(0.0)) + 8.0;
            const double pillTop = std::max(2.0, layout_->overlayRowTop(*panel_.overlayMoveTargetRow()) + 4.0);
            changed |= QRectF(pillX, pillTop, VideoMoveOutcomePillPainter::kWidthPx, kOverlayPillHeightPx);
        }
        const auto painted = paintedOverlayPreviews_.find(clipId);
        // What the last change covered must be cleared too, or the box would leave a trail behind
        // a drag.
        if (painted != paintedOverlayPreviews_.end()) changed |= painted->second;
        repaintStackArea(changed.adjusted(-kOverlayRepaintMarginPx, -kOverlayRepaintMarginPx, kOverlayRepaintMarginPx,
                                          kOverlayRepaintMarginPx));
        // The stored area includes the earlier ones, so it grows over a gesture. It is forgotten
        // below once the preview has ended, after that last repaint has used it.
        paintedOverlayPreviews_[clipId] = changed;
        break;
    }
    if (!area) paintedOverlayPreviews_.erase(clipId);
}

// For a clip from 1000 to 2000 ms, a move from 500 to 1500 repaints it. A jump from 500 to 2500
// does not, as it is inactive at both times.
void TimelineTrackView::repaintOverlayActivity(double fromMs, double toMs) {
    if (fromMs == toMs) return;
    // Only the clips whose active state the move flipped: an edge lies between the two times.
    for (const auto& row : layout_->overlayRows()) {
        for (const auto& clip : row.clips) {
            if (overlayClipActive(*clip, fromMs) == overlayClipActive(*clip, toMs)) continue;
            repaintOverlayClipBox(*clip);
        }
    }
}

void TimelineTrackView::repaintOverlayClipBox(const OverlayClip& clip) {
    const QRectF box = layout_->overlayClipBox(clip);
    repaintStackArea(box.adjusted(-kOverlayRepaintMarginPx, -kOverlayRepaintMarginPx, kOverlayRepaintMarginPx,
                                  kOverlayRepaintMarginPx));
}

void TimelineTrackView::overlayPressMoved(QPointF point, QPointF delta) {
    const double pxPerMs = layout_->pxPerMs();
    switch (press_) {
        case PressKind::overlayBody:
            // No slop: the clip follows from the first pixel.
            dragging_ = true;
            // The sideways part goes in as a step, the vertical part as the pointer's place in the
            // stack.
            panel_.updateOverlayClipMove(delta.x(), stackYOf(point.y()), *layout_);
            return;
        case PressKind::overlayTrimStart:
        case PressKind::overlayTrimEnd: {
            double dx = delta.x();
            if (!dragging_) {
                // A purely vertical move does not start a trim, so the press can still end without
                // one.
                if (point.x() == pressPoint_.x()) return;
                dragging_ = true;
                // The trim begins first, then the holder is watched, then the update below runs: a
                // change signalled by that first update already reaches the repaint.
                panel_.beginOverlayClipTrim(pressedOverlayClip_);
                watchOverlayPreview(pressedOverlayClip_->clipId);
                // The first step covers the whole way from the press point, so movement before the
                // trim began is not lost.
                dx = point.x() - pressPoint_.x();
            }
            press_ == PressKind::overlayTrimStart ? panel_.updateOverlayClipTrimStart(dx, pxPerMs)
                                                  : panel_.updateOverlayClipTrimEnd(dx, pxPerMs);
            return;
        }
        default:
            return;
    }
}

}  // namespace orvelle
