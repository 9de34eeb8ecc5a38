#include "account/model/account_panel_state.h"

#include <QDateTime>
#include <QRegularExpression>

#include <array>

#include "account/model/billing_state.h"

namespace orvelle {

namespace {

constexpr std::array<const char*, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The calendar date an ISO-8601 text names: in UTC when it carries a zone, as written when not.
std::optional<QDate> isoDate(const QString& text) {
    // Qt reads the leading date of any longer text too, so a bare date is told by its length.
    if (text.size() == 10) {
        const QDate plain = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        return plain.isValid() ? std::optional(plain) : std::nullopt;
    }
    QString dateTime = text;
    // Both separators are ISO-8601 (the blank by RFC 3339's allowance); Qt reads only the "T".
    if (dateTime.size() > 10 && dateTime[10] == QLatin1Char(' ')) {
        dateTime[10] = QLatin1Char('T');
    }
    const QDateTime parsed = QDateTime::fromString(dateTime, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    // Qt reads a text without a zone as local time, whose date is the one written.
    static const QRegularExpression zoneDesignator(QStringLiteral("(Z|[+-]\\d{2}(:?\\d{2})?)$"),
                                                   QRegularExpression::CaseInsensitiveOption);
    return zoneDesignator.match(dateTime.mid(11)).hasMatch() ? parsed.toUTC().date() : parsed.date();
}

}  // namespace

void AccountPanelState::setEmail(const QString& text) {
    if (text != email_) {
        email_ = text;
        emit changed();
    }
}

void AccountPanelState::setPassword(const QString& text) {
    if (text != password_) {
        password_ = text;
        emit changed();
    }
}

void AccountPanelState::prefillEmail(const BillingState& billing) {
    const BillingSession::Ptr& session = billing.session();
    if (email_.isEmpty() && session && session->email && !session->email->empty()) {
        setEmail(QString::fromStdString(*session->email));
    }
}

QString AccountPanelState::formatDate(const std::optional<QString>& text) {
    const QString none = QStringLiteral("—");
    if (!text || text->isEmpty()) {
        return none;
    }
    const std::optional<QDate> date = isoDate(*text);
    if (!date || date->year() < 1 || date->year() > 9999) {
        return none;
    }
    return QStringLiteral("%1 %2, %3")
        .arg(QLatin1String(kMonthNames[static_cast<std::size_t>(date->month() - 1)]))
        .arg(date->day())
        .arg(date->year(), 4, 10, QLatin1Char('0'));
}

bool AccountPanelState::offersPasswordHelp(const BillingState& billing) {
    return offersPasswordHelp(billing.isSignedIn(), billing.errorMessage());
}

bool AccountPanelState::offersPasswordHelp(bool signedIn, const std::optional<QString>& errorMessage) {
    if (signedIn || !errorMessage || errorMessage->isEmpty()) {
        return false;
    }
    const QString lower = errorMessage->toLower();
    for (const char* word : {"invalid", "password", "credential", "unauthorized"}) {
        if (lower.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

}  // namespace orvelle
