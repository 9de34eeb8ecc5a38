#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace orvelle {

class AccountPanelState;
class AiMusicDisclosure;
class BillingState;
class BrandingRow;
class CrashReporting;
class CrashReportingCard;
class DesktopAnalytics;
class LoginCard;
class OptionalDiagnosticsCard;
class PanelHeader;
class PreviewDecodeCard;
class StudioState;
class UserInfoCard;

// What the account panel reads; all outlive it. `analytics` may be missing (no diagnostics card).
struct AccountPanelModels {
    StudioState* studio = nullptr;
    BillingState* billing = nullptr;
    CrashReporting* crashReporting = nullptr;
    DesktopAnalytics* analytics = nullptr;
    // The data/ folder beside the program, where the branding lockup is.
    QString dataFolder;
};

// The "Account" right panel, 340 px wide: the header with its close button, then in a scrolling
// column the branding row, the update card's place, the login form or the signed-in user, the
// sign-in error, the usage-diagnostics and crash-reporting consents, the preview
// hardware-acceleration switch and the notice on AI music.
//
// Every card is built once and updated in place when its model notifies, so nothing typed, no
// caret and no focus is lost to an update; the field texts live in the panel's state, and the
// login and user cards only swap visibility. The shell keeps the panel between openings; its
// closing ends the opening's state: the next opening shows empty fields (the e-mail prefilled
// again) and the preview card without its restart line. UI thread.
class AccountPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 340;

    explicit AccountPanel(AccountPanelModels models, QWidget* parent = nullptr);
    ~AccountPanel() override;

    // Places the update card (built by its own area) first below the branding row, taking it
    // over; a second card replaces the first. None: the place stays empty.
    void setUpdateCard(QWidget* card);
    QWidget* updateCard() const { return updateCard_; }

    // Shows the sign-in state as it is now (every notification of the sign-in comes here).
    void refresh();

    // The shell's show() and hide() at each opening and closing.
    void setVisible(bool visible) override;

    AccountPanelState& state() const { return *state_; }
    PanelHeader* header() const { return header_; }
    BrandingRow* brandingRow() const { return branding_; }
    LoginCard* loginCard() const { return login_; }
    UserInfoCard* userCard() const { return user_; }
    QLabel* errorBox() const { return error_; }
    OptionalDiagnosticsCard* diagnosticsCard() const { return diagnostics_; }
    CrashReportingCard* crashReportingCard() const { return crashReporting_; }
    PreviewDecodeCard* previewDecodeCard() const { return previewDecode_; }
    AiMusicDisclosure* aiMusicDisclosure() const { return aiMusic_; }
    // The cards below the header in their order, the update card's place included.
    QWidget* content() const { return content_; }

private:
    AccountPanelModels models_;
    AccountPanelState* state_;  // a child of this panel
    PanelHeader* header_;
    QWidget* content_;
    QVBoxLayout* column_;
    BrandingRow* branding_;
    QWidget* updateSlot_;
    QPointer<QWidget> updateCard_;
    LoginCard* login_;
    UserInfoCard* user_;
    QLabel* error_;
    OptionalDiagnosticsCard* diagnostics_;
    CrashReportingCard* crashReporting_;
    PreviewDecodeCard* previewDecode_;
    AiMusicDisclosure* aiMusic_;
    bool closedOnce_ = false;
};

}  // namespace orvelle
