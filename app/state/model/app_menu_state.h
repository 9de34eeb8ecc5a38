#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <QObject>

namespace orvelle {

// A project command posted by the "File" menu or the native menu, carried out by the workspace.
enum class AppMenuAction { newProject, openProject, renameProject };

inline constexpr std::array<std::string_view, 3> appMenuActionNames{"newProject", "openProject", "renameProject"};

// The pending project command shared by the menus (which post it) and the video workspace (which
// takes it). One slot: a second request before the workspace takes the first replaces it.
// UI thread only.
class AppMenuState : public QObject {
    Q_OBJECT

public:
    explicit AppMenuState(QObject* parent = nullptr);

    std::optional<AppMenuAction> pendingAction() const { return pendingAction_; }

    // Stores `action`, replacing any action not yet taken, and notifies, even when the same
    // action was already pending.
    void request(AppMenuAction action);

    // The pending action, which is cleared; no notification.
    std::optional<AppMenuAction> takePendingAction();

signals:
    void changed();

private:
    std::optional<AppMenuAction> pendingAction_;
};

}  // namespace orvelle
