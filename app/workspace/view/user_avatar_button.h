#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <QVariantAnimation>

#include <optional>

#include "workspace/model/account_session_reader.h"

namespace orvelle {

// The header's 36 px round account button: outlined icon without a session, filled with one;
// cyan while the account panel is open, brighter while hovered; colours ease over 150 ms. Its
// tooltip (after 400 ms) is "Log in", the session's email, or "Account" for a session without one.
class UserAvatarButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSize = 36;
    static constexpr int kAnimationMs = 150;
    static constexpr int kTooltipDelayMs = 400;

    explicit UserAvatarButton(QWidget* parent = nullptr);

    void setSession(const std::optional<AccountSessionSummary>& session);
    void setActive(bool active);
    bool active() const { return active_; }
    bool hovered() const { return hovered_; }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void restartColours();

    std::optional<AccountSessionSummary> session_;
    bool active_ = false;
    bool hovered_ = false;
    // 0 = the resting look, 1 = the hovered or active one; eased between.
    QVariantAnimation emphasis_;
    QTimer tooltipTimer_;
};

}  // namespace orvelle
