#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "theme/view/transient_notice.h"

class QPushButton;

namespace orvelle {

// The one button a snack bar may carry. A bar with an action stays until it is pressed or
// replaced, unless the action says the bar's duration holds all the same.
struct SnackbarAction {
    QString label;
    std::function<void()> onPressed;
    bool staysUntilDismissed = true;
};

// The studio's one snack bar, over the bottom of the shell: a message, an optional action and a
// duration, or none to stay until dismissed. A new message replaces the one shown. Pressing the
// action runs it and dismisses the bar. UI thread only.
class SnackbarHost : public TransientNotice {
    Q_OBJECT

public:
    static constexpr int kDefaultDurationMs = 4000;

    explicit SnackbarHost(QWidget* parent);

    void showSnackbar(const QString& text, std::optional<SnackbarAction> action = std::nullopt,
                      std::optional<int> durationMs = kDefaultDurationMs);
    void dismiss();
    QPushButton* actionButton() const { return actionButton_; }

protected:
    void place() override;

private:
    QPushButton* actionButton_ = nullptr;
    std::function<void()> onAction_;
};

}  // namespace orvelle
