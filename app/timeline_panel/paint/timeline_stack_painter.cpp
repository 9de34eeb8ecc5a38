#include "timeline_panel/paint/timeline_stack_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <functional>
#include <utility>

#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/paint/clip_box_pictures.h"
#include "timeline_panel/paint/timeline_panel_colors.h"
#include "timeline_panel/paint/video_clip_box_painter.h"

namespace orvelle {

namespace {
constexpr double kRowBandRadiusPx = 6.0;
constexpr double kHeaderRadiusPx = 6.0;
constexpr double kAudioHeaderInsetPx = 4.0;
constexpr double kAudioHeaderHeightPx = 40.0;
constexpr double kDeletePreviewBorderPx = 2.0;

// A header box, rounded on its left (the right edge meets the clips).
void paintHeaderBox(QPainter& painter, const QRectF& box) {
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawRoundedRect(box.adjusted(0, 0, kHeaderRadiusPx, 0), kHeaderRadiusPx, kHeaderRadiusPx);
    painter.restore();
}

// A clip box in the painter's brush; one the delete preview marks gets the red border.
void paintPlainClipBox(QPainter& painter, const QRectF& box, bool inDeletePreview) {
    constexpr double kPlainClipRadiusPx = 4.0;
    if (!inDeletePreview) {
        const QColor fill = painter.brush().color();
        ClipBoxPictures::draw(painter, box, QStringLiteral("plain|%1").arg(fill.rgba()),
                              [&](QPainter& layer, const QRectF& placed) {
                                  layer.setPen(Qt::NoPen);
                                  layer.setBrush(fill);
                                  layer.drawRoundedRect(placed, kPlainClipRadiusPx, kPlainClipRadiusPx);
                              });
        return;
    }
    painter.save();
    painter.setPen(QPen(QColor(timeline_colors::kDeletePreviewBorder), kDeletePreviewBorderPx));
    const double inset = kDeletePreviewBorderPx / 2.0;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), kPlainClipRadiusPx, kPlainClipRadiusPx);
    painter.restore();
}

// Bands are the first thing over the view's surface: when that is one plain colour, their
// pictures are drawn over it and copied without a blend.
void paintRowBand(QPainter& painter, std::optional<QRgb> surface, const QRectF& band, QColor fill, QColor border,
                  double borderWidth) {
    const QString look = QStringLiteral("band|%1|%2|%3").arg(fill.rgba()).arg(border.rgba()).arg(borderWidth);
    ClipBoxPictures::draw(
        painter, band, look,
        [&](QPainter& layer, const QRectF& placed) {
            layer.setPen(QPen(border, borderWidth));
            layer.setBrush(fill);
            const double inset = borderWidth / 2.0;
            layer.drawRoundedRect(placed.adjusted(inset, inset, -inset, -inset), kRowBandRadiusPx, kRowBandRadiusPx);
        },
        {}, surface);
}

