/*
 * Paints what stands in the picture box when there is no picture: an invitation to open a video, a
 * spinner while things are prepared, and the 360 notice. Each message is painted by hand as a
 * vertically centred stack, without child widgets: the block's height is measured first, then a
 * running top moves down past the icon and the lines. The empty state also chooses among several
 * sizes of its message by measuring them, so its measuring and its drawing have to use the same
 * texts, fonts and widths.
 */
#include "workspace/view/preview_messages.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <iterator>

#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

constexpr int kEmptyIconPx = 44;
constexpr int kRingPx = 26;
constexpr int kRingGap = 10;
constexpr int kMessageMaxWidth = 420;
// The picture box's own fill, which the preparing message stands on.
constexpr QRgb kPreparingFill = 0xFF020617;

// Sized in pixels and not points, so that text adds up with the icon sizes and gaps, which are in
// pixels too.
QFont previewTextFont(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Lines of text centred in a column that starts at `top`; the height they took.
int drawCentredLines(QPainter& painter, const QRect& column, int top, const QString& text, const QFont& font,
                     const QColor& color) {
    painter.setFont(font);
    painter.setPen(color);
    // The font is set before this, as the painter's metrics follow it. The 10000 px only leave
    // room for as many lines as the wrapping needs.
    const QRect bounds = painter.fontMetrics().boundingRect(QRect(column.left(), top, column.width(), 10000),
                                                            Qt::AlignHCenter | Qt::TextWordWrap, text);
    // Needs the same flags and width as the measurement, or the lines could break differently and
    // outgrow the measured height.
    painter.drawText(QRect(column.left(), top, column.width(), bounds.height()), Qt::AlignHCenter | Qt::TextWordWrap,
                     text);
    return bounds.height();
}

}  // namespace

// onOpen may be empty; the release handler tests it before the call.
PreviewEmptyState::PreviewEmptyState(std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent), onOpen_(std::move(onOpen)) {
    setObjectName(QStringLiteral("previewEmptyState"));
    setCursor(Qt::PointingHandCursor);
}

namespace {

// One way of setting the empty picture's message: the icon, the title and, when there is room,
// the line below it, with their gaps and the column's inset from the picture's sides.
struct EmptyStateLook {
    int iconPx;
    int iconGap;
    int titlePx;
    int bodyGap;
    int bodyPx;  // 0: no second line
    int inset;
};

// From the full message down to the title alone: the picture is as small as 250 x 140 px at the
// smallest window and smaller still beside open panels, where the full message ran past its top
// and bottom edges and was cut off.
constexpr EmptyStateLook kEmptyStateLooks[] = {
    {kEmptyIconPx, 12, 16, 6, 13, 24},
    {32, 8, 14, 4, 12, 16},
    {24, 6, 13, 0, 0, 12},
    {0, 0, 12, 0, 0, 8},
};
// Room kept free above and below the message.
constexpr int kEmptyStateEdge = 8;

// Shared by the measuring and the drawing, so both see the same words; built on first use and then
// kept.
const QString& emptyTitle() {
    static const QString text = QStringLiteral("Upload a video to preview telemetry overlays.");
    return text;
}

const QString& emptyBody() {
    static const QString text = QStringLiteral("You can still enable overlays and drag them into this canvas now.");
    return text;
}

int wrappedHeight(const QFont& font, int width, const QString& text) {
    // The inset can exceed the picture: 20 px wide less 2 * 24 is -28, which is raised to 1 so
    // that the text is still measured in a valid column.
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(width, 1), 10000), Qt::AlignHCenter | Qt::TextWordWrap, text)
        .height();
}

// Adds up exactly what paintEvent draws, so a part added there belongs here too. With a 20 px
// title and a 16 px second line, the full look takes 44 + 12 + 20 + 6 + 16 = 98 px.
int lookHeight(const EmptyStateLook& look, int columnWidth) {
    int height = look.iconPx ? look.iconPx + look.iconGap : 0;
    height += wrappedHeight(previewTextFont(look.titlePx, QFont::DemiBold), columnWidth, emptyTitle());
    if (look.bodyPx) {
        height += look.bodyGap + wrappedHeight(previewTextFont(look.bodyPx, QFont::Normal), columnWidth, emptyBody());
    }
    return height;
}

}  // namespace

void PreviewEmptyState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0.0, QColor(0xFF0B1220));
    gradient.setColorAt(1.0, QColor(0xFF020617));
    painter.fillRect(rect(), gradient);
    // The fullest look whose message fits.
    const EmptyStateLook* look = nullptr;
    for (const EmptyStateLook& candidate : kEmptyStateLooks) {
        // The first fit wins, which relies on the table running from the fullest look to the
        // barest. Each look is measured at its own column width, since a smaller inset leaves more
        // room per line. A look of 98 px needs a picture at least 114 px high.
        if (lookHeight(candidate, width() - 2 * candidate.inset) <= height() - 2 * kEmptyStateEdge) {
            look = &candidate;
            break;
        }
    }
    if (!look) {
        // Not even the title's lines fit: one line of it, cut with an ellipsis.
        const EmptyStateLook& last = kEmptyStateLooks[std::size(kEmptyStateLooks) - 1];
        const QFont font = previewTextFont(last.titlePx, QFont::DemiBold);
        const QRect line = rect().adjusted(last.inset, 0, -last.inset, 0);
        painter.setFont(font);
        painter.setPen(QColor(theme::kText));
        // No word wrap here, so the title stays on one line; the width is clamped at 0 for a
        // picture narrower than the insets.
        painter.drawText(line, Qt::AlignCenter,
                         QFontMetrics(font).elidedText(emptyTitle(), Qt::ElideRight, std::max(line.width(), 0)));
        return;
    }
    const QRect column = rect().adjusted(look->inset, 0, -look->inset, 0);
    // Measured at the same width as in the choice above, so the height is the one that passed. A
    // 98 px message in a 140 px picture starts at 21.
    int top = std::max(kEmptyStateEdge, (height() - lookHeight(*look, column.width())) / 2);
    if (look->iconPx) {
        painter.setFont(theme::materialIconFont(look->iconPx));
        painter.setPen(QColor(theme::kPrimary));
        painter.drawText(QRect(0, top, width(), look->iconPx), Qt::AlignCenter,
                         theme::iconText(theme::glyph::videoLibrary));
        top += look->iconPx + look->iconGap;
    }
    // The title may take several lines, so the second text starts from the height actually drawn.
    top += drawCentredLines(painter, column, top, emptyTitle(), previewTextFont(look->titlePx, QFont::DemiBold),
                            QColor(theme::kText));
    if (look->bodyPx) {
        drawCentredLines(painter, column, top + look->bodyGap, emptyBody(),
                         previewTextFont(look->bodyPx, QFont::Normal), QColor(0xFF94A3B8));
    }
}

