/*
 * Decides how an overlay clip looks from its category and state, and draws it. overlayClipLook
 * settles colours, opacity and border; paint turns the inputs into a key for ClipBoxPictures, and
 * paintDirect works out the same look again when a picture has to be drawn. The rect helpers place
 * the handles, the close button and the text area, and the close button's test repeats the look's
 * border widths.
 */
#include "timeline_panel/paint/overlay_clip_box_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "timeline_panel/paint/clip_box_pictures.h"
#include "timeline_panel/paint/timeline_panel_colors.h"
#include "timeline_panel/paint/video_clip_box_painter.h"

namespace orvelle {

namespace {
constexpr QRgb kOverlaySlateGrey = 0xFF64748B;
constexpr QRgb kOverlayLightRed = 0xFFFCA5A5;
constexpr QRgb kOverlayLightCyan = 0xFFA5F3FC;
constexpr double kOverlayClipRadiusPx = 6.0;
constexpr double kOverlayBodyPaddingPx = 13.0;
constexpr double kOverlayBodyClosePaddingPx = 38.0;
constexpr double kOverlayActiveBarPx = 3.0;
constexpr double kOverlayGlowBlurPx = 10.0;
constexpr double kOverlaySwatchGapPx = 5.0;
constexpr double kOverlaySwatchMinInnerWidthPx = 36.0;
constexpr double kOverlayLabelMinInnerWidthPx = 24.0;

// A soft halo around the box: light cyan fading out over the blur, one px of spread.
void paintActiveGlow(QPainter& painter, const QRectF& box) {
    constexpr int kSteps = 5;
    painter.setBrush(Qt::NoBrush);
    for (int step = 0; step < kSteps; ++step) {
        // The five rings are 2 px wide and centred 2, 4, 6, 8 and 10 px from the box, with alpha
        // falling from 0.18 to 0.036. They touch without overlapping and end 11 px out, inside the
        // 12 px reach that paint asks for.
        const double reach = 1.0 + kOverlayGlowBlurPx * (step + 0.5) / kSteps;
        const double alpha = 0.18 * (1.0 - static_cast<double>(step) / kSteps);
        painter.setPen(QPen(timeline_colors::withAlpha(QColor(kOverlayLightCyan), alpha), kOverlayGlowBlurPx / kSteps));
        painter.drawRoundedRect(box.adjusted(-reach, -reach, reach, reach), kOverlayClipRadiusPx + reach,
                                kOverlayClipRadiusPx + reach);
    }
}
}  // namespace

QColor overlayCategoryColour(OverlayCategoryId category) {
    switch (category) {
        case OverlayCategoryId::maps:
            return QColor(0xFF2DD4BF);
        case OverlayCategoryId::aviation:
            return QColor(0xFF22D3EE);
        case OverlayCategoryId::dirtbike:
            return QColor(0xFFFB923C);
        case OverlayCategoryId::carTrack:
            return QColor(0xFFFACC15);
        case OverlayCategoryId::fourByFour:
            return QColor(0xFF4ADE80);
        case OverlayCategoryId::snowboarding:
            return QColor(0xFFC4B5FD);
        case OverlayCategoryId::text:
            return QColor(0xFFF9A8D4);
    }
    // Reached by a value that matches no case, which gets the same colour as aviation.
    return QColor(0xFF22D3EE);
}

// Fill and border rank the flags differently: the fill asks hidden, active, selected, then doomed;
// the border asks doomed, hidden, then selected. A clip that is selected and doomed but not active
// or hidden gets the 0.35 fill, a light red 2 px border and handles in the playhead colour.
OverlayClipLook overlayClipLook(OverlayCategoryId category, const OverlayClipState& state) {
    const QColor colour = overlayCategoryColour(category);
    OverlayClipLook look;
    // A hidden row never shows as active.
    const bool active = state.active && !state.hidden;
    double fillAlpha = 0.22;
    if (state.hidden) {
        fillAlpha = 0.11;
        look.opacity = 0.56;
    } else if (active) {
        fillAlpha = state.doomed ? 0.24 : 0.44;
        look.activeBar = true;
    } else if (state.selected) {
        fillAlpha = 0.35;
    } else if (state.doomed) {
        fillAlpha = 0.12;
    }
    look.fill = timeline_colors::withAlpha(QColor(colour), fillAlpha);
    if (state.doomed) {
        look.border = QColor(kOverlayLightRed);
    } else if (state.hidden) {
        look.border = QColor(kOverlaySlateGrey);
    } else if (state.selected) {
        look.border = QColor(timeline_colors::kPlayhead);
    } else {
        look.border = timeline_colors::withAlpha(QColor(colour), 0.55);
    }
    look.borderWidth = state.selected || state.doomed ? 2.0 : 1.0;
    look.handleColour = state.selected ? QColor(timeline_colors::kPlayhead) : colour;
    return look;
}

bool OverlayClipBoxPainter::showsCloseButton(const QRectF& box, const OverlayClipState& state) {
    // Has to match borderWidth in overlayClipLook. The button needs selection, which makes the
    // border 2 px, so the box must be at least 4 px wider than the inner minimum.
    const double border = state.selected || state.doomed ? 2.0 : 1.0;
    return state.selected && box.width() - 2.0 * border >= kCloseButtonMinimumInnerWidthPx;
}

QRectF OverlayClipBoxPainter::startHandleRect(const QRectF& box) {
    // Half the box at most, so in a narrow clip the two handles meet in the middle and never
    // overlap.
    return QRectF(box.left(), box.top(), std::min(kTrimHandleWidthPx, box.width() / 2.0), box.height());
}

QRectF OverlayClipBoxPainter::endHandleRect(const QRectF& box) {
    const double width = std::min(kTrimHandleWidthPx, box.width() / 2.0);
    return QRectF(box.right() - width, box.top(), width, box.height());
}

QRectF OverlayClipBoxPainter::closeButtonRect(const QRectF& box) {
    return QRectF(box.right() - kCloseButtonRightPx - kCloseButtonSizePx, box.top() + kCloseButtonTopPx,
                  kCloseButtonSizePx, kCloseButtonSizePx);
}

QRectF OverlayClipBoxPainter::bodyContentRect(const QRectF& box, const OverlayClipState& state) {
    // The width can come out negative: a 20 px box leaves 20 - 26 = -6. The minimum widths in
    // paintDirect keep the swatch and label out of such a body.
    const double right = showsCloseButton(box, state) ? kOverlayBodyClosePaddingPx : kOverlayBodyPaddingPx;
    return box.adjusted(kOverlayBodyPaddingPx, 0.0, -right, 0.0);
}

void OverlayClipBoxPainter::paint(QPainter& painter, const QRectF& box, const Clip& clip) const {
    const OverlayClipState& state = clip.state;
    // What the drawing depends on besides the box's size belongs in this string. The swatch goes
    // in by cacheKey, which changes when the image is altered, and the label is added after the
    // numbers are filled in, so a "%1" in it stays plain text.
    const QString look = QStringLiteral("overlay|%1|%2%3%4%5|%6|")
                             .arg(static_cast<int>(clip.category))
                             .arg(int(state.active))
                             .arg(int(state.selected))
                             .arg(int(state.doomed))
                             .arg(int(state.hidden))
                             .arg(clip.swatch ? clip.swatch->cacheKey() : 0) +
                         clip.label;
    // The glow reaches past the box only while the clip is active: an idle box's picture is the
    // box alone, so a view of many boxes copies only their own pixels.
    const double reach = overlayClipLook(clip.category, state).activeBar ? kOverlayGlowBlurPx + 2.0 : 0.0;
    ClipBoxPictures::draw(
        painter, box, look, [&](QPainter& layer, const QRectF& placed) { paintDirect(layer, placed, clip); },
        QMarginsF(reach, reach, reach, reach));
}

void OverlayClipBoxPainter::paintDirect(QPainter& painter, const QRectF& box, const Clip& clip) const {
    const OverlayClipLook look = overlayClipLook(clip.category, clip.state);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // setOpacity replaces the value, so the painter's own is multiplied in: 0.5 from outside and
    // 0.56 for a hidden clip give 0.28.
    painter.setOpacity(painter.opacity() * look.opacity);
    if (look.activeBar) paintActiveGlow(painter, box);
    // Moving the outline in by half the pen keeps the stroke inside the box, whose picture has no
    // margin unless the clip is active.
    const double inset = look.borderWidth / 2.0;
    painter.setPen(QPen(look.border, look.borderWidth));
    painter.setBrush(look.fill);
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), kOverlayClipRadiusPx, kOverlayClipRadiusPx);
    if (look.activeBar) {
        painter.save();
        QPainterPath rounded;
        rounded.addRoundedRect(box, kOverlayClipRadiusPx, kOverlayClipRadiusPx);
        // Without this clip the 3 px bar would stick out square past the 6 px corners.
        painter.setClipPath(rounded, Qt::IntersectClip);
        painter.fillRect(QRectF(box.left(), box.top(), kOverlayActiveBarPx, box.height()),
                         timeline_colors::withAlpha(QColor(kOverlayLightCyan), 0.95));
        painter.restore();
    }

    const QRectF body = bodyContentRect(box, clip.state);
    double textLeft = body.left();
    // With 13 px of padding on each side the swatch needs a 62 px box and the label 50 px; with
    // the close button, which raises the right side to 38 px, they need 87 and 75.
    if (body.width() >= kOverlaySwatchMinInnerWidthPx && clip.swatch && !clip.swatch->isNull()) {
        const QRectF swatch(body.left(), box.center().y() - kSwatchHeightPx / 2.0, kSwatchWidthPx, kSwatchHeightPx);
        painter.drawImage(swatch, *clip.swatch);
        textLeft = swatch.right() + kOverlaySwatchGapPx;
    }
    if (body.width() >= kOverlayLabelMinInnerWidthPx && !clip.label.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(10);
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(QColor(0xFFF1F5F9));
        // The swatch and its gap come off the body's width, so the remainder is held at zero or
        // more before the label is elided to it.
        const QRectF text(textLeft, box.top(), std::max(0.0, body.right() - textLeft), box.height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(clip.label, Qt::ElideRight, static_cast<int>(text.width())));
    }
    // Unlike the close button, the handles need no selection. They are painted first, so the
    // button lies on top wherever they meet.
    OverlayTrimHandle(OverlayTrimHandle::Edge::start, look.handleColour).paint(painter, startHandleRect(box));
    OverlayTrimHandle(OverlayTrimHandle::Edge::end, look.handleColour).paint(painter, endHandleRect(box));
    if (showsCloseButton(box, clip.state)) paintClipCloseButton(painter, closeButtonRect(box));
    painter.restore();
}

}  // namespace orvelle
