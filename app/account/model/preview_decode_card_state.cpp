/*
 * Reads the stored decode mode at construction; a flip updates the members and notifies listeners
 * before the write is started.
 */
#include "account/model/preview_decode_card_state.h"

namespace orvelle {

PreviewDecodeCardState::PreviewDecodeCardState(QObject* parent)
    : QObject(parent), mode_(readPreviewDecodeMode()) {}

QFuture<void> PreviewDecodeCardState::setSwitchOn(bool on) {
    mode_ = on ? PreviewDecodeMode::automatic : PreviewDecodeMode::off;
    restartRequired_ = true;
    emit changed();
    return writePreviewDecodeMode(mode_);
}

}  // namespace orvelle
