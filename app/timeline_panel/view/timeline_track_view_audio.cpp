/*
 * Finds what lies under a pointer in the audio rows, paints the audio clips and keeps the header
 * column's widgets and pictures in step with the layout. A press found by audioAt or
 * overlayToggleAt is carried through audioPressMoved to audioPressReleased by the pressed-item
 * fields, which the release clears. Clip moves and trims go to the panel state, while deleting,
 * selecting and hiding go straight to the project. The two sync methods match existing objects to
 * the current rows, so they have to run again once the layout changes, and the audio headers also
 * after a vertical scroll.
 */
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "core/path_names.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "timeline_panel/model/audio_waveform_requests.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/paint/audio_clip_box_painter.h"
#include "timeline_panel/paint/track_header_painter.h"
#include "timeline_panel/paint/video_track_preview_painter.h"
#include "timeline_panel/view/editable_audio_track_header.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "timeline_panel/view/timeline_video_image.h"

namespace orvelle {

namespace {
// With the height below, a header widget covers the band from 4 to 44 px under the top of its row.
constexpr double kAudioTrackHeaderInsetPx = 4.0;
constexpr double kAudioTrackHeaderHeightPx = 40.0;
}  // namespace

void TimelineTrackView::setWaveformPeaksSource(WaveformPeaksSource* source) {
    waveforms_->setSource(source);
    waveforms_->rebuild(project_);
    viewport()->update();
}

// Queued work runs first so the map matches the project's tracks. The pointer should not be kept:
// the widget is deleted once its track leaves the layout.
EditableAudioTrackHeader* TimelineTrackView::audioTrackHeader(const std::string& trackId) const {
    settleQueuedRebuild();
    const auto found = audioHeaders_.find(trackId);
    return found != audioHeaders_.end() ? found->second : nullptr;
}

// Points over the ruler or the header column give an empty hit with part none. A row owns its top
// edge but not its bottom one, so two touching rows never both claim a point.
TimelineTrackView::AudioHit TimelineTrackView::audioAt(QPointF viewportPoint) const {
    if (viewportPoint.y() < kTimelineRulerHeightPx || viewportPoint.x() < kTimelineHeaderWidthPx) return {};
    const QPointF point(contentXOf(viewportPoint.x()), stackYOf(viewportPoint.y()));
    const auto& rows = layout_->audioRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double top = layout_->audioRowTop(i);
        if (point.y() < top || point.y() >= top + kAudioRowHeightPx) continue;
        // A later clip paints over an earlier one.
        for (auto it = rows[i].clips.rbegin(); it != rows[i].clips.rend(); ++it) {
            const AudioClip& clip = **it;
            const QRectF box = layout_->audioClipBox(clip, i);
            if (!box.contains(point)) continue;
            // Only the fields set here are filled in, with the same formulas as in paintAudioClip,
            // so that a press and the paint agree on the close button. A 2000 ms clip at 0.05 px
            // per ms spans 100 px.
            const AudioClipBoxPainter::Clip look{.selected = project_.selectedAudioClipId() == clip.id,
                                                 .spanPx = clip.durationMs * layout_->pxPerMs()};
            // The order of these tests settles overlaps: the close button wins over the trim
            // handles, and on a very narrow clip the start handle wins over the end one.
            if (AudioClipBoxPainter::showsCloseButton(look) &&
                AudioClipBoxPainter::closeButtonRect(box).contains(point)) {
                return {*it, {}, PressKind::audioClose};
            }
            if (AudioClipBoxPainter::startHandleRect(box).contains(point)) return {*it, {}, PressKind::audioTrimStart};
            if (AudioClipBoxPainter::endHandleRect(box).contains(point)) return {*it, {}, PressKind::audioTrimEnd};
            return {*it, {}, PressKind::audioBody};
        }
        // A free spot of the row still names its track, which lets a click there select it.
        return {nullptr, rows[i].track->id, PressKind::audioLane};
    }
    return {};
}

