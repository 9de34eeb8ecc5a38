/*
 * Makes a changed copy of an overlay's state: a given argument replaces its field, an absent one
 * keeps the current value.
 */
#include "state/model/overlay_ui_state.h"

namespace orvelle {

OverlayUiState OverlayUiState::copyWith(std::optional<bool> newEnabled, std::optional<OverlaySurface> newSurface,
                                        std::optional<QPointF> newOffset, std::optional<QSizeF> newSize) const {
    return {newEnabled.value_or(enabled), newSurface.value_or(surface), newOffset.value_or(offset),
            newSize.value_or(size)};
}

}  // namespace orvelle
