#pragma once

namespace orvelle {

class ProjectState;
class StudioState;
class TelemetryState;

// The three models the overlay library and the overlay settings cards read; all outlive the
// views that hold them. The project and telemetry may be absent (nothing is shown from them).
struct OverlayCardModels {
    StudioState* studio = nullptr;
    TelemetryState* telemetry = nullptr;
    ProjectState* project = nullptr;
};

}  // namespace orvelle