// A clip looks muted when either it or its track is muted. If the track can't be found, the clip's
// own flag decides alone.
void TimelineTrackView::paintAudioClip(QPainter& painter, const AudioClip& clip, const QRectF& box) const {
    const AudioTrack::Ptr track = project_.audioTrackById(clip.trackId);
    const AudioWaveformRequests::Look wave = waveforms_->lookFor(clip);
    const AudioClipBoxPainter::Clip look{
        .label = clip.name && !clip.name->empty() ? QString::fromStdString(*clip.name) : QStringLiteral("audio"),
        .muted = clip.muted || (track && track->muted),
        .selected = project_.selectedAudioClipId() == clip.id,
        .affected = panel_.deletePreviewIds().contains(clip.id),
        .spanPx = clip.durationMs * layout_->pxPerMs(),
        .peaks = wave.peaks,
        .seed = wave.seed,
        .loading = wave.loading};
    AudioClipBoxPainter().paint(painter, box, look);
}

// Only y is converted for scrolling. The header column stays at the left edge, so x is compared as
// it comes from the viewport.
std::optional<int64_t> TimelineTrackView::overlayToggleAt(QPointF viewportPoint) const {
    if (viewportPoint.y() < kTimelineRulerHeightPx) return std::nullopt;
    const double stackY = stackYOf(viewportPoint.y());
    for (const auto& row : layout_->overlayRows()) {
        // The row a drag would create has no button.
        if (row.clips.empty()) continue;
        const QRectF header(0.0, layout_->overlayRowTop(row.trackIndex), kTimelineHeaderWidthPx, kOverlayRowHeightPx);
        if (overlayHeaderToggleRect(header).contains(QPointF(viewportPoint.x(), stackY))) return row.trackIndex;
    }
    return std::nullopt;
}

void TimelineTrackView::syncAudioHeaders() {
    const double vOffset = panel_.verticalScroll().offset;
    // The layer begins under the ruler and clips its children, so a header scrolled upwards can't
    // cover the ruler. The height stops at 0 when the viewport is shorter than the ruler.
    audioHeaderLayer_->setGeometry(0, static_cast<int>(kTimelineRulerHeightPx),
                                   static_cast<int>(kTimelineHeaderWidthPx),
                                   std::max(0, viewport()->height() - static_cast<int>(kTimelineRulerHeightPx)));
    const bool empty = project_.timeline()->isEmpty();
    // Headers still in use move from the old map into this one, keeping their widgets. Whatever is
    // left in the old map belongs to no row; for an empty timeline that is every header.
    std::map<std::string, EditableAudioTrackHeader*> kept;
    const auto& rows = layout_->audioRows();
    for (std::size_t i = 0; i < rows.size() && !empty; ++i) {
        const AudioTrack::Ptr& track = rows[i].track;
        EditableAudioTrackHeader* header = nullptr;
        if (auto found = audioHeaders_.find(track->id); found != audioHeaders_.end()) {
            header = found->second;
            audioHeaders_.erase(found);
            header->updateFromTrack(track);
        } else {
            header = new EditableAudioTrackHeader(
                project_, track,
                [this] {
                    // The studio is looked up at the moment of the call, so a header built before
                    // setStudio works too.
                    if (studio_) studio_->openAudioPanel();
                },
                audioHeaderLayer_);
        }
        // A row top of 120 scrolled by 30 puts the header at 120 + 4 - 30 = 94 within the layer.
        const double top = layout_->audioRowTop(i) + kAudioTrackHeaderInsetPx - vOffset;
        header->setGeometry(0, static_cast<int>(std::lround(top)), static_cast<int>(kTimelineHeaderWidthPx),
                            static_cast<int>(kAudioTrackHeaderHeightPx));
        header->show();
        header->update();
        kept.emplace(track->id, header);
    }
    // Headers of tracks that went: hidden now, deleted later (one may be inside its own event).
    for (auto& [id, header] : audioHeaders_) {
        header->hide();
        header->deleteLater();
    }
    audioHeaders_ = std::move(kept);
}

