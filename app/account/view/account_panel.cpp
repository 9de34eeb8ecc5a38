/*
 * Builds the account column once and afterwards updates its cards in place. BillingState::changed
 * drives refresh(), which prefills the e-mail, refreshes the login and user cards, shows one of
 * them and then settles the error box. Both cards are handed a callback that clears the typed
 * password in the panel's state. setVisible() marks the openings: closing wipes the typed texts,
 * and a reopening makes the preview card read its mode again.
 */
#include "account/view/account_panel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "account/model/account_panel_state.h"
#include "account/model/billing_state.h"
#include "account/view/account_card_style.h"
#include "account/view/ai_music_disclosure.h"
#include "account/view/login_card.h"
#include "account/view/preview_decode_card.h"
#include "account/view/user_info_card.h"
#include "analytics/view/diagnostics_card.h"
#include "diagnostics/view/crash_reporting_card.h"
#include "editors/view/panel_layout.h"
#include "state/model/studio_state.h"
#include "theme/view/branding_row.h"
#include "theme/view/panel_header.h"

namespace orvelle {

AccountPanel::AccountPanel(AccountPanelModels models, QWidget* parent)
    : QWidget(parent), models_(std::move(models)), state_(new AccountPanelState(this)) {
    setObjectName(QStringLiteral("account-panel"));
    setFixedWidth(kWidth);
    // The billing and crashReporting pointers are dereferenced in this constructor, so both must
    // be set; a null studio only leaves the close button without effect.
    BillingState& billing = *models_.billing;
    StudioState* studio = models_.studio;
    header_ = new PanelHeader(
        QStringLiteral("Account"),
        [studio] {
            if (studio) {
                studio->closeRightPanel();
            }
        },
        {}, this);

    content_ = new QWidget(this);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(14, 12, 14, 16);
    column_->setSpacing(12);
    branding_ = new BrandingRow(models_.dataFolder, content_);
    updateSlot_ = new QWidget(content_);
    updateSlot_->setObjectName(QStringLiteral("updateCardSlot"));
    auto* slotLayout = new QVBoxLayout(updateSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // A hidden widget takes neither height nor spacing in the column, so the empty slot leaves no
    // gap under the branding row.
    updateSlot_->hide();

    login_ = new LoginCard(
        *state_, billing, [this] { state_->clearPassword(); }, content_);
    user_ = new UserInfoCard(
        billing, [this] { state_->clearPassword(); }, content_);
    // The sign-in's texts are the service's or ours: never markup.
    error_ = new QLabel(content_);
    error_->setObjectName(QStringLiteral("accountError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->setProperty("accountError", true);
    diagnostics_ = new OptionalDiagnosticsCard(models_.analytics, content_);
    crashReporting_ = new CrashReportingCard(*models_.crashReporting, content_);
    previewDecode_ = new PreviewDecodeCard(content_);
    aiMusic_ = new AiMusicDisclosure(billing, content_);

    column_->addWidget(branding_);
    column_->addWidget(updateSlot_);
    column_->addWidget(login_);
    column_->addWidget(user_);
    column_->addWidget(error_);
    column_->addWidget(diagnostics_);
    column_->addWidget(crashReporting_);
    column_->addWidget(previewDecode_);
    column_->addWidget(aiMusic_);
    column_->addStretch(1);
    layOutPanel(this, header_, content_);
    // Appended, so the rules already on the panel stay in force; at equal specificity these later
    // ones win.
    setStyleSheet(styleSheet() + accountPanelStyleSheet());

    connect(&billing, &BillingState::changed, this, &AccountPanel::refresh);
    // The first notification may come much later, so the cards take the present sign-in state
    // here.
    refresh();
}

AccountPanel::~AccountPanel() {
    // The cards go with this widget; no notification may reach them half torn down.
    disconnect(models_.billing, nullptr, this, nullptr);
}

void AccountPanel::setVisible(bool visible) {
    // The first opening skips this, since the card read the mode when it was built. isHidden()
    // keeps a repeated show from renewing a card that is already open.
    if (visible && isHidden() && closedOnce_) {
        // Read at the opening, as a panel built then would: a switch flipped just before the
        // closing has had its write stored by now.
        previewDecode_->renew();
    }
    // Worked out before the base call, which changes what isHidden() answers.
    const bool closing = !visible && !isHidden();
    QWidget::setVisible(visible);
    if (closing) {
        closedOnce_ = true;
        state_->setEmail(QString());
        state_->clearPassword();
        // Runs after the wipe, so prefillEmail() works on the emptied field, ready for the next
        // opening.
        refresh();
    }
}

void AccountPanel::setUpdateCard(QWidget* card) {
    // Without this return, passing the current card again would delete it and then place the
    // dangling pointer.
    if (updateCard_ == card) {
        return;
    }
    // The QPointer turns null if the card was destroyed elsewhere, and deleting null does nothing.
    delete updateCard_.data();
    updateCard_ = card;
    if (card) {
        card->setParent(updateSlot_);
        updateSlot_->layout()->addWidget(card);
        card->show();
    }
    updateSlot_->setVisible(card != nullptr);
}

void AccountPanel::refresh() {
    const BillingState& billing = *models_.billing;
    state_->prefillEmail(billing);
    const bool signedIn = billing.isSignedIn();
    login_->refresh(AccountPanelState::offersPasswordHelp(billing));
    user_->refresh();
    login_->setVisible(!signedIn);
    user_->setVisible(signedIn);
    const std::optional<QString>& error = billing.errorMessage();
    const bool showError = error && !error->isEmpty();
    // Setting the text again would drop the selection the user may be making to copy the message.
    if (showError && error_->text() != *error) {
        error_->setText(*error);
    }
    error_->setVisible(showError);
}

}  // namespace orvelle