QColor cyanAt(double opacity) {
    QColor colour(timeline_colors::kPlayhead);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

// The clips of a start-sorted list that can meet [left, right]: from the first whose start lies
// within `reachMs` before `left` (no clip is longer) to the last starting before `right`.
template <typename Clips, typename StartOf>
std::pair<typename Clips::const_iterator, typename Clips::const_iterator> clipsStartingNear(const Clips& clips,
                                                                                            double leftMs,
                                                                                            double rightMs,
                                                                                            StartOf startOf) {
    const auto first = std::lower_bound(clips.begin(), clips.end(), leftMs,
                                        [&](const auto& clip, double ms) { return startOf(*clip) < ms; });
    const auto last =
        std::upper_bound(first, clips.end(), rightMs, [&](double ms, const auto& clip) { return ms < startOf(*clip); });
    return {first, last};
}
// Zoomed out, a clip spans less than the least width of its box, so its box is widened and the
// boxes of the clips after it pile up over it: its frames and label cannot be read, and a
// zoomed-out edit has thousands of such boxes. Such clips of a row whose boxes meet (a gap of
// at most a pixel) are drawn as one run, a plain box over all of them.
constexpr double kClipRunGapPx = 1.0;

// Whether a clip's box is widened beyond its span at this zoom.
bool widenedAt(double spanPx, double minimumWidthPx) {
    return clipBoxInRunAt(spanPx, minimumWidthPx);
}

// The runs of one row: `add` takes a clip's content x and span; a run ends, and is drawn, once
// the next clip's box lies past it or the row ends.
class ClipRuns {
public:
    using PaintRun = std::function<void(QPainter&, const QRectF&)>;
    ClipRuns(QPainter& painter, double top, double height, double minimumWidthPx, PaintRun paintRun)
        : painter_(painter), top_(top), height_(height), minimumWidthPx_(minimumWidthPx), paintRun_(std::move(paintRun)) {}
    ~ClipRuns() { flush(); }
    ClipRuns(const ClipRuns&) = delete;
    ClipRuns& operator=(const ClipRuns&) = delete;

    void add(double leftX, double spanPx) {
        const double rightX = leftX + std::max(spanPx - kClipBoxShortfallPx, minimumWidthPx_);
        if (open_ && leftX <= right_ + kClipRunGapPx) {
            right_ = std::max(right_, rightX);
            return;
        }
        flush();
        open_ = true;
        left_ = leftX;
        right_ = rightX;
    }
    void flush() {
        if (!open_) return;
        open_ = false;
        painter_.save();
        paintRun_(painter_, QRectF(left_, top_, right_ - left_, height_));
        painter_.restore();
    }

private:
    QPainter& painter_;
    double top_;
    double height_;
    double minimumWidthPx_;
    PaintRun paintRun_;
    bool open_ = false;
    double left_ = 0.0;
    double right_ = 0.0;
};
}  // namespace

bool TimelineStackPainter::inDeletePreview(const std::string& clipId) const {
    return rows_.deletePreviewIds && rows_.deletePreviewIds->contains(clipId);
}

void TimelineStackPainter::paint(QPainter& painter, const QRectF& visible) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintBands(painter, visible);
    paintClips(painter, visible);
    if (rows_.paintOverClips) {
        painter.save();
        rows_.paintOverClips(painter);
        painter.restore();
    }
    paintHeaders(painter, visible);
    painter.restore();
}

void TimelineStackPainter::paintBands(QPainter& painter, const QRectF& visible) const {
    // Bands span the whole content width; only the visible part is drawn, with the rounded ends
    // kept outside the view unless they are in it.
    // The band is kept in columns of its whole width, so a scroll draws the columns it brings
    // into view only.
    const double left = 0.0;
    const double right = layout_.contentWidth();
    const auto bandAt = [&](double top, double height) { return QRectF(left, top, right - left, height); };

    const auto& overlayRows = layout_.overlayRows();
    for (std::size_t i = 0; i < overlayRows.size(); ++i) {
        const QRectF band = bandAt(layout_.overlayRowTop(overlayRows[i].trackIndex), kOverlayRowHeightPx);
        if (!band.intersects(visible)) continue;
        const int64_t track = overlayRows[i].trackIndex;
        const bool shown = !rows_.overlayTrackVisible || rows_.overlayTrackVisible(track);
        if (rows_.overlayMoveTargetRow == track && rows_.overlayMoveOriginRow != track) {
            paintRowBand(painter, rows_.plainSurface, band, cyanAt(0.07), cyanAt(0.70), 1.4);
            continue;
        }
        paintRowBand(painter, rows_.plainSurface, band, QColor(shown ? timeline_colors::kOverlayBand : timeline_colors::kHiddenBand),
                     QColor(shown ? timeline_colors::kBandBorder : timeline_colors::kHiddenBandBorder), 1.0);
    }
    if (layout_.gpsRowShown()) {
        paintRowBand(painter, rows_.plainSurface, bandAt(layout_.gpsRowTop(), kGpsRowHeightPx), QColor(timeline_colors::kGpsBand),
                     QColor(timeline_colors::kGpsBandBorder), 1.0);
    }
    for (int64_t track : layout_.visibleVideoTracks()) {
        const QRectF band = bandAt(layout_.videoRowTop(track), kVideoRowHeightPx);
        if (!band.intersects(visible)) continue;
        if (rows_.fileDropCreateTrack == track) {
            paintRowBand(painter, rows_.plainSurface, band, cyanAt(0.08), cyanAt(0.58), 1.0);
        } else {
            paintRowBand(painter, rows_.plainSurface, band,
                         QColor(track == 0 ? timeline_colors::kMainVideoBand : timeline_colors::kVideoBand),
                         QColor(timeline_colors::kBandBorder), 1.0);
        }
    }
    for (std::size_t i = 0; i < layout_.audioRows().size(); ++i) {
        const QRectF band = bandAt(layout_.audioRowTop(i), kAudioRowHeightPx);
        if (!band.intersects(visible)) continue;
        // The lane: its border says whether the track is the selected one.
        const bool selected = rows_.selectedAudioTrackId == layout_.audioRows()[i].track->id;
        paintRowBand(painter, rows_.plainSurface, band, QColor(timeline_colors::kAudioBand),
                     selected ? QColor(timeline_colors::kPlayhead) : QColor(timeline_colors::kBandBorder), 1.0);
    }
}

