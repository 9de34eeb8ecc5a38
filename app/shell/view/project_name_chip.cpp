/*
 * Draws a clickable name between two icons and sizes itself to the name. The button's text is the
 * single source: shownName() elides it, and both sizeHint() and paintEvent() work from that
 * result, so the measured and the drawn lines agree. Entering starts a timer for the tooltip and
 * leaving cancels it.
 */
#include "shell/view/project_name_chip.h"

#include <QEnterEvent>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QToolTip>

#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {

namespace {

constexpr int kProjectNameChipIconSize = 16;
constexpr int kGap = 6;
constexpr int kPadding = 8;

}  // namespace

ProjectNameChip::ProjectNameChip(const QString& name, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent) {
    QFont nameFont = font();
    nameFont.setPixelSize(13);
    nameFont.setBold(true);
    // Set on the widget and not just on the painter, because eliding, measuring and drawing all
    // read font().
    setFont(nameFont);
    setText(name);
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    // Single shot, or the tooltip would be shown again every 400 ms while the pointer rests on the
    // chip.
    tooltipTimer_.setSingleShot(true);
    tooltipTimer_.setInterval(kTooltipDelayMs);
    connect(&tooltipTimer_, &QTimer::timeout, this, [this] {
        QToolTip::showText(mapToGlobal(rect().bottomLeft()), QStringLiteral("Rename project"), this);
    });
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap) {
            onTap();
        }
    });
}

void ProjectNameChip::setName(const QString& name) {
    setText(name);
    setAccessibleName(name);
    // Another name can change the width and the number of lines, so the layout has to ask for the
    // size hint again.
    updateGeometry();
    update();
}

// Laid out as plain text: a name is never read as markup. A name without spaces breaks anywhere,
// so no line is wider than the chip allows.
QString ProjectNameChip::shownName() const { return elidedToLines(text(), font(), kMaxNameWidth, 2); }

QSize ProjectNameChip::sizeHint() const {
    const QFontMetrics metrics(font());
    // No word wrap flag is given, so the only line breaks measured are those already in
    // shownName(); the height of 1000 is just ample room.
    const QRect nameBox = metrics.boundingRect(QRect(0, 0, kMaxNameWidth, 1000), Qt::AlignLeft, shownName());
    // Padding, icons and gaps take 16 + 32 + 12 = 60, so a name 100 wide gives a chip of 160. The
    // height is that of the taller of icon and name, plus 8.
    return QSize(kPadding * 2 + kProjectNameChipIconSize * 2 + kGap * 2 + nameBox.width(),
                 std::max(kProjectNameChipIconSize, nameBox.height()) + kPadding);
}

void ProjectNameChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The hover state is read at paint time, which is why entering and leaving both ask for a
    // repaint.
    painter.setBrush(QColor(underMouse() ? 0x1E293B : theme::kSurface));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    const QColor ink(theme::kText);
    painter.setPen(ink);
    painter.setFont(theme::materialIconFont(kProjectNameChipIconSize));
    const int middle = height() / 2;
    painter.drawText(
        QRect(kPadding, middle - kProjectNameChipIconSize / 2, kProjectNameChipIconSize, kProjectNameChipIconSize),
        Qt::AlignCenter, theme::iconText(theme::glyph::folder));
    painter.drawText(QRect(width() - kPadding - kProjectNameChipIconSize, middle - kProjectNameChipIconSize / 2,
                           kProjectNameChipIconSize, kProjectNameChipIconSize),
                     Qt::AlignCenter, theme::iconText(theme::glyph::edit));
    // Back from the icon font to the name's font; the painter's font change never touched the
    // widget's own.
    painter.setFont(font());
    // Starts at 8 + 16 + 6 = 30 and leaves the same on the right, so at the hinted size the box is
    // exactly as wide as the measured name.
    const QRect nameBox(kPadding + kProjectNameChipIconSize + kGap, 0, width() - 2 * (kPadding + kProjectNameChipIconSize + kGap), height());
    painter.drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft, shownName());
}

void ProjectNameChip::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    tooltipTimer_.start();
    update();
}

void ProjectNameChip::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    // Stopping the timer covers a pointer that leaves before the delay is over, hiding the text
    // one that leaves later.
    tooltipTimer_.stop();
    QToolTip::hideText();
    update();
}

}  // namespace orvelle
