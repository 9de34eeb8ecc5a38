/*
 * Paints and handles the small controls of the text style tab: palette swatches, section headers,
 * collapsible cards and preset tiles. A click on a swatch, header or preset tile does not change
 * its look by itself: the owner hears of it and answers through setSelectedColor, showState or
 * setChecked. A card hands the state it is given on to its header, its body and, where it has one,
 * its switch. Painting, hit testing and the height of the swatch row all rest on one column count,
 * so they agree on where a swatch lies.
 */
#include "editors/view/text_style_controls.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "editors/model/text_style_palette.h"
#include "editors/paint/text_style_preset_tile.h"
#include "editors/view/editor_controls.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {
namespace {

constexpr int kSectionArrowWidth = 22;

// Forces full opacity, so that a translucent palette entry still shows as a solid dot: 0x80112233
// is painted as 0xFF112233.
QColor swatchOpaque(int64_t argb) {
    return QColor::fromRgb(static_cast<QRgb>(0xFF000000 | rgbOf(argb)));
}

}  // namespace

ColorSwatchRow::ColorSwatchRow(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    // The Fixed vertical policy keeps a layout from stretching the row beyond the height it asks
    // for; the flag announces that this height depends on the width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Counts the whole swatches that fit between the 2 px side margins. The added gap makes up for the
// last swatch needing none after it: 264 px gives 264 / 24 = 11 columns, 263 px only 10. The lower
// bound of 1 matters because callers divide by the result.
int ColorSwatchRow::columnsFor(int width) {
    const int count = static_cast<int>(kTextStylePalette.size());
    return std::min(std::max((width - 4 + kSwatchGap) / (kSwatchSize + kSwatchGap), 1), count);
}

// Rounds the rows up, drops the gap below the last one and adds 2 px above and below. Eleven
// swatches at 200 px make 8 columns and 2 rows, so 2 * 24 - 4 + 4 = 48 px.
int ColorSwatchRow::heightForWidth(int width) const {
    const int count = static_cast<int>(kTextStylePalette.size());
    const int columns = columnsFor(width);
    const int rows = (count + columns - 1) / columns;
    return rows * (kSwatchSize + kSwatchGap) - kSwatchGap + 4;
}

// One swatch with its margins, so a layout may narrow the row down to a single column.
QSize ColorSwatchRow::minimumSizeHint() const {
    return {kSwatchSize + 4, kSwatchSize + 4};
}

void ColorSwatchRow::setSelectedColor(int64_t argb) {
    int selected = -1;
    for (std::size_t index = 0; index < kTextStylePalette.size(); ++index) {
        // Alpha is left out of the comparison, so a half-transparent colour still finds its
        // palette entry. The first match wins.
        if (rgbOf(kTextStylePalette[index].argb) == rgbOf(argb)) {
            selected = static_cast<int>(index);
            break;
        }
    }
    if (selected != selected_) {
        selected_ = selected;
        update();
    }
}

// Fills the grid row by row from the current width. With 8 columns, index 9 falls in column 1 of
// row 1, at x = 2 + 24 = 26 and y = 26.
QRect ColorSwatchRow::swatchRect(int index) const {
    const int columns = columnsFor(width());
    return {2 + index % columns * (kSwatchSize + kSwatchGap), 2 + index / columns * (kSwatchSize + kSwatchGap),
            kSwatchSize, kSwatchSize};
}

QSize ColorSwatchRow::sizeHint() const {
    return {static_cast<int>(kTextStylePalette.size()) * (kSwatchSize + kSwatchGap) + 4, kSwatchSize + 4};
}

void ColorSwatchRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t index = 0; index < kTextStylePalette.size(); ++index) {
        // The inset leaves room for the selection ring, whose outer edge reaches 0.5 px past the
        // swatch's rectangle and so stays within the margin and the gap.
        const QRectF swatch = QRectF(swatchRect(static_cast<int>(index))).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(QPen(QColor::fromRgba(theme::kDivider), 1.0));
        painter.setBrush(swatchOpaque(kTextStylePalette[index].argb));
        painter.drawEllipse(swatch);
        if (static_cast<int>(index) == selected_) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(QColor::fromRgba(theme::kPrimary), 2.0));
            painter.drawEllipse(swatch.adjusted(-1.0, -1.0, 1.0, 1.0));
        }
    }
}

void ColorSwatchRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The whole 20 px square counts as a hit, not just the dot; a release in a gap picks nothing.
    // The ring stays put until the owner calls setSelectedColor.
    for (std::size_t index = 0; index < kTextStylePalette.size(); ++index) {
        if (swatchRect(static_cast<int>(index)).contains(event->position().toPoint())) {
            emit swatchPicked(kTextStylePalette[index].argb);
            return;
        }
    }
}