void TimelineStackPainter::paintClips(QPainter& painter, const QRectF& visible) const {
    const double pxPerMs = layout_.pxPerMs();
    const double leftMs = (visible.left() - kTimelineHeaderWidthPx) / pxPerMs;
    const double rightMs = (visible.right() - kTimelineHeaderWidthPx) / pxPerMs;
    painter.setPen(Qt::NoPen);

    // Video clips of a row never overlap, so the one before the first start in view may reach in.
    // While a gesture moves boxes from their stored places, every clip of the row is placed.
    const VideoClipBoxPainter videoBoxes;
    const ClipBoxDecoration plainVideo = videoClipBoxDecoration(false);
    for (const auto& row : layout_.videoRows()) {
        const double top = layout_.videoRowTop(row.trackIndex);
        if (top > visible.bottom() || top + kVideoRowHeightPx < visible.top()) continue;
        auto [first, last] =
            clipsStartingNear(row.clips, leftMs, rightMs, [](const VideoClip& clip) { return clip.timelineStartMs; });
        if (first != row.clips.begin()) --first;
        if (rows_.videoVisualLayout) {
            first = row.clips.begin();
            last = row.clips.end();
        }
        ClipRuns runs(painter, top, kVideoRowHeightPx, kVideoClipMinWidthPx,
                      [&plainVideo](QPainter& layer, const QRectF& run) {
                          paintClipBoxDecoration(layer, run, plainVideo);
                      });
        for (auto it = first; it != last; ++it) {
            const VideoClipVisualLayout shown =
                rows_.videoVisualLayout ? rows_.videoVisualLayout(*it)
                                        : VideoClipVisualLayout{*it, (*it)->timelineStartMs, (*it)->durationMs()};
            const double spanPx = shown.durationMs * pxPerMs;
            const bool selected = rows_.selectedVideoClipId == shown.clip->clipId;
            if (widenedAt(spanPx, kVideoClipMinWidthPx) && !selected) {
                runs.add(layout_.xForMs(shown.startMs), spanPx);
                continue;
            }
            runs.flush();
            const QRectF box = layout_.videoClipBoxAt(row.trackIndex, shown.startMs, shown.durationMs);
            if (!box.intersects(visible)) continue;
            VideoClipBoxPainter::Clip look{
                .label = rows_.videoClipLabel ? rows_.videoClipLabel(*shown.clip) : QStringLiteral("clip"),
                .selected = selected,
                .spanPx = spanPx};
            if (rows_.paintVideoBody) {
                look.paintBody = [this, &clip = *shown.clip](QPainter& layer, const QRectF& body) {
                    rows_.paintVideoBody(layer, clip, body);
                };
            }
            videoBoxes.paint(painter, box, look);
        }
    }
    painter.setPen(Qt::NoPen);
    // Overlay clips may overlap: the row's index by time gives the first that may reach the view
    // (a box is at least its least width wide, so clips ending a little before the view count).
    painter.setBrush(QColor(timeline_colors::kOverlayClip));
    const auto& overlayRows = layout_.overlayRows();
    for (std::size_t position = 0; position < overlayRows.size(); ++position) {
        const auto& row = overlayRows[position];
        const double top = layout_.overlayRowTop(row.trackIndex);
        if (top > visible.bottom() || top + kOverlayRowHeightPx < visible.top()) continue;
        const auto last = clipsStartingNear(row.clips, rightMs, rightMs, [](const OverlayClip& clip) {
                              return clip.timelineStartMs;
                          }).second;
        const std::size_t firstIndex =
            layout_.firstOverlayClipEndingAfter(position, leftMs - kOverlayClipMinWidthPx / pxPerMs);
        const QRectF rowBox(0.0, top + kOverlayClipInsetPx, 0.0, kOverlayClipHeightPx);
        ClipRuns runs(painter, rowBox.top(), rowBox.height(), kOverlayClipMinWidthPx,
                      [](QPainter& layer, const QRectF& run) { paintPlainClipBox(layer, run, false); });
        for (auto it = row.clips.begin() + static_cast<std::ptrdiff_t>(std::min(firstIndex, row.clips.size()));
             it < last; ++it) {
            const OverlayClip& clip = **it;
            const double spanPx = (clip.timelineEndMs - clip.timelineStartMs) * pxPerMs;
            if (widenedAt(spanPx, kOverlayClipMinWidthPx) && !inDeletePreview(clip.clipId) &&
                rows_.selectedOverlayClipId != clip.clipId) {
                runs.add(layout_.xForMs(clip.timelineStartMs), spanPx);
                continue;
            }
            runs.flush();
            const QRectF box = layout_.overlayClipBox(clip);
            if (!box.intersects(visible)) continue;
            if (rows_.paintOverlayClip) {
                rows_.paintOverlayClip(painter, clip, box);
            } else {
                paintPlainClipBox(painter, box, inDeletePreview(clip.clipId));
            }
        }
    }
    if (layout_.gpsRowShown()) {
        // Staging clips never overlap; those too narrow to read go into runs, in time order.
        const GpsClipBoxPainter gpsBoxes;
        std::vector<std::pair<double, double>> widened;
        for (const auto& clip : *layout_.timeline()->gpsStagingClips) {
            const QRectF box = layout_.gpsClipBox(*clip);
            if (!box.intersects(visible)) continue;
            const double spanPx = clip->lengthMs() * pxPerMs;
            if (widenedAt(spanPx, kGpsClipMinWidthPx) && rows_.selectedGpsClipId != clip->clipId) {
                widened.emplace_back(box.left(), spanPx);
                continue;
            }
            GpsClipBoxPainter::Clip look = rows_.gpsClipLook
                                               ? rows_.gpsClipLook(*clip)
                                               : GpsClipBoxPainter::Clip{.name = QStringLiteral("GPS data")};
            look.spanPx = spanPx;
            gpsBoxes.paint(painter, box, look);
        }
        std::sort(widened.begin(), widened.end());
        ClipRuns runs(painter, layout_.gpsRowTop() + kGpsClipInsetPx, kGpsClipHeightPx, kGpsClipMinWidthPx,
                      [](QPainter& layer, const QRectF& run) {
                          layer.setBrush(QColor(timeline_colors::kGpsRun));
                          paintPlainClipBox(layer, run, false);
                      });
        for (const auto& [left, spanPx] : widened) runs.add(left, spanPx);
    }
    painter.setPen(Qt::NoPen);
}

