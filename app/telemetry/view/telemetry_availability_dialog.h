#pragma once

#include <QDialog>
#include <QFuture>

#include <functional>

#include <vector>

#include "telemetry/model/telemetry_health.h"
#include "telemetry/model/telemetry_state.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace orvelle {

inline constexpr const char* kTelemetrySensorsTitle = "Telemetry Sensors";

// What the sensors dialog's actions hand back to the workspace; each completes when its work has.
struct TelemetryDialogCallbacks {
    std::function<QFuture<void>()> exportTelemetry;
    std::function<QFuture<void>()> openTips;
    std::function<QFuture<void>()> repair;
};

// The "Telemetry Sensors" dialog: which sensor streams the dataset has and whether they look
// healthy, the GPS repair with the switch between original and repaired data, and the ways out to
// the export and the capture tips. It keeps no state of its own: it rebuilds from the telemetry
// state on each of its notifications (the dataset it was opened with stands in while the state
// holds none), so a repair shows its progress and result without reopening.
//
// UI thread. The callbacks come from the workspace; "Telemetry Tips" and the export close the
// dialog first, repair keeps it open.
class TelemetryAvailabilityDialog : public QDialog {
    Q_OBJECT

public:
    TelemetryAvailabilityDialog(TelemetryDatasetPtr openedWith, TelemetryState& state,
                                TelemetryDialogCallbacks callbacks, QWidget* parent = nullptr);

private:
    void rebuild();
    QWidget* buildContent(const TelemetryDataset* dataset, const std::vector<TelemetrySensorAvailability>& rows);
    QWidget* buildRepairPanel();
    QWidget* buildActions(bool showTips);
    void fitToContent();
    // Closes the dialog, then runs `action` (when set).
    void closeThen(const std::function<QFuture<void>()>& action);

    TelemetryDatasetPtr openedWith_;
    TelemetryState& state_;
    TelemetryDialogCallbacks callbacks_;
    QLabel* title_;
    QScrollArea* scroll_;
    QWidget* actions_ = nullptr;
    QHBoxLayout* actionsHolder_;
};

}  // namespace orvelle
