#pragma once

#include <QFrame>

class QLabel;

namespace orvelle {

class PreviewDecodeCardState;
class SwitchRow;

// "Preview hardware acceleration": a switch over the stored preview decode mode, what it does,
// and, after a change on this card, that the change takes effect at the next start. UI thread.
class PreviewDecodeCard : public QFrame {
    Q_OBJECT

public:
    explicit PreviewDecodeCard(QWidget* parent = nullptr);

    PreviewDecodeCardState& state() const { return *state_; }
    SwitchRow* switchRow() const { return switch_; }
    QLabel* explanation() const { return explanation_; }
    QLabel* restartLine() const { return restart_; }

    // A fresh state for the next opening of its panel: no restart line, the stored mode again.
    void renew();

private:
    void refresh();
    void adopt(PreviewDecodeCardState* state);

    PreviewDecodeCardState* state_;  // a child of this card
    SwitchRow* switch_;
    QLabel* explanation_;
    QLabel* restart_;
};

}  // namespace orvelle
