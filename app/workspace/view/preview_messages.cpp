#include "workspace/view/preview_messages.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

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
    const QRect bounds = painter.fontMetrics().boundingRect(QRect(column.left(), top, column.width(), 10000),
                                                            Qt::AlignHCenter | Qt::TextWordWrap, text);
    painter.drawText(QRect(column.left(), top, column.width(), bounds.height()), Qt::AlignHCenter | Qt::TextWordWrap,
                     text);
    return bounds.height();
}

}  // namespace

PreviewEmptyState::PreviewEmptyState(std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent), onOpen_(std::move(onOpen)) {
    setObjectName(QStringLiteral("previewEmptyState"));
    setCursor(Qt::PointingHandCursor);
}

void PreviewEmptyState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0.0, QColor(0xFF0B1220));
    gradient.setColorAt(1.0, QColor(0xFF020617));
    painter.fillRect(rect(), gradient);
    const QRect column = rect().adjusted(24, 0, -24, 0);
    const QFont title = previewTextFont(16, QFont::DemiBold);
    const QFont body = previewTextFont(13, QFont::Normal);
    const int titleHeight = QFontMetrics(title).height();
    const int bodyHeight = QFontMetrics(body).height();
    int top = (height() - (kEmptyIconPx + 12 + titleHeight + 6 + bodyHeight)) / 2;
    painter.setFont(theme::materialIconFont(kEmptyIconPx));
    painter.setPen(QColor(theme::kPrimary));
    painter.drawText(QRect(0, top, width(), kEmptyIconPx), Qt::AlignCenter,
                     theme::iconText(theme::glyph::videoLibrary));
    top += kEmptyIconPx + 12;
    top += drawCentredLines(painter, column, top, QStringLiteral("Upload a video to preview telemetry overlays."),
                            title, QColor(theme::kText)) +
           6;
    drawCentredLines(painter, column, top,
                     QStringLiteral("You can still enable overlays and drag them into this canvas now."), body,
                     QColor(0xFF94A3B8));
}

void PreviewEmptyState::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpen_) {
        onOpen_();
    }
}

PreviewPreparingState::PreviewPreparingState(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("previewPreparingState"));
    startTimer(40);
}

void PreviewPreparingState::timerEvent(QTimerEvent*) {
    spinDegrees_ = (spinDegrees_ + 12) % 360;
    update();
}

void PreviewPreparingState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(kPreparingFill));
    const QFont font = previewTextFont(13, QFont::Normal);
    const int textHeight = QFontMetrics(font).height();
    const int top = (height() - (kRingPx + kRingGap + textHeight)) / 2;
    const QRectF ring((width() - kRingPx) / 2.0 + 1.5, top + 1.5, kRingPx - 3.0, kRingPx - 3.0);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 3.0));
    painter.drawEllipse(ring);
    painter.setPen(QPen(QColor(theme::kPrimary), 3.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, -spinDegrees_ * 16, 100 * 16);
    drawCentredLines(painter, rect(), top + kRingPx + kRingGap,
                     QStringLiteral("Preparing video and telemetry preview..."), font, QColor(theme::kText));
}

SphericalUnavailableMessage::SphericalUnavailableMessage(bool checking, bool stitchedEquirectangular, QWidget* parent)
    : QWidget(parent), checking_(checking), stitched_(stitchedEquirectangular) {
    setObjectName(QStringLiteral("sphericalUnavailableMessage"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString SphericalUnavailableMessage::title() const {
    return checking_ ? QStringLiteral("Checking 360 preview support...") : QStringLiteral("360 preview unavailable");
}

QString SphericalUnavailableMessage::text() const {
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
    const int columnWidth = std::min(kMessageMaxWidth, width() - 32);
    const QRect column((width() - columnWidth) / 2, 0, columnWidth, height());
    const QFont titleFont = previewTextFont(15, QFont::DemiBold);
    const QFont bodyFont = previewTextFont(13, QFont::Normal);
    constexpr int kIconPx = 36;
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
