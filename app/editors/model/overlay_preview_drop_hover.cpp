/*
 * Stores the flag before emitting changed(), so a slot that reads active() sees the new value.
 */
#include "editors/model/overlay_preview_drop_hover.h"

namespace orvelle {

void OverlayPreviewDropHover::setActive(bool active) {
    if (active == active_) {
        return;
    }
    active_ = active;
    emit changed();
}

}  // namespace orvelle
