/*
 * Builds a one-row frame from the billing session and keeps its name line and log-out button in
 * step with it. The constructor lays out the widgets and fills them through refresh(), which reads
 * the session afresh on each call. The card subscribes to no billing signal here, so its owner
 * calls refresh() after a change. A click on the button starts the sign-out, and the callback runs
 * once that has ended.
 */
#include "account/view/user_info_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "account/model/billing_state.h"
#include "account/view/account_card_style.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {

namespace {

constexpr int kAvatarSize = 40;

}  // namespace

UserInfoCard::UserInfoCard(BillingState& billing, std::function<void()> onLoggedOut, QWidget* parent)
    : QFrame(parent), billing_(billing), onLoggedOut_(std::move(onLoggedOut)) {
    styleAsAccountCard(this, QStringLiteral("userInfoCard"));

    avatar_ = new QLabel(theme::iconText(theme::glyph::person), this);
    avatar_->setObjectName(QStringLiteral("accountAvatar"));
    avatar_->setFont(theme::materialIconFont(24));
    avatar_->setAlignment(Qt::AlignCenter);
    avatar_->setFixedSize(kAvatarSize, kAvatarSize);
    // The panel's style sheet sets every widget's font size; the glyph's own size is set the same way.
    avatar_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(34, 211, 238, 36); border-radius: %2px;"
                                          " font-family: \"Material Icons\"; font-size: 24px; }")
                               .arg(QColor::fromRgba(theme::kAccent).name())
                               .arg(kAvatarSize / 2));

    name_ = new ElidedTextLabel(QString(), 2, this);
    name_->setObjectName(QStringLiteral("accountName"));
    QFont nameFont = name_->font();
    nameFont.setWeight(QFont::DemiBold);
    name_->setFont(nameFont);
    status_ = new QLabel(QStringLiteral("Signed in"), this);
    status_->setTextFormat(Qt::PlainText);
    status_->setProperty("accountDim", true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(name_);
    texts->addWidget(status_);

    logout_ = accountLinkButton(QStringLiteral("Log out"), QStringLiteral("accountLogout"), this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);
    row->addWidget(avatar_, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    row->addWidget(logout_, 0, Qt::AlignVCenter);

    connect(logout_, &QPushButton::clicked, this, [this] {
        // The continuation takes the future itself rather than a value, so it also runs when the
        // sign-out failed. Binding it to the card keeps it from running after the card is gone.
        billing_.logout().then(this, [this](QFuture<void> done) {
            try {
                // Rethrows a failure of the sign-out, which is dropped here so that the callback
                // still runs.
                done.waitForFinished();
            } catch (...) {
            }
            if (onLoggedOut_) {
                onLoggedOut_();
            }
        });
    });
    refresh();
}

void UserInfoCard::refresh() {
    const BillingSession::Ptr& session = billing_.session();
    QString name;
    if (session) {
        // An absent and an empty e-mail both fall back to the user id; without a session the name
        // is empty.
        name = QString::fromStdString(session->email && !session->email->empty() ? *session->email : session->userId);
    }
    if (name != name_->fullText()) {
        name_->setFullText(name);
    }
    logout_->setEnabled(!billing_.isBusy());
}

}  // namespace orvelle
