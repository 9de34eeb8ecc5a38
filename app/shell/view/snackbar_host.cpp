#include "shell/view/snackbar_host.h"

#include <QPushButton>

#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {
constexpr int kSnackbarActionGap = 12;
}

SnackbarHost::SnackbarHost(QWidget* parent) : TransientNotice(parent) {
    setObjectName(QStringLiteral("snackbarHost"));
    actionButton_ = new QPushButton(this);
    actionButton_->setObjectName(QStringLiteral("snackbarAction"));
    actionButton_->setFlat(true);
    actionButton_->hide();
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
    tone_ = tone;
    QPalette palette = this->palette();
    const bool error = tone == SnackbarTone::error;
    palette.setColor(QPalette::Window, QColor::fromRgba(error ? theme::kError : theme::kSurface));
    palette.setColor(QPalette::WindowText, error ? QColor(Qt::white) : QColor::fromRgba(theme::kText));
    setPalette(palette);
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
