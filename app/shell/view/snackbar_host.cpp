#include "shell/view/snackbar_host.h"

#include <QPushButton>

#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

constexpr int kSnackbarActionGap = 12;

QString snackbarRgb(QRgb colour) {
    return QColor::fromRgba(colour).name();
}

// The bar's box and words by tone, as a style sheet of its own: the studio's sheet gives every
// label the light text, which would win over a palette. The standard bar stands on the raised
// slate inside its outline (the plain surface is the timeline's own colour, where a bar showed
// no box); the error bar is the error red with the dark ink, each at least 4.5:1.
QString snackbarStyle(SnackbarTone tone) {
    const bool error = tone == SnackbarTone::error;
    const QString surface = snackbarRgb(error ? theme::kError : theme::kRaisedSurface);
    const QString outline = snackbarRgb(error ? theme::kError : theme::kRaisedOutline);
    const QString ink = snackbarRgb(error ? theme::kOnError : theme::kText);
    const QString action = snackbarRgb(error ? theme::kOnError : theme::kAccent);
    return QStringLiteral("QLabel#snackbarHost{background:%1;color:%2;border:1px solid %3;border-radius:8px;}"
                          "QPushButton#snackbarAction{background:transparent;color:%4;border:none;"
                          "padding:4px 8px;font-weight:600;}"
                          "QPushButton#snackbarAction:hover{text-decoration:underline;}")
        .arg(surface, ink, outline, action);
}

}  // namespace

SnackbarHost::SnackbarHost(QWidget* parent) : TransientNotice(parent) {
    setObjectName(QStringLiteral("snackbarHost"));
    actionButton_ = new QPushButton(this);
    actionButton_->setObjectName(QStringLiteral("snackbarAction"));
    actionButton_->setFlat(true);
    actionButton_->hide();
    actionButton_->setCursor(Qt::PointingHandCursor);
    // The style sheet draws the rounded box; a filled rectangle would square its corners.
    setAutoFillBackground(false);
    setStyleSheet(snackbarStyle(tone_));
    connect(actionButton_, &QPushButton::clicked, this, [this] {
        // Dismissed first: the action may show the next message.
        const std::function<void()> action = onAction_;
        dismiss();
        if (action) {
            action();
        }
    });
}

void SnackbarHost::showSnackbar(const QString& text, std::optional<SnackbarAction> action,
                                std::optional<int> durationMs, SnackbarTone tone) {
    if (tone != tone_) {
        tone_ = tone;
        setStyleSheet(snackbarStyle(tone_));
    }
    onAction_ = action ? action->onPressed : std::function<void()>();
    actionButton_->setText(action ? action->label : QString());
    actionButton_->setVisible(action.has_value());
    // A message with an action stays until it is pressed or replaced, unless the action lets it go.
    showText(text, action && action->staysUntilDismissed ? std::nullopt : durationMs);
}

void SnackbarHost::dismiss() {
    onAction_ = {};
    actionButton_->hide();
    hide();
}

void SnackbarHost::place() {
    const int room = actionButton_->isVisibleTo(this) ? actionButton_->sizeHint().width() + kSnackbarActionGap : 0;
    setContentsMargins(0, 0, room, 0);
    TransientNotice::place();
    if (room > 0) {
        const QSize button = actionButton_->sizeHint();
        actionButton_->setGeometry(width() - button.width() - kSnackbarActionGap / 2, (height() - button.height()) / 2,
                                   button.width(), button.height());
    }
}

}  // namespace orvelle
