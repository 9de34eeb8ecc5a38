#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace orvelle {

class BillingState;

// What the account panel keeps while it is open: the texts of its e-mail and password fields.
// They live here, not in the login card, so that what the user typed survives every update of
// the cards and a sign-out (which swaps the user card back for the login form). The fields copy
// each edit in; changed() tells them when the texts were set from outside (a prefill, a cleared
// password). UI thread.
class AccountPanelState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const QString& email() const { return email_; }
    const QString& password() const { return password_; }
    void setEmail(const QString& text);
    void setPassword(const QString& text);
    void clearPassword() { setPassword(QString()); }

    // While the e-mail field is empty and the held session names an address, the field takes
    // it, so that after a sign-out the form shows the last account's address.
    void prefillEmail(const BillingState& billing);

    // "Mar 5, 2025" for an ISO-8601 date or date-time; "—" for none, an empty text or one that
    // does not parse. A time with a zone ("Z" or an offset) is taken in UTC, one without as
    // written; the local time zone never enters.
    static QString formatDate(const std::optional<QString>& text);

    // Whether the login form offers "Forgot password": only while signed out, after an error
    // whose text speaks of an invalid password, credentials or an unauthorised request.
    static bool offersPasswordHelp(const BillingState& billing);
    static bool offersPasswordHelp(bool signedIn, const std::optional<QString>& errorMessage);

signals:
    void changed();

private:
    QString email_;
    QString password_;
};

}  // namespace orvelle
