/*
 * Shows the GPU decoding switch with its explanation and restart line, all drawn from a
 * PreviewDecodeCardState. A click goes to the state, whose changed signal brings refresh() back to
 * the widgets. renew() swaps in a fresh state, which reads the stored mode again.
 */
#include "account/view/preview_decode_card.h"

#include <QLabel>
#include <QVBoxLayout>

#include "account/model/preview_decode_card_state.h"
#include "account/view/account_card_style.h"
#include "editors/view/editor_controls.h"

namespace orvelle {

PreviewDecodeCard::PreviewDecodeCard(QWidget* parent)
    : QFrame(parent), state_(new PreviewDecodeCardState(this)) {
    styleAsAccountCard(this, QStringLiteral("previewDecodeCard"));
    switch_ = new SwitchRow(QStringLiteral("Preview hardware acceleration"), QStringLiteral("previewDecodeSwitch"), this);
    explanation_ = editorNote(
        QStringLiteral("Uses the GPU to decode preview video so large/4K clips play back smoothly. Turn this off only "
                       "if the preview shows visual glitches on your machine; playback will use the CPU instead and may "
                       "stutter on high-resolution footage. Export quality is unaffected either way."),
        this);
    restart_ = new QLabel(QStringLiteral("Restart Orvelle for this change to take effect."), this);
    restart_->setTextFormat(Qt::PlainText);
    restart_->setWordWrap(true);
    restart_->setProperty("restartNotice", true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    column->addWidget(switch_);
    column->addWidget(explanation_);
    column->addWidget(restart_);

    // The lambda looks up state_ at each click, so after renew() it reaches the new state without
    // being connected again. The returned write future is dropped.
    connect(switch_->switchButton(), &SwitchButton::switchClicked, this, [this](bool on) { state_->setSwitchOn(on); });
    adopt(state_);
}

void PreviewDecodeCard::renew() {
    // Later: a write of the switch may still be on its way back to the state that goes.
    state_->disconnect(this);
    // The old state stays a child of the card until the event loop deletes it; disconnected, it
    // can no longer trigger refresh().
    state_->deleteLater();
    adopt(new PreviewDecodeCardState(this));
}

// The constructor and renew() both come through here, so a state is connected and shown the same
// way each time.
void PreviewDecodeCard::adopt(PreviewDecodeCardState* state) {
    state_ = state;
    connect(state_, &PreviewDecodeCardState::changed, this, &PreviewDecodeCard::refresh);
    refresh();
}

void PreviewDecodeCard::refresh() {
    switch_->setOn(state_->switchOn());
    // A fresh state starts with restartRequired() false, so renewing the card hides this line.
    restart_->setVisible(state_->restartRequired());
}

}  // namespace orvelle
