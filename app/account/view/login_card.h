#pragma once

#include <QFrame>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvelle {

class AccountPanelState;
class BillingState;

// The account panel's sign-in form: "Email" and "Password" fields, the "Log in" button and the
// "Create account" / "Forgot password" links to the site's login page. The field texts live in
// `fields` (the panel's state), so the card can be refreshed at any time without losing what was
// typed, or the caret and focus.
//
// One press signs in once: the form turns inactive on the press itself, before the request
// starts, and a press while a sign-in of this card runs does nothing, whatever the sign-in
// state says in between. Disabling a focused field makes Qt move the focus on; when the form turns
// active again, the field the user was in gets it back. UI thread; `fields` and `billing`
// outlive the card.
class LoginCard : public QFrame {
    Q_OBJECT

public:
    LoginCard(AccountPanelState& fields, BillingState& billing, std::function<void()> onSignedIn,
              QWidget* parent = nullptr);

    // Shows the sign-in state as it is now; `showForgotPassword` offers the password link.
    void refresh(bool showForgotPassword);
    // Signs in with the two fields' texts, unless a sign-in runs; runs `onSignedIn` on success.
    void submitLogin();

    QLabel* heading() const { return heading_; }
    QLineEdit* emailField() const { return email_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* loginButton() const { return login_; }
    QPushButton* createAccountLink() const { return createAccount_; }
    QPushButton* forgotPasswordLink() const { return forgotPassword_; }

private:
    bool formBusy() const;
    void showFields();
    void setFormActive(bool active);

    AccountPanelState& fields_;
    BillingState& billing_;
    std::function<void()> onSignedIn_;
    bool submitting_ = false;
    bool showForgotPassword_ = false;
    // The field that had the focus when the form turned inactive, and where Qt moved it then.
    QPointer<QWidget> focusBeforeBusy_;
    QPointer<QWidget> focusMovedTo_;

    QLabel* heading_;
    QLineEdit* email_;
    QLineEdit* password_;
    QPushButton* login_;
    QPushButton* createAccount_;
    QPushButton* forgotPassword_;
};

}  // namespace orvelle
