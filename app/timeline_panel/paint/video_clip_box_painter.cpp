/*
 * Draws video clip boxes and the parts other rows reuse: box decoration, placeholder, trim handle,
 * close button and outcome pill. A box is built from the bottom up as decoration, body and
 * handles, with the close button last. ClipBoxPictures receives each look as a text together with
 * a callback that draws it, so the text has to name whatever changes the pixels. A clip with its
 * own body painter is split into three steps, because its frames change while the layers around
 * them don't.
 */
#include "timeline_panel/paint/video_clip_box_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

#include "timeline_panel/paint/clip_box_pictures.h"
#include "timeline_panel/paint/timeline_panel_colors.h"

namespace orvelle {

namespace {
constexpr QRgb kVideoBoxBlue = 0xFF1D4ED8;
constexpr QRgb kVideoBoxSlate = 0xFF475569;
constexpr QRgb kTrimHandleLightBlue = 0xFF93C5FD;
constexpr double kBodyPaddingPx = 2.0;
constexpr double kSelectedBodyRightPaddingPx = 20.0;
constexpr double kGripWidthPx = 2.0;
constexpr double kGripHeightPx = 14.0;
constexpr double kGripInsetPx = 2.0;
constexpr std::array<QRgb, 5> kPlaceholderColours = {0xFF2563EB, 0xFF0891B2, 0xFF059669, 0xFF7C3AED, 0xFFE11D48};

// The colour is built opaque, whatever alpha byte the constant has, and then given the opacity.
QColor videoBoxColourAt(QRgb rgb, double opacity) {
    QColor colour(rgb);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}
}  // namespace

ClipBoxDecoration videoClipBoxDecoration(bool selected) {
    if (selected) {
        // The values are matched by position: fill, border, border width, radius. Reordering the
        // struct's fields would silently swap the last two.
        return {videoBoxColourAt(kVideoBoxBlue, 0.55), QColor(timeline_colors::kPlayhead), 2.0, 6.0};
    }
    return {videoBoxColourAt(kVideoBoxBlue, 0.32), QColor(kVideoBoxSlate), 1.0, 6.0};
}

// Works on a copy taken by value, so the decoration passed in stays as it was.
ClipBoxDecoration decorationWithColor(ClipBoxDecoration decoration, QColor fill) {
    decoration.fill = fill;
    return decoration;
}

namespace {
// Draws without going through ClipBoxPictures, for use inside a callback that is already painting
// one of its pictures.
void paintClipBoxDecorationDirect(QPainter& painter, const QRectF& box, const ClipBoxDecoration& decoration) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(decoration.border, decoration.borderWidth));
    painter.setBrush(decoration.fill);
    const double inset = decoration.borderWidth / 2.0;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), decoration.radius, decoration.radius);
    painter.restore();
}
}  // namespace

void paintClipBoxDecoration(QPainter& painter, const QRectF& box, const ClipBoxDecoration& decoration) {
    // The text holds each field the drawing reads, and rgba() includes the alpha, so the selected
    // and unselected blues differ here. A field added to the decoration must be added here too, or
    // boxes of different looks would share one text.
    const QString look = QStringLiteral("decoration|%1|%2|%3|%4")
                             .arg(decoration.fill.rgba())
                             .arg(decoration.border.rgba())
                             .arg(decoration.borderWidth)
                             .arg(decoration.radius);
    ClipBoxPictures::draw(painter, box, look, [&](QPainter& layer, const QRectF& placed) {
        paintClipBoxDecorationDirect(layer, placed, decoration);
    });
}

QColor VideoThumbnailPlaceholderPainter::seedColour(const QString& seed) {
    uint32_t hash = 0;
    // The unsigned arithmetic may wrap, which is well defined and leaves the low 31 bits kept by
    // the mask correct. "A" gives 65, and 65 % 5 = 0 picks the first colour; "AB" gives 65 * 31 +
    // 66 = 2081, which picks the second. An empty seed stays at 0 and also gets the first.
    for (const QChar unit : seed) hash = (hash * 31u + unit.unicode()) & 0x7FFFFFFFu;
    return QColor(kPlaceholderColours[hash % kPlaceholderColours.size()]);
}