StyleSectionHeader::StyleSectionHeader(const QString& title, QWidget* parent)
    : QAbstractButton(parent), title_(title) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StyleSectionHeader::setSummary(const QString& summary, bool expanded) {
    if (summary == summary_ && expanded == isChecked()) {
        return;
    }
    summary_ = summary;
    // setChecked can emit toggled but never clicked, so an owner listening to clicked is not
    // called back by its own update.
    setChecked(expanded);
    setAccessibleName(title_ + QStringLiteral(" style settings, ") + summary);
    setAccessibleDescription(expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    update();
}

QSize StyleSectionHeader::sizeHint() const {
    const QFontMetrics metrics(font());
    // One title line and two summary lines, with 4 px above and below.
    return {200, metrics.height() * 3 + 8};
}

void StyleSectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor text = QColor::fromRgba(theme::kText);
    painter.setFont(theme::materialIconFont(20));
    painter.setPen(text);
    painter.drawText(QRect(0, 0, kSectionArrowWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     theme::iconText(isChecked() ? theme::glyph::expandMore : theme::glyph::chevronRight));
    QFont titleFont = font();
    titleFont.setBold(true);
    painter.setFont(titleFont);
    const QFontMetrics titleMetrics(titleFont);
    const int left = kSectionArrowWidth + 4;
    // In a header narrower than the arrow column the text width stops at 0 instead of going
    // negative.
    const int width = std::max(0, this->width() - left);
    painter.drawText(QRect(left, 4, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignTop, title_);
    QFont summaryFont = font();
    summaryFont.setPixelSize(11);
    painter.setFont(summaryFont);
    painter.setPen(QColor::fromRgba(theme::kSmallText));
    const QString lines = elidedToLines(summary_, summaryFont, width, 2);
    painter.drawText(QRect(left, 4 + titleMetrics.height(), width, height() - titleMetrics.height() - 4),
                     Qt::AlignLeft | Qt::AlignTop, lines);
}

StyleSectionCard::StyleSectionCard(StyleSection section, QWidget* parent) : QFrame(parent), section_(section) {
    const QString name = styleSectionName(section);
    setObjectName(QStringLiteral("text-style-section-") + name);
    setProperty("sectionCard", true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 8);
    column->setSpacing(8);
    auto* headerRow = new QHBoxLayout();
    header_ = new StyleSectionHeader(styleSectionTitle(section), this);
    header_->setObjectName(QStringLiteral("text-style-section-") + name + QStringLiteral("-header"));
    headerRow->addWidget(header_, 1);
    // Sections without a switch leave switch_ null, so users of enableSwitch() must check for
    // that.
    if (styleSectionHasSwitch(section)) {
        switch_ = new SwitchButton(this);
        switch_->setObjectName(QStringLiteral("text-style-") + name + QStringLiteral("-enabled"));
        switch_->setAccessibleName(styleSectionTitle(section));
        headerRow->addWidget(switch_);
    }
    column->addLayout(headerRow);
    body_ = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(8);
    body_->hide();  // until the section is the open one
    column->addWidget(body_);
}

// Sets header, switch and body together, so the arrow cannot disagree with whether the controls
// are showing.
void StyleSectionCard::showState(const QString& summary, bool expanded, bool switchOn) {
    header_->setSummary(summary, expanded);
    if (switch_) {
        switch_->setChecked(switchOn);
    }
    body_->setVisible(expanded);
}

// Keeps a reference to the preset, not a copy, so the preset must outlive the tile.
PresetTile::PresetTile(const TextStylePreset& preset, QWidget* parent) : QAbstractButton(parent), preset_(preset) {
    setObjectName(QStringLiteral("text-style-preset-") + QString::fromStdString(preset.id));
    setAccessibleName(preset.label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    tooltipTimer_.setSingleShot(true);
    tooltipTimer_.setInterval(kTooltipDelayMs);
    connect(&tooltipTimer_, &QTimer::timeout, this, [this] {
        QToolTip::showText(mapToGlobal(QPoint(0, height())), preset_.label, this);
    });
}

void PresetTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(QColor::fromRgba(isChecked() ? theme::kPrimary : theme::kDivider), isChecked() ? 2.0 : 1.0));
    painter.setBrush(QColor::fromRgba(theme::kPageBackground));
    painter.drawRoundedRect(frame, 8, 8);
    // The checked ring is 2 px wide and centred 1 px inside the tile, so it covers the outer 2 px.
    // Clipping the picture to start there keeps it off the ring's straight sides.
    painter.setClipRect(frame.adjusted(1, 1, -1, -1));
    painter.drawImage(QPointF(0, 0), cachedTextStylePresetTile(preset_.style, size(), devicePixelRatioF()));
}

void PresetTile::enterEvent(QEnterEvent* event) {
    tooltipTimer_.start();
    QAbstractButton::enterEvent(event);
}

void PresetTile::leaveEvent(QEvent* event) {
    // Stopping the timer keeps a pointer that only brushes past from bringing up the label after
    // it has gone.
    tooltipTimer_.stop();
    QToolTip::hideText();
    QAbstractButton::leaveEvent(event);
}

bool PresetTile::event(QEvent* event) {
    // The label shows after this tile's own delay, not the platform's.
    if (event->type() == QEvent::ToolTip) {
        // Returning true ends the handling here, so QWidget does not show a tooltip of its own.
        return true;
    }
    return QAbstractButton::event(event);
}

}  // namespace orvelle
