#pragma once

#include <functional>
#include <optional>

#include "telemetry/model/telemetry_export_mode.h"

class QDialog;
class QWidget;

namespace orvelle {

inline constexpr const char* kTelemetryExportDialogTitle = "Export Telemetry";
inline constexpr const char* kTelemetryExportDialogText = "Choose which telemetry version to export.";

// Asks which telemetry to export. Without repaired data there is nothing to choose: `done` gets
// originalRaw at once and no dialog is shown (the result is null). With repaired data a window-
// modal "Export Telemetry" dialog offers, left to right, "Original", "Repaired" (the emphasised
// one) and "Cancel"; `done` gets the choice, or none for "Cancel" and for dismissing the dialog,
// exactly once. The dialog deletes itself when closed; the result lets callers (and tests) reach
// it meanwhile.
QDialog* chooseTelemetryExportMode(QWidget* parent, bool hasRepairedData,
                                   std::function<void(std::optional<TelemetryExportMode>)> done);

}  // namespace orvelle