void VideoThumbnailPlaceholderPainter::paint(QPainter& painter, const QRectF& area) const {
    // Written as a negated comparison so that NaN sizes are turned away along with zero and
    // negative ones.
    if (!(area.width() > 0.0) || !(area.height() > 0.0)) return;
    QColor top = seedColour(seed_);
    top.setAlphaF(0.95f);
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(1.0, QColor(0xFF020617));
    painter.fillRect(area, gradient);

    const double w = area.width();
    const double h = area.height();
    // The line starts and ends outside the area and the clip below trims it, so no stroke end
    // shows. In a 100 x 40 area it runs through (-10, 40), (32, 16.8), (55, 40), (86, 12.8) and
    // (112, 40).
    QPainterPath zigzag(area.topLeft() + QPointF(-0.10 * w, h));
    zigzag.lineTo(area.topLeft() + QPointF(0.32 * w, 0.42 * h));
    zigzag.lineTo(area.topLeft() + QPointF(0.55 * w, h));
    zigzag.lineTo(area.topLeft() + QPointF(0.86 * w, 0.32 * h));
    zigzag.lineTo(area.topLeft() + QPointF(1.12 * w, h));
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the height but never drops below 1 px: 40 px gives 1.6, while 20 px
    // would give 0.8 and is raised to 1.
    painter.setPen(QPen(QColor(255, 255, 255, 46), std::max(0.04 * h, 1.0)));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(zigzag);
    painter.restore();
}

void OverlayTrimHandle::paint(QPainter& painter, const QRectF& handle) const {
    painter.fillRect(handle, QColor(0, 0, 0, 31));
    // The grip sits near the outer end of the clip: in a start handle from 0 to 10 it covers 2 to
    // 4, in an end handle from 90 to 100 it covers 96 to 98.
    const double gripLeft =
        edge_ == Edge::start ? handle.left() + kGripInsetPx : handle.right() - kGripInsetPx - kGripWidthPx;
    QColor colour = colour_;
    colour.setAlphaF(0.9f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(gripLeft, handle.center().y() - kGripHeightPx / 2.0, kGripWidthPx, kGripHeightPx),
                            1.0, 1.0);
    painter.restore();
}

QRectF VideoClipBoxPainter::bodyRect(const QRectF& box, bool selected) {
    // A narrow box can come out with a negative width, such as 20 - 2 - 20 = -2 when selected;
    // paintBody checks for that before drawing.
    const double right = selected ? kSelectedBodyRightPaddingPx : kBodyPaddingPx;
    return box.adjusted(kBodyPaddingPx, kBodyPaddingPx, -right, -kBodyPaddingPx);
}

QRectF VideoClipBoxPainter::startHandleRect(const QRectF& box) {
    // Capped at the box width so the handle never leaves the clip. Below 20 px the two handles
    // overlap, and the end handle is painted on top.
    return QRectF(box.left(), box.top(), std::min(kTrimHandleWidthPx, box.width()), box.height());
}

QRectF VideoClipBoxPainter::endHandleRect(const QRectF& box) {
    const double width = std::min(kTrimHandleWidthPx, box.width());
    return QRectF(box.right() - width, box.top(), width, box.height());
}

QRectF VideoClipBoxPainter::closeButtonRect(const QRectF& box) {
    // In a selected box from 0 to 100 the button covers 76 to 90, ending where the end handle
    // begins.
    return QRectF(box.right() - kCloseButtonRightPx - kCloseButtonSizePx, box.top() + kCloseButtonTopPx,
                  kCloseButtonSizePx, kCloseButtonSizePx);
}

