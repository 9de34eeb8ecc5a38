#include "theme/view/transient_notice.h"

#include <algorithm>

#include "theme/paint/studio_theme.h"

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
    adjustSize();
    if (const QWidget* host = parentWidget()) {
        const int width = std::min(sizeHint().width(), host->width() - 32);
        resize(width, sizeHint().height());
        move((host->width() - width) / 2, host->height() - height() - 16);
    }
}

}  // namespace orvelle
