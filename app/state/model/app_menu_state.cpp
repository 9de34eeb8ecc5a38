/*
 * Keeps at most one menu action waiting until it is taken.
 */
#include "state/model/app_menu_state.h"

#include <utility>

namespace orvelle {

AppMenuState::AppMenuState(QObject* parent) : QObject(parent) {}

void AppMenuState::request(AppMenuAction action) {
    // Stored before the signal, so a directly connected slot can already take it; an earlier
    // action not yet taken is replaced.
    pendingAction_ = action;
    emit changed();
}

std::optional<AppMenuAction> AppMenuState::takePendingAction() {
    return std::exchange(pendingAction_, std::nullopt);
}

}  // namespace orvelle
