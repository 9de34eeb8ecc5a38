/*
 * Draws cut transitions, their drag readout, clip fades and the drop target over the video rows.
 * The painter class holds no state: each method takes an item whose boxes, texts and flags are
 * already worked out and turns them into strokes, fills and glyphs. Borders are inset by half the
 * pen width throughout, so a stroke stays inside the box it was given. The methods don't call one
 * another and can run in whatever order the layers should stack.
 */
#include "timeline_panel/paint/transition_badge_painter.h"

#include <QPainter>

#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "timeline_panel/paint/fade_ramp_painter.h"
#include "timeline_panel/paint/timeline_panel_colors.h"

namespace orvelle {

namespace {
constexpr QRgb kBadgeAmber = 0xFFF59E0B;
constexpr QRgb kBadgeDarkCyan = 0xFF0E7490;
constexpr QRgb kBadgeDarkSlate = 0xFF0F172A;
constexpr double kBadgeIconPx = 13.0;
constexpr double kBadgeIconGapPx = 4.0;

}  // namespace

// Kinds without a case of their own share the gradient glyph, which paintDropHighlight also shows.
// Because of the default label, a newly added kind gets it without a compiler warning.
char16_t transitionKindGlyph(TimelineTransitionKind kind) {
    switch (kind) {
        case TimelineTransitionKind::dipToBlack:
            return theme::glyph::tonality;
        case TimelineTransitionKind::dipToWhite:
            return theme::glyph::brightness5;
        case TimelineTransitionKind::additiveDissolve:
            return theme::glyph::flare;
        case TimelineTransitionKind::wipe:
            return theme::glyph::switchRight;
        case TimelineTransitionKind::push:
            return theme::glyph::doubleArrow;
        default:
            return theme::glyph::gradient;
    }
}

void TransitionBadgePainter::paintBadge(QPainter& painter, const TransitionBadgeItem& badge) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * badge.opacity);
    const double borderWidth = badge.selected ? 1.6 : 1.1;
    // Short media changes the border's hue while selection changes its width and strength, so a
    // badge can show both at once.
    const QRgb borderRgb = badge.shortOfMedia ? kBadgeAmber : timeline_colors::kPlayhead;
    painter.setPen(QPen(timeline_colors::withAlpha(QColor(borderRgb), badge.selected ? 1.0 : 0.65), borderWidth));
    painter.setBrush(badge.selected ? timeline_colors::withAlpha(QColor(timeline_colors::kPlayhead), 0.32)
                                    : timeline_colors::withAlpha(QColor(kBadgeDarkCyan), 0.3));
    // A pen is centred on its outline: the 1.6 px border reaches 0.8 px to each side, and the
    // inset takes up the outer half.
    const double inset = borderWidth / 2.0;
    painter.drawRoundedRect(badge.box.adjusted(inset, inset, -inset, -inset), 6.0, 6.0);

    // Both fonts are made before either is set, because painter.font() must still return the
    // caller's font for the text and not the icon font.
    QFont iconFont = theme::materialIconFont(static_cast<int>(kBadgeIconPx));
    // 10.5 px text, rounded to the pixel sizes fonts take.
    QFont textFont = painter.font();
    textFont.setPixelSize(11);
    // The warning takes the place of the kind's icon, so the kind can't be read from a badge that
    // is short of media.
    const QString icon =
        theme::iconText(badge.shortOfMedia ? theme::glyph::warningAmber : transitionKindGlyph(badge.kind));
    const QString text = badge.showsText ? badge.durationText : QString();
    const double textWidth = text.isEmpty() ? 0.0 : QFontMetricsF(textFont).horizontalAdvance(text);
    const double contentWidth = kBadgeIconPx + (text.isEmpty() ? 0.0 : kBadgeIconGapPx + textWidth);
    // Icon and text are centred as one group: with a 30 px text the content is 13 + 4 + 30 = 47
    // px, so around a centre of 100 the icon starts at 76.5 and the text at 93.5. Without text the
    // icon alone is centred.
    const double left = badge.box.center().x() - contentWidth / 2.0;
    painter.setFont(iconFont);
    painter.setPen(badge.shortOfMedia ? QColor(kBadgeAmber) : QColor(Qt::white));
    painter.drawText(QRectF(left, badge.box.top(), kBadgeIconPx, badge.box.height()), Qt::AlignCenter, icon);
    if (!text.isEmpty()) {
        painter.setFont(textFont);
        painter.setPen(Qt::white);
        // The extra pixel of width keeps rounding from clipping the last character.
        painter.drawText(
            QRectF(left + kBadgeIconPx + kBadgeIconGapPx, badge.box.top(), textWidth + 1.0, badge.box.height()),
            Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter.restore();
}

void TransitionBadgePainter::paintReadout(QPainter& painter, const TransitionReadoutItem& readout) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(timeline_colors::withAlpha(QColor(timeline_colors::kPlayhead), 0.7), 1.0));
    painter.setBrush(timeline_colors::withAlpha(QColor(kBadgeDarkSlate), 0.9));
    painter.drawRoundedRect(readout.box.adjusted(0.5, 0.5, -0.5, -0.5), 4.0, 4.0);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(readout.box, Qt::AlignCenter, readout.text);
    painter.restore();
}

void TransitionBadgePainter::paintFade(QPainter& painter, const ClipFadeItem& fade) const {
    // The ramp comes first so that the knob lies over it.
    FadeRampPainter(fade.fadeIn, fade.selected).paint(painter, fade.ramp);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr double kKnobPx = 12.0;
    // The knob keeps its 12 px whatever the handle's size, centred across it and aligned to its
    // top: a handle from 40 to 60 gets a knob from 44 to 56.
    const QRectF knob(fade.handle.center().x() - kKnobPx / 2.0, fade.handle.top(), kKnobPx, kKnobPx);
    const double borderWidth = fade.selected ? 1.6 : 1.1;
    painter.setPen(
        QPen(timeline_colors::withAlpha(QColor(timeline_colors::kPlayhead), fade.selected ? 1.0 : 0.6), borderWidth));
    painter.setBrush(QColor(kBadgeDarkSlate));
    painter.drawEllipse(knob.adjusted(borderWidth / 2.0, borderWidth / 2.0, -borderWidth / 2.0, -borderWidth / 2.0));
    painter.restore();
}

void TransitionBadgePainter::paintDropHighlight(QPainter& painter, const QRectF& box) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(timeline_colors::kPlayhead), 1.2));
    painter.setBrush(timeline_colors::withAlpha(QColor(timeline_colors::kPlayhead), 0.18));
    // 0.6 is half of the 1.2 px pen, so the two must change together.
    painter.drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), 6.0, 6.0);
    painter.setFont(theme::materialIconFont(16));
    painter.setPen(QColor(timeline_colors::kPlayhead));
    painter.drawText(box, Qt::AlignCenter, theme::iconText(theme::glyph::gradient));
    painter.restore();
}

}  // namespace orvelle