void TimelineStackPainter::paintHeaders(QPainter& painter, const QRectF& visible) const {
    const double x = rows_.headerColumnX;
    if (x > visible.right() || x + kTimelineHeaderWidthPx < visible.left()) {
        paintAudioHeaders(painter, visible);
        return;
    }
    // The backdrop behind the video row headers: rounded on the left, a faint line on the right.
    const QRectF backdrop(x, layout_.videoRowsTopY(), kTimelineHeaderWidthPx, layout_.videoRowsHeight());
    QPainterPath backdropPath;
    backdropPath.addRoundedRect(backdrop.adjusted(0, 0, kHeaderRadiusPx, 0), kHeaderRadiusPx, kHeaderRadiusPx);
    painter.save();
    painter.setClipRect(backdrop, Qt::IntersectClip);
    painter.fillPath(backdropPath, QColor(timeline_colors::kHeaderBackdrop));
    painter.restore();
    painter.fillRect(QRectF(backdrop.right() - 1.0, backdrop.top(), 1.0, backdrop.height()), QColor(255, 255, 255, 15));

    int64_t highestVideo = 0;
    for (const auto& clip : *layout_.timeline()->videoClips) highestVideo = std::max(highestVideo, clip->trackIndex);
    for (int64_t track : layout_.visibleVideoTracks()) {
        const QRectF header(x, layout_.videoRowTop(track), kTimelineHeaderWidthPx, kVideoRowHeightPx);
        if (!header.intersects(visible)) continue;
        VideoRowHeader look = rows_.videoRowHeader
                                  ? rows_.videoRowHeader(track)
                                  : VideoRowHeader{.trackIndex = track, .fileName = QStringLiteral("Video")};
        look.createRow = look.createRow || (track > highestVideo && track != 0);
        const QString key = QStringLiteral("video-header|%1|%2|%3|")
                                .arg(look.trackIndex)
                                .arg(int(look.createRow))
                                .arg(look.thumbnail.cacheKey()) +
                            look.fileName;
        ClipBoxPictures::draw(painter, header, key,
                              [&](QPainter& layer, const QRectF& placed) { paintVideoRowHeader(layer, placed, look); });
    }
    if (layout_.gpsRowShown()) {
        ClipBoxPictures::draw(painter,
                              QRectF(x, layout_.gpsRowTop() + kGpsClipInsetPx, kTimelineHeaderWidthPx, kGpsClipHeightPx),
                              QStringLiteral("gps-header"),
                              [](QPainter& layer, const QRectF& placed) { paintGpsRowHeader(layer, placed); });
    }
    for (const auto& row : layout_.overlayRows()) {
        const QRectF header(x, layout_.overlayRowTop(row.trackIndex), kTimelineHeaderWidthPx, kOverlayRowHeightPx);
        if (!header.intersects(visible)) continue;
        // The row a drag would create (the only one without clips) has no show/hide button.
        const OverlayRowHeader look{
            .trackIndex = row.trackIndex,
            .visible = !rows_.overlayTrackVisible || rows_.overlayTrackVisible(row.trackIndex),
            .createRow = row.clips.empty()};
        ClipBoxPictures::draw(
            painter, header,
            QStringLiteral("overlay-header|%1|%2|%3").arg(look.trackIndex).arg(int(look.visible)).arg(int(look.createRow)),
            [&](QPainter& layer, const QRectF& placed) { paintOverlayRowHeader(layer, placed, look); });
    }
    paintAudioHeaders(painter, visible);
}

