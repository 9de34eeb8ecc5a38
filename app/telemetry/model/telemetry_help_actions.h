#pragma once

#include <QFuture>
#include <QObject>

#include <functional>
#include <optional>

namespace orvelle {

// The telemetry actions the shown workspace offers to the overlay panel. Each takes the calling
// screen's context and completes when its work has.
struct TelemetryHelpActions {
    using Action = std::function<QFuture<void>(QObject* context)>;

    Action openTips;
    Action openSensorsDialog;
    Action repair;
};

// The slot through which the workspace hands its telemetry actions to the overlay panel: set when
// a workspace starts, reset when it goes; none at start. Not a global: the root application
// object owns the one instance and passes it to the workspace and the overlay panel. Notifies on
// every set and on a reset that cleared actions. UI thread only.
class TelemetryHelpActionsSlot : public QObject {
    Q_OBJECT

public:
    explicit TelemetryHelpActionsSlot(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<TelemetryHelpActions>& telemetryHelpActions() const { return actions_; }
    void set(TelemetryHelpActions actions);
    void reset();

signals:
    void changed();

private:
    std::optional<TelemetryHelpActions> actions_;
};

}  // namespace orvelle
