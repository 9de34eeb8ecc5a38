#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

namespace orvelle {

class BillingState;
class ElidedTextLabel;

// The signed-in account: a round avatar, the account's e-mail (else its id) in at most two lines,
// "Signed in" below it, and "Log out". UI thread; `billing` outlives the card.
class UserInfoCard : public QFrame {
    Q_OBJECT

public:
    // `onLoggedOut` runs once the sign-out has finished (the panel clears the password field).
    UserInfoCard(BillingState& billing, std::function<void()> onLoggedOut, QWidget* parent = nullptr);

    void refresh();

    QLabel* avatar() const { return avatar_; }
    ElidedTextLabel* nameLine() const { return name_; }
    QLabel* statusLine() const { return status_; }
    QPushButton* logoutButton() const { return logout_; }

private:
    BillingState& billing_;
    std::function<void()> onLoggedOut_;
    QLabel* avatar_;
    ElidedTextLabel* name_;
    QLabel* status_;
    QPushButton* logout_;
};

}  // namespace orvelle
