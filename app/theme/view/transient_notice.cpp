#include "theme/view/transient_notice.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

#include "theme/paint/studio_theme.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {

TransientNotice::TransientNotice(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("transientNotice"));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setMargin(10);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(theme::kSurface));
    palette.setColor(QPalette::WindowText, QColor::fromRgba(theme::kText));
    setPalette(palette);
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void TransientNotice::showMessage(const QString& text, int durationMs) {
    showText(text, durationMs);
}

std::optional<int> TransientNotice::hidesAfterMs() const {
    if (!isVisible() || !hideTimer_.isActive()) return std::nullopt;
    return hideTimer_.interval();
}

void TransientNotice::showText(const QString& text, std::optional<int> durationMs) {
    setText(text);
    place();
    show();
    raise();
    if (durationMs) {
        hideTimer_.start(*durationMs);
    } else {
        hideTimer_.stop();
    }
}

void TransientNotice::place() {
    // The style sheet's border counts once it is applied, which is at the first show otherwise.
    ensurePolished();
    // What the box adds around its words: the frame, the contents margins (a snack bar's action
    // sits in its right one) and the label's margin on both sides.
    const int chromeWidth = width() - contentsRect().width() + 2 * margin();
    const int chromeHeight = height() - contentsRect().height() + 2 * margin();
    const QWidget* host = parentWidget();
    const int room = host ? std::min(kMaxWidthPx, host->width() - 32) : kMaxWidthPx;
    const QFontMetrics metrics(font());
    const int textRoom = std::max(metrics.averageCharWidth() * 4, room - chromeWidth);
    const int textWidth = std::min(metrics.horizontalAdvance(text()) + 1, textRoom);
    shownLines_ = elidedToLines(text(), font(), textWidth, kMaxLines);
    const QStringList lines = shownLines_.split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line) + 1);
    }
    resize(std::min(widest, textWidth) + chromeWidth,
           static_cast<int>(lines.size()) * metrics.lineSpacing() + chromeHeight);
    if (host) {
        move((host->width() - width()) / 2, host->height() - height() - 16);
    }
    update();
}

void TransientNotice::paintEvent(QPaintEvent*) {
    // QLabel would draw the whole message on one line and clip it at both ends of the box.
    QPainter painter(this);
    drawFrame(&painter);
    const QRect words = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, words, static_cast<int>(alignment()), palette(), isEnabled(), shownLines_,
                          foregroundRole());
}

}  // namespace orvelle
