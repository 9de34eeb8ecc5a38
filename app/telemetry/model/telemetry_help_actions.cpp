/*
 * Replaces or clears the held actions and signals afterwards, so a listener reading them back sees
 * the new state.
 */
#include "telemetry/model/telemetry_help_actions.h"

#include <utility>

namespace orvelle {

void TelemetryHelpActionsSlot::set(TelemetryHelpActions actions) {
    actions_ = std::move(actions);
    emit changed();
}

void TelemetryHelpActionsSlot::reset() {
    if (!actions_) {
        return;
    }
    actions_.reset();
    emit changed();
}

}  // namespace orvelle