void VideoClipBoxPainter::paint(QPainter& painter, const QRectF& box, const Clip& clip) const {
    // The label is appended after the arg() calls, so a "%1" inside a clip name is not taken for a
    // marker. It belongs in the look because the placeholder's colour depends on it.
    const QString look =
        QStringLiteral("video|%1%2|").arg(int(clip.selected)).arg(int(showsCloseButton(clip))) + clip.label;
    if (!clip.paintBody) {
        ClipBoxPictures::draw(painter, box, look, [&](QPainter& layer, const QRectF& placed) {
            paintDecoration(layer, placed, clip.selected);
            paintBody(layer, placed, clip);
            paintHandles(layer, placed, clip);
        });
        return;
    }
    // The body's frames change as they arrive: only what lies under and over them is kept.
    const QRectF placed = ClipBoxPictures::snapped(painter, box);
    paintClipBoxDecoration(painter, placed, videoClipBoxDecoration(clip.selected));
    paintBody(painter, placed, clip);
    // The suffix keeps this handles-only look apart from the complete box drawn above under the
    // same text.
    ClipBoxPictures::draw(painter, placed, look + QStringLiteral("|over"),
                          [&](QPainter& layer, const QRectF& at) { paintHandles(layer, at, clip); });
}

void VideoClipBoxPainter::paintDecoration(QPainter& painter, const QRectF& box, bool selected) {
    paintClipBoxDecorationDirect(painter, box, videoClipBoxDecoration(selected));
}

void VideoClipBoxPainter::paintBody(QPainter& painter, const QRectF& box, const Clip& clip) {
    const QRectF body = bodyRect(box, clip.selected);
    if (!(body.width() > 0.0) || !(body.height() > 0.0)) return;
    painter.save();
    QPainterPath rounded;
    rounded.addRoundedRect(body, 4.0, 4.0);
    // Holds the body painter to the rounded area and within the caller's clip; the restore also
    // undoes painter settings it changes.
    painter.setClipPath(rounded, Qt::IntersectClip);
    if (clip.paintBody) {
        clip.paintBody(painter, body);
    } else {
        VideoThumbnailPlaceholderPainter(clip.label).paint(painter, body);
    }
    painter.restore();
}

void VideoClipBoxPainter::paintHandles(QPainter& painter, const QRectF& box, const Clip& clip) {
    const QColor handleColour = clip.selected ? QColor(timeline_colors::kPlayhead) : QColor(kTrimHandleLightBlue);
    OverlayTrimHandle(OverlayTrimHandle::Edge::start, handleColour).paint(painter, startHandleRect(box));
    OverlayTrimHandle(OverlayTrimHandle::Edge::end, handleColour).paint(painter, endHandleRect(box));
    if (showsCloseButton(clip)) paintClipCloseButton(painter, closeButtonRect(box));
}

void paintClipCloseButton(QPainter& painter, const QRectF& button) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x0F, 0x17, 0x2A, 200));
    painter.drawEllipse(button);
    painter.setPen(QPen(QColor(0xE2E8F0), 1.6, Qt::SolidLine, Qt::RoundCap));
    // A 14 px button leaves a 6 px cross.
    const QRectF cross = button.adjusted(4.0, 4.0, -4.0, -4.0);
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
    painter.restore();
}

QRectF VideoMoveOutcomePillPainter::pillRect(QPointF topLeft) {
    return QRectF(topLeft, QSizeF(kWidthPx, 22.0));
}

void VideoMoveOutcomePillPainter::paint(QPainter& painter, QPointF topLeft, const QString& label) const {
    const QRectF pill = pillRect(topLeft);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(videoBoxColourAt(timeline_colors::kPlayhead, 0.7), 1.0));
    painter.setBrush(QColor(0xFF0E3A46));
    painter.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), 5.0, 5.0);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setWeight(QFont::ExtraBold);
    painter.setFont(font);
    painter.setPen(QColor(0xFFE0F2FE));
    // Leaves 118 - 16 = 102 px for the label, which is cut with an ellipsis beyond that.
    const QRectF text = pill.adjusted(8.0, 4.0, -8.0, -4.0);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(label, Qt::ElideRight, static_cast<int>(text.width())));
    painter.restore();
}

}  // namespace orvelle
