#pragma once

#include <QFrame>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orvelle {

class UpdateState;

// The account panel's "App Updates" card: the running version and, when a newer release is
// offered, its version, date and notes, the installation's progress and outcome, with "Check
// now", "Install & Relaunch" and "View changelog". Everything it shows comes from UpdateState,
// re-read in place on every change; the release notes are the service's text and are shown as
// plain text only. UI thread; the state outlives the card.
class UpdateCard : public QFrame {
    Q_OBJECT

public:
    // Formats the status's publishedAt for display; "—" for none or an unreadable date.
    using DateFormatter = std::function<QString(const std::optional<QString>& isoDateTime)>;
    // Opens an address in the user's browser; answers whether it was handed over.
    using UrlOpener = std::function<bool(const QUrl&)>;

    static constexpr int kMaxBullets = 4;
    static constexpr qsizetype kMaxLineChars = 200;

    // Empty `formatDate`: the date as "MMM d, yyyy" in local time. Empty `openUrl`: the desktop's
    // URL handling.
    explicit UpdateCard(UpdateState& state, DateFormatter formatDate = {}, UrlOpener openUrl = {},
                        QWidget* parent = nullptr);

    // The date the card shows for `isoDateTime` when no formatter is given.
    static QString defaultDate(const std::optional<QString>& isoDateTime);
    // What "View changelog" opens: absolute https addresses (http only to a loopback host); none
    // for anything else, a relative address included.
    static std::optional<QUrl> openableChangelog(const QString& address);

private:
    void rebuild();
    void openChangelog();

    UpdateState& state_;
    DateFormatter formatDate_;
    UrlOpener openUrl_;
    QLabel* badge_;
    QPushButton* checkButton_;
    QLabel* versionLine_;
    QLabel* publishedLine_;
    QLabel* notesTitle_;
    std::array<QLabel*, kMaxBullets> bullets_{};
    QLabel* summary_;
    QLabel* error_;
    QLabel* installStatus_;
    QProgressBar* progress_;
    QPushButton* installButton_;
    QPushButton* changelogButton_;
};

}  // namespace orvelle