void PreviewEmptyState::mouseReleaseEvent(QMouseEvent* event) {
    // Acts on release, so pressing and then sliding off the picture before letting go opens
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpen_) {
        onOpen_();
    }
}

PreviewPreparingState::PreviewPreparingState(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("previewPreparingState"));
    // Ticks 25 times a second for as long as the widget lives; QObject ends the timer when the
    // widget is destroyed.
    startTimer(40);
}

void PreviewPreparingState::timerEvent(QTimerEvent*) {
    // 30 steps of 12 degrees make a turn, so one takes 1.2 s. The remainder brings 348 + 12 back
    // to 0.
    spinDegrees_ = (spinDegrees_ + 12) % 360;
    update();
}

void PreviewPreparingState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(kPreparingFill));
    const QFont font = previewTextFont(13, QFont::Normal);
    const int textHeight = QFontMetrics(font).height();
    // With 16 px of text the block is 26 + 10 + 16 = 52 px, so it starts at 44 in a picture 140 px
    // high.
    const int top = (height() - (kRingPx + kRingGap + textHeight)) / 2;
    // Inset by half the 3 px pen, so that the stroke's outer edge measures exactly kRingPx.
    const QRectF ring((width() - kRingPx) / 2.0 + 1.5, top + 1.5, kRingPx - 3.0, kRingPx - 3.0);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 3.0));
    painter.drawEllipse(ring);
    painter.setPen(QPen(QColor(theme::kPrimary), 3.0, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, counter-clockwise for positive values; the negated
    // start therefore makes the 100 degree arc turn clockwise.
    painter.drawArc(ring, -spinDegrees_ * 16, 100 * 16);
    drawCentredLines(painter, rect(), top + kRingPx + kRingGap,
                     QStringLiteral("Preparing video and telemetry preview..."), font, QColor(theme::kText));
}

// Both flags are fixed for the widget's life, so a changed flag takes a new widget, which
// PreviewArea::applySurface makes.
SphericalUnavailableMessage::SphericalUnavailableMessage(bool checking, bool stitchedEquirectangular, QWidget* parent)
    : QWidget(parent), checking_(checking), stitched_(stitchedEquirectangular) {
    setObjectName(QStringLiteral("sphericalUnavailableMessage"));
    // Promises Qt that each paint covers the whole widget, so the background is not cleared first.
    // The black fill in paintEvent keeps that promise and has to stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString SphericalUnavailableMessage::title() const {
    return checking_ ? QStringLiteral("Checking 360 preview support...") : QStringLiteral("360 preview unavailable");
}

QString SphericalUnavailableMessage::text() const {
    // While checking, the stitched flag plays no part; it only picks between the two failure
    // texts.
    if (checking_) {
        return QStringLiteral("Native GPU preview is required for 360 videos.");
    }
    return stitched_ ? QStringLiteral("Orvelle could not open native 360 preview for this video.")
                     : QStringLiteral("Orvelle could not open native preview for this 360 video.");
}

void SphericalUnavailableMessage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::black);
    // At least 16 px stay free on each side: a 400 px picture gives a 368 px column, a 600 px one
    // the full 420, starting at 90.
    const int columnWidth = std::min(kMessageMaxWidth, width() - 32);
    const QRect column((width() - columnWidth) / 2, 0, columnWidth, height());
    const QFont titleFont = previewTextFont(15, QFont::DemiBold);
    const QFont bodyFont = previewTextFont(13, QFont::Normal);
    constexpr int kIconPx = 36;
    // The gaps of 10 and 6 are repeated where top advances below, so they have to change together
    // or the block is no longer centred.
    const int blockHeight = kIconPx + 10 + QFontMetrics(titleFont).height() + 6 + QFontMetrics(bodyFont).height();
    int top = (height() - blockHeight) / 2;
    painter.setFont(theme::materialIconFont(kIconPx));
    painter.setPen(QColor(checking_ ? 0xFF6EE7FF : 0xFFF87171));
    painter.drawText(QRect(0, top, width(), kIconPx), Qt::AlignCenter,
                     theme::iconText(checking_ ? theme::glyph::threeSixty : theme::glyph::error));
    top += kIconPx + 10;
    top += drawCentredLines(painter, column, top, title(), titleFont, QColor(theme::kText)) + 6;
    drawCentredLines(painter, column, top, text(), bodyFont, QColor(0xFF94A3B8));
}

}  // namespace orvelle
