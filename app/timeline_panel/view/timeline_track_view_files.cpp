/*
 * Turns a drag of local files over the tracks into calls on the panel, and draws the block that
 * announces a new video track. takeFileDragEvent serves both hovering and dropping: it maps the
 * pointer to stack and content coordinates and passes them to the panel along with the layout.
 * paintFileDropBlock takes its track and time back from the panel, so the two methods share no
 * state of their own. The block appears while the panel gives both values; with either one absent
 * nothing is drawn.
 */
#include <QDropEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>

#include "state/model/project_state.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/paint/timeline_panel_colors.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {

namespace {
constexpr double kFileDropBlockInsetPx = 4.0;
constexpr double kFileDropBlockHeightPx = 64.0;
constexpr double kFileDropBlockRadiusPx = 7.0;
constexpr QRgb kFileDropSkyBlue = 0xFF38BDF8;
constexpr QRgb kFileDropDeepBlue = 0xFF1E3A8A;

// The local files a drag carries; other URLs are ignored.
std::vector<std::string> localFilesOf(const QMimeData* mime) {
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        std::string path = url.toLocalFile().toStdString();
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}
}  // namespace

// Returns false with the event left unaccepted when the drag carries no local file, so the result
// tells the caller whether the drag was taken.
bool TimelineTrackView::takeFileDragEvent(QDropEvent* event, bool drop) {
    std::vector<std::string> paths = localFilesOf(event->mimeData());
    if (paths.empty()) return false;
    event->acceptProposedAction();
    const QPointF point = event->position();
    const std::optional<double> stackY = stackYOf(point.y());
    const std::optional<double> contentX = contentXOf(point.x());
    if (drop) {
        // The drop clears the preview, which lays the rows out anew: it reads the rows it was
        // dropped on from a copy.
        const TimelineLayout rowsAtDrop = *layout_;
        panel_.dropFiles(rowsAtDrop, std::move(paths), stackY, contentX);
    } else {
        panel_.updateFileDrag(*layout_, stackY, contentX);
    }
    return true;
}

void TimelineTrackView::paintFileDropBlock(QPainter& painter) const {
    const std::optional<int64_t> track = panel_.fileDropCreateTrack();
    const std::optional<double> dropMs = panel_.fileDropMs();
    if (!track || !dropMs) return;
    const double endMs = layout_->endMs();
    // The length of the dropped files is not used here, so the block stands for a fifth of the
    // timeline, held between 8 and 60 seconds: 100000 ms gives 20000 ms, 20000 ms gives 8000 ms.
    // An empty timeline gives 30000 ms.
    const double spanMs = endMs > 0.0 ? std::clamp(endMs * 0.2, 8000.0, 60000.0) : 30000.0;
    const double pxPerMs = layout_->pxPerMs();
    // The width has pixel limits too, so it is no measure of time: 20000 ms at 0.05 px per ms
    // would be 1000 px and is cut to 360.
    const QRectF block(*dropMs * pxPerMs + kTimelineHeaderWidthPx, layout_->videoRowTop(*track) + kFileDropBlockInsetPx,
                       std::clamp(spanMs * pxPerMs, 96.0, 360.0), kFileDropBlockHeightPx);
    const QColor cyan(timeline_colors::kPlayhead);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The glow, then the gradient box with its border and the bar at its left edge.
    for (int ring = 3; ring >= 1; --ring) {
        // The rings grow by 12, 8 and 4 px, the largest first. Each is a filled shape, so the
        // faint layers add up towards the block.
        const double grow = 4.0 * ring;
        painter.setPen(Qt::NoPen);
        painter.setBrush(timeline_colors::withAlpha(cyan, 0.18 / 3.0));
        painter.drawRoundedRect(block.adjusted(-grow, -grow, grow, grow), kFileDropBlockRadiusPx + grow,
                                kFileDropBlockRadiusPx + grow);
    }
    QLinearGradient fill(block.topLeft(), block.bottomLeft());
    fill.setColorAt(0.0, timeline_colors::withAlpha(QColor(kFileDropSkyBlue), 0.28));
    fill.setColorAt(1.0, timeline_colors::withAlpha(QColor(kFileDropDeepBlue), 0.84));
    painter.setBrush(fill);
    painter.setPen(QPen(timeline_colors::withAlpha(cyan, 0.72), 1.0));
    // The half pixel inset keeps the 1 px border within the block's edges.
    painter.drawRoundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), kFileDropBlockRadiusPx, kFileDropBlockRadiusPx);
    painter.fillRect(QRectF(block.left() + 1.0, block.top() + 5.0, 3.0, block.height() - 10.0), cyan);
    painter.setFont(theme::materialIconFont(14));
    painter.setPen(Qt::white);
    const QRectF icon(block.left() + 10.0, block.top() + 8.0, 14.0, 14.0);
    painter.drawText(icon, Qt::AlignCenter, theme::iconText(theme::glyph::movie));
    QFont font = this->font();
    font.setPixelSize(10);
    font.setWeight(QFont::ExtraBold);
    painter.setFont(font);
    const QRectF text(icon.right() + 6.0, block.top() + 6.0, block.right() - icon.right() - 14.0, 28.0);
    // The text may wrap onto a second line, hence the elision at twice the width. Track indexes
    // start at 0, so track 0 reads V1.
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     QFontMetricsF(font).elidedText(QStringLiteral("Create V%1").arg(*track + 1), Qt::ElideRight,
                                                    text.width() * 2.0));
    painter.restore();
}

}  // namespace orvelle
