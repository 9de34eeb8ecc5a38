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

// How a snack bar reads: the raised slate with light words, or red with dark words for a failure.
enum class SnackbarTone { standard, error };

// The studio's one snack bar, over the bottom of the shell: a message, an optional action and a
// duration, or none to stay until dismissed, in a tone. A new message replaces the one shown,
// tone and all. Pressing the action runs it and dismisses the bar. UI thread only.
class SnackbarHost : public TransientNotice {
    Q_OBJECT

public:
    static constexpr int kDefaultDurationMs = 4000;

    explicit SnackbarHost(QWidget* parent);

    void showSnackbar(const QString& text, std::optional<SnackbarAction> action = std::nullopt,
                      std::optional<int> durationMs = kDefaultDurationMs,
                      SnackbarTone tone = SnackbarTone::standard);
    void dismiss();
    QPushButton* actionButton() const { return actionButton_; }
    SnackbarTone tone() const { return tone_; }

protected:
    void place() override;

private:
    QPushButton* actionButton_ = nullptr;
    std::function<void()> onAction_;
    SnackbarTone tone_ = SnackbarTone::standard;
};

}  // namespace orvelle