// Each video row takes its name and thumbnail from its first clip's asset. A row without clips, or
// whose asset is gone, is named "Video" and has no thumbnail.
void TimelineTrackView::syncVideoHeaderImages() {
    std::map<int64_t, TimelineVideoImage*> kept;
    // Rounded up so the picture is not short of a device pixel: 33 px at a ratio of 1.5 asks for
    // 50.
    const int deviceHeight = static_cast<int>(std::ceil(kVideoTrackPreviewHeightPx * devicePixelRatioF()));
    for (const auto& row : layout_->videoRows()) {
        QString name = QStringLiteral("Video");
        std::optional<QString> thumbnail;
        if (!row.clips.empty()) {
            if (const MediaAsset::Ptr asset = project_.assetById(row.clips.front()->assetId)) {
                name = QString::fromStdString(fileNameFromPath(asset->filePath));
                if (asset->thumbnailPath) thumbnail = QString::fromStdString(*asset->thumbnailPath);
            }
        }
        TimelineVideoImage* image = nullptr;
        if (auto found = videoHeaderImages_.find(row.trackIndex); found != videoHeaderImages_.end()) {
            image = found->second;
            videoHeaderImages_.erase(found);
        } else {
            image = new TimelineVideoImage(this);
            // The picture shows in the row's header, in the column that stays at the left edge.
            connect(image, &TimelineVideoImage::changed, this, [this] {
                viewport()->update(QRect(0, static_cast<int>(kTimelineRulerHeightPx),
                                         static_cast<int>(std::ceil(kTimelineHeaderWidthPx)), viewport()->height()));
            });
        }
        // Runs for reused images as well, since the row's first clip or the pixel ratio may have
        // changed. For a new image the connection is already made, so a change reported from here
        // is heard.
        image->setSource(name, thumbnail, deviceHeight);
        kept.emplace(row.trackIndex, image);
    }
    // Deletion waits for the event loop, so an image still emitting its signal is not destroyed
    // under it.
    for (auto& [track, image] : videoHeaderImages_) image->deleteLater();
    videoHeaderImages_ = std::move(kept);
}

void TimelineTrackView::audioPressMoved(QPointF point, QPointF delta) {
    const double pxPerMs = layout_->pxPerMs();
    if (press_ == PressKind::audioBody) {
        // No arming distance: the first move moves the clip.
        dragging_ = true;
        panel_.moveAudioClip(delta.x(), stackYOf(point.y()), *layout_);
        return;
    }
    if (press_ != PressKind::audioTrimStart && press_ != PressKind::audioTrimEnd) {
        // Once the pointer has left the press point the press stays a drag, even if it comes back,
        // and a lane press then selects nothing on release.
        dragging_ = dragging_ || point != pressPoint_;
        return;
    }
    double dx = delta.x();
    if (!dragging_) {
        // A purely vertical move doesn't start a trim. Pressed at x 100, a move to x 100 is
        // ignored; the next one to x 103 begins the trim with a distance of 3, measured from the
        // press point.
        if (point.x() == pressPoint_.x()) return;
        dragging_ = true;
        panel_.beginAudioClipTrim(pressedAudioClip_);
        dx = point.x() - pressPoint_.x();
    }
    press_ == PressKind::audioTrimEnd ? panel_.updateAudioClipTrimEnd(dx, pxPerMs)
                                      : panel_.updateAudioClipTrimStart(dx, pxPerMs);
}

// The pressed items are taken out and cleared before anything else, so every path leaves them
// empty and the calls into the panel and project find no stale press.
void TimelineTrackView::audioPressReleased(QPointF point, PressKind press, bool dragged) {
    const AudioClip::Ptr clip = std::exchange(pressedAudioClip_, nullptr);
    const std::string laneTrack = std::exchange(pressedLaneTrackId_, {});
    const std::optional<int64_t> toggle = std::exchange(pressedOverlayToggle_, std::nullopt);
    switch (press) {
        case PressKind::audioBody:
            // Reached after a plain click too, not just after a move.
            panel_.releaseAudioClip();
            return;
        case PressKind::audioTrimStart:
        case PressKind::audioTrimEnd:
            // The trim began with the first horizontal move, so without a drag there is none to
            // finish.
            if (dragged) panel_.finishAudioClipTrim(press == PressKind::audioTrimEnd);
            return;
        case PressKind::audioClose:
            // Letting go away from a close button cancels the delete.
            if (clip && audioAt(point).part == PressKind::audioClose) project_.deleteAudioClip(clip->id);
            return;
        case PressKind::audioLane:
            if (!dragged && !laneTrack.empty()) project_.selectAudioTrack(laneTrack);
            return;
        case PressKind::overlayToggle:
            // The release has to be over the same row's button; sliding to another row's button
            // toggles neither.
            if (toggle && overlayToggleAt(point) == toggle) project_.toggleOverlayTrackHidden(*toggle);
            return;
        default:
            return;
    }
}

}  // namespace orvelle
