#pragma once

#include <QFuture>
#include <QObject>

#include "preview/model/preview_decode_preferences.h"

namespace orvelle {

// The preview hardware-acceleration card's state: the stored decode mode, read once when the card
// is made, and whether a change made on this card needs a restart (the running players keep their
// decoder until then). Lives as long as the card, so reopening the panel reads the stored mode
// again and shows no restart line. UI thread.
class PreviewDecodeCardState : public QObject {
    Q_OBJECT

public:
    explicit PreviewDecodeCardState(QObject* parent = nullptr);

    PreviewDecodeMode mode() const { return mode_; }
    bool restartRequired() const { return restartRequired_; }
    // The switch is on unless decoding on the GPU is turned off.
    bool switchOn() const { return mode_ != PreviewDecodeMode::off; }

    // The user's flip of the switch: on chooses the automatic mode (never "always"), off turns GPU
    // decoding off. The card shows the new position at once, whether or not the preference can be
    // written; the returned write is not waited for.
    QFuture<void> setSwitchOn(bool on);

signals:
    void changed();

private:
    PreviewDecodeMode mode_;
    bool restartRequired_ = false;
};

}  // namespace orvelle
