/*
 * Keeps the two fields and the panel's state in step and runs the sign-in. Typing goes from a
 * field to the state, whose changed signal comes back through showFields(). submitLogin() raises
 * submitting_, refreshes the form to inactive and only then calls the billing login; the
 * continuation lowers the flag, refreshes again and reports success. setFormActive() remembers the
 * focus when the form goes inactive and returns it afterwards.
 */
#include "account/view/login_card.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "account/model/account_panel_state.h"
#include "account/model/billing_state.h"
#include "account/view/account_card_style.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

constexpr const char* kLoginPage = "/login";

QLineEdit* accountField(const QString& placeholder, char16_t glyph, const QString& objectName, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    // The placeholder disappears once something is typed; the accessible name keeps telling a
    // screen reader which field this is.
    field->setAccessibleName(placeholder);
    field->addAction(theme::glyphIcon(glyph, QColor::fromRgba(theme::kSmallText), 16), QLineEdit::LeadingPosition);
    return field;
}

// A field shows the state's text; setting it only when it differs keeps the caret and selection.
void showText(QLineEdit* field, const QString& text) {
    if (field->text() != text) {
        field->setText(text);
    }
}

}  // namespace

LoginCard::LoginCard(AccountPanelState& fields, BillingState& billing, std::function<void()> onSignedIn,
                     QWidget* parent)
    : QFrame(parent), fields_(fields), billing_(billing), onSignedIn_(std::move(onSignedIn)) {
    styleAsAccountCard(this, QStringLiteral("loginCard"));

    heading_ = new QLabel(QStringLiteral("Sign in to your account"), this);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setStyleSheet(QStringLiteral("QLabel { font-size: 13px; font-weight: 600; }"));

    email_ = accountField(QStringLiteral("Email"), theme::glyph::email, QStringLiteral("accountEmail"), this);
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    password_ = accountField(QStringLiteral("Password"), theme::glyph::lock, QStringLiteral("accountPassword"), this);
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText);

    login_ = new QPushButton(QStringLiteral("Log in"), this);
    login_->setObjectName(QStringLiteral("accountLogin"));
    login_->setProperty("accountFilled", true);
    login_->setCursor(Qt::PointingHandCursor);

    createAccount_ = accountLinkButton(QStringLiteral("Create account"), QStringLiteral("accountCreate"), this);
    forgotPassword_ = accountLinkButton(QStringLiteral("Forgot password"), QStringLiteral("accountForgot"), this);
    auto* links = new QHBoxLayout;
    links->setSpacing(12);
    links->addStretch(1);
    links->addWidget(createAccount_);
    links->addWidget(forgotPassword_);
    links->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 12);
    column->setSpacing(10);
    column->addWidget(heading_);
    column->addWidget(email_);
    column->addWidget(password_);
    column->addWidget(login_);
    column->addLayout(links);

    // textEdited comes from the user's edits, not from setText(), so showFields() writing a field
    // does not feed back into the state.
    connect(email_, &QLineEdit::textEdited, &fields_, &AccountPanelState::setEmail);
    connect(password_, &QLineEdit::textEdited, &fields_, &AccountPanelState::setPassword);
    connect(&fields_, &AccountPanelState::changed, this, &LoginCard::showFields);
    // Return in the e-mail field moves on instead of submitting. The tab reason makes QLineEdit
    // select the password's text, as tabbing would.
    connect(email_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(Qt::TabFocusReason); });
    connect(password_, &QLineEdit::returnPressed, this, &LoginCard::submitLogin);
    connect(login_, &QPushButton::clicked, this, &LoginCard::submitLogin);
    // Both links lead to the same login page.
    const auto openLoginPage = [this] { billing_.openWebPath(QString::fromLatin1(kLoginPage)); };
    connect(createAccount_, &QPushButton::clicked, this, openLoginPage);
    connect(forgotPassword_, &QPushButton::clicked, this, openLoginPage);
    showFields();
    refresh(false);
}

// Either source is enough: with submitting_ true and isBusy() false the form still counts as busy,
// and so it does when a sign-in was started outside this card.
bool LoginCard::formBusy() const {
    return submitting_ || billing_.isBusy();
}

void LoginCard::showFields() {
    showText(email_, fields_.email());
    showText(password_, fields_.password());
}

void LoginCard::refresh(bool showForgotPassword) {
    // Kept so that submitLogin() can refresh the form without changing the panel's last choice for
    // the link.
    showForgotPassword_ = showForgotPassword;
    const bool busy = formBusy();
    login_->setText(busy ? QStringLiteral("Signing in…") : QStringLiteral("Log in"));
    forgotPassword_->setVisible(showForgotPassword_);
    setFormActive(!busy);
    showFields();
}

void LoginCard::setFormActive(bool active) {
    // The five controls are switched together, so the e-mail field speaks for all. Returning on no
    // change also keeps a second refresh while busy from overwriting the remembered focus.
    if (email_->isEnabled() == active) {
        return;
    }
    if (!active) {
        QWidget* focused = QApplication::focusWidget();
        // Only the two fields are remembered; with the focus on a button or outside the form,
        // nothing is given back later.
        focusBeforeBusy_ = focused == email_ || focused == password_ ? focused : nullptr;
    }
    // The buttons go before the fields, so Qt cannot move the focus from a disabled field onto one
    // of them. From the e-mail field it may still pass to the password field, which is disabled
    // last.
    for (QWidget* control : {static_cast<QWidget*>(login_), static_cast<QWidget*>(createAccount_),
                             static_cast<QWidget*>(forgotPassword_), static_cast<QWidget*>(email_),
                             static_cast<QWidget*>(password_)}) {
        control->setEnabled(active);
    }
    if (!active) {
        // Read after the loop, when the focus has made its last move.
        focusMovedTo_ = QApplication::focusWidget();
        return;
    }
    // Back only when the user has not put the focus somewhere else meanwhile. A press on the
    // inactive form hands it to the scrolling column around the card: that is no choice either.
    QWidget* focused = QApplication::focusWidget();
    // For example, a focus still at focusMovedTo_ returns to the field, while one the user has
    // since put into another card stays there.
    const bool unchosen = !focused || focused == focusMovedTo_ || focused->isAncestorOf(this);
    if (focusBeforeBusy_ && focusBeforeBusy_->isVisible() && unchosen) {
        // This reason does not select the field's text, unlike a tab, so the caret stays where it
        // was.
        focusBeforeBusy_->setFocus(Qt::OtherFocusReason);
    }
    focusBeforeBusy_ = nullptr;
    focusMovedTo_ = nullptr;
}

void LoginCard::submitLogin() {
    if (formBusy()) {
        return;
    }
    submitting_ = true;
    // Inactive before the request starts, so a second press of the same gesture finds it so.
    refresh(showForgotPassword_);
    // With the card as context, the continuation runs on the card's thread and is dropped if the
    // card is destroyed first. It takes the future, not the bool, so that a failed login reaches
    // it too.
    billing_.login(fields_.email(), fields_.password()).then(this, [this](QFuture<bool> done) {
        // Lowered before the refresh below, which would otherwise find the form still busy and
        // leave it inactive.
        submitting_ = false;
        bool signedIn = false;
        try {
            // result() rethrows a stored exception; signedIn then stays false, so the form is
            // refreshed and the callback is not run.
            signedIn = done.result();
        } catch (...) {
        }
        refresh(showForgotPassword_);
        if (signedIn && onSignedIn_) {
            onSignedIn_();
        }
    });
}

}  // namespace orvelle