void TimelineStackPainter::paintAudioHeaders(QPainter& painter, const QRectF& visible) const {
    // Each audio track in list order: its clips, then its header over them.
    const double x = rows_.headerColumnX;
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < layout_.audioRows().size(); ++i) {
        const double top = layout_.audioRowTop(i);
        if (top > visible.bottom() || top + kAudioRowHeightPx < visible.top()) continue;
        painter.setBrush(QColor(timeline_colors::kAudioClip));
        {
            ClipRuns runs(painter, top + kAudioClipInsetPx, kAudioClipHeightPx, kAudioClipMinWidthPx,
                          [](QPainter& layer, const QRectF& run) { paintPlainClipBox(layer, run, false); });
            for (const auto& clip : layout_.audioRows()[i].clips) {
                const double spanPx = clip->durationMs * layout_.pxPerMs();
                if (widenedAt(spanPx, kAudioClipMinWidthPx) && !inDeletePreview(clip->id) &&
                    rows_.selectedAudioClipId != clip->id) {
                    runs.add(layout_.xForMs(clip->timelineStartMs), spanPx);
                    continue;
                }
                runs.flush();
                const QRectF box = layout_.audioClipBox(*clip, i);
                if (!box.intersects(visible)) continue;
                if (rows_.paintAudioClip) {
                    rows_.paintAudioClip(painter, *clip, box);
                } else {
                    paintPlainClipBox(painter, box, inDeletePreview(clip->id));
                }
            }
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(timeline_colors::kHeader));
        paintHeaderBox(painter, QRectF(x, top + kAudioHeaderInsetPx, kTimelineHeaderWidthPx, kAudioHeaderHeightPx));
    }
}

}  // namespace orvelle
