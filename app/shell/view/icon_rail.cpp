/*
 * Draws a column of checkable entries and keeps their highlight in step with the studio state. A
 * click runs the entry's action, which toggles a panel in StudioState; the changed signal then
 * brings refresh(), and setSelected() moves the highlight. The click itself never alters the check
 * state, so the entries can't disagree with the studio. Each RailEntry derives its colours from
 * two facts, checked and hovered, and fades its background towards the result.
 */
#include "shell/view/icon_rail.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "state/model/studio_state.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

constexpr int kIconSize = 22;
constexpr int kEntryHeight = 64;
const QColor kHoverText(0xCB, 0xD5, 0xE1);
const QColor kIdleText(0x64, 0x74, 0x8B);

// QColor built from a QRgb ignores the alpha byte, so the opacity is set separately.
QColor withAlpha(QRgb rgb, double opacity) {
    QColor color(rgb);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

}  // namespace

RailEntry::RailEntry(char16_t icon, const QString& label, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), background_(Qt::transparent) {
    setText(label);
    setAccessibleName(label);
    // setChecked() has no effect on a button that isn't checkable, and the check state is where
    // the selection is kept.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Reached with Tab, never kept by a click: a clicked entry holding the focus took the Space
    // meant for play and pause and opened or closed its pane again.
    setFocusPolicy(Qt::TabFocus);
    backgroundAnimation_.setDuration(150);
    // Each animation step stores its colour in background_, so that field holds what is on screen
    // now, not the colour being faded to.
    connect(&backgroundAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        background_ = value.value<QColor>();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap) {
            onTap();
        }
    });
}

void RailEntry::setSelected(bool selected) {
    // refresh() calls this for every entry on every studio change; without the early return each
    // call would restart a running fade.
    if (selected == isChecked()) {
        return;
    }
    // The check state has to change first, because targetBackground() reads it to pick the end
    // colour.
    setChecked(selected);
    animateBackground();
}

QColor RailEntry::foregroundColor() const {
    if (isChecked()) {
        return QColor(theme::kAccent);
    }
    return hovered_ ? kHoverText : kIdleText;
}

QColor RailEntry::targetBackground() const {
    if (isChecked()) {
        return withAlpha(theme::kAccent, 0.12);
    }
    // The idle colour is white at zero alpha, not Qt::transparent, which is black: fading out from
    // the hover colour then only loses alpha and does not pass through grey.
    return hovered_ ? QColor(255, 255, 255, 15) : QColor(255, 255, 255, 0);
}

void RailEntry::animateBackground() {
    backgroundAnimation_.stop();
    // Starts from the colour shown now, so an interrupted fade doesn't jump. If the pointer leaves
    // 60 ms into the 150 ms fade from alpha 0 to 15, the way back starts at about alpha 6.
    backgroundAnimation_.setStartValue(background_.isValid() ? background_ : QColor(Qt::transparent));
    backgroundAnimation_.setEndValue(targetBackground());
    backgroundAnimation_.start();
    // The text and icon colours are not animated; this repaint switches them at once.
    update();
}

QSize RailEntry::sizeHint() const {
    return QSize(IconRail::kWidth - 8, kEntryHeight);
}

void RailEntry::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    animateBackground();
}

void RailEntry::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    animateBackground();
}

void RailEntry::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPainterPath shape;
    shape.addRoundedRect(area, 10, 10);
    painter.fillPath(shape, background_);
    if (isChecked()) {
        // The bar leaves out 10 pixels at each end, the corner radius, so it runs only along the
        // straight part of the left edge. In an entry 64 high the area is 60 and the bar 40.
        painter.fillRect(QRectF(area.left(), area.top() + 10, 3, area.height() - 20), QColor(theme::kAccent));
    }
    const QColor ink = foregroundColor();
    painter.setPen(ink);
    painter.setFont(theme::materialIconFont(kIconSize));
    const QRect iconBox(0, 8, width(), kIconSize + 4);
    painter.drawText(iconBox, Qt::AlignCenter, theme::iconText(icon_));

    QFont labelFont = font();
    labelFont.setPixelSize(11);
    labelFont.setWeight(QFont::DemiBold);
    painter.setFont(labelFont);
    const QFontMetrics metrics(labelFont);
    // QRect::bottom() is the last row inside the box: the icon box starts at 8 and is 26 high, so
    // its bottom is 33, the label starts at 37 and an entry 64 high leaves it 25.
    const QRect labelBox(4, iconBox.bottom() + 4, width() - 8, height() - iconBox.bottom() - 6);
    painter.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop,
                     metrics.elidedText(text(), Qt::ElideRight, labelBox.width() * 2));
}

IconRail::IconRail(StudioState& studio, QWidget* parent) : QScrollArea(parent), studio_(studio) {
    setFixedWidth(kWidth);
    // A click on an entry would otherwise hand the focus up to the scroll area; its entries are
    // reached with Tab all the same.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    // The right margin is one wider than the left, which keeps the entries off the divider drawn
    // in the viewport's last pixel column.
    layout->setContentsMargins(4, 8, 5, 8);
    layout->setSpacing(4);
    // The column owns the entry; both lists hold plain pointers to it. The panel id must equal the
    // one the studio reports in leftPanelId(), or the entry never lights up.
    const auto add = [&](const char* panelId, char16_t icon, const char* label, std::function<void()> onTap) {
        auto* entry = new RailEntry(icon, QString::fromUtf8(label), std::move(onTap), column);
        layout->addWidget(entry);
        panelEntries_.emplace_back(panelId, entry);
        entries_.push_back(entry);
    };
    add("gauges", theme::glyph::speed, "Gauges", [this] { studio_.toggleGaugesPanel(); });
    add("text", theme::glyph::title, "Text", [this] { studio_.toggleTextPanel(); });
    add("transitions", theme::glyph::gradient, "Transitions", [this] { studio_.toggleTransitionsPanel(); });
    add("aiAudio", theme::glyph::musicNote, "Audio", [this] { studio_.toggleAiAudioPanel(); });
    layout->addStretch(1);
    setWidget(column);
    // The rail shows the studio's page behind it. Setting the widget turns its background fill on,
    // and under the studio's style sheet that fill takes the default light window colour, not the
    // studio palette, so it is turned off again afterwards.
    column->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    connect(&studio_, &StudioState::changed, this, &IconRail::refresh);
    // The signal only tells of later changes, so a panel that is already open is picked up here.
    refresh();
}

void IconRail::refresh() {
    const auto& open = studio_.leftPanelId();
    for (const auto& [panelId, entry] : panelEntries_) {
        // With no open panel, or one whose id is not in the list, every entry is deselected.
        entry->setSelected(open && *open == panelId);
    }
}

void IconRail::paintEvent(QPaintEvent* event) {
    QScrollArea::paintEvent(event);
    // A scroll area's paint event belongs to its viewport, so the painter must open on that. The
    // column lies above it without a fill, which lets the divider show through.
    QPainter painter(viewport());
    painter.fillRect(QRect(viewport()->width() - 1, 0, 1, viewport()->height()), QColor(theme::kDivider));
}

}  // namespace orvelle
