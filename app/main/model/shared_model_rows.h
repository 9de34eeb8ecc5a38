/*
 * Ties model types to their SharedModel rows at compile time, so templated code can go from a type
 * to its row without an object of that type. The specialisations hold one constant and never touch
 * the model itself. A specialisation has to be declared before the first use that would
 * instantiate the template for its type.
 */
#pragma once

#include "main/model/shared_model_registry.h"

namespace orvelle {

// Forward declarations are enough because the types serve only as template arguments, so the rows
// pull in no model headers.
class AiAudioState;
class AiTextState;
class AppMenuState;
class BillingState;
class DesktopAnalytics;
class OverlayExportController;
class ProjectLibraryState;
class ProjectState;
class RecordingController;
class StudioState;
class TelemetryState;
class UpdateState;

// The rows of the model types built so far; each later model adds its own line.
template <>
struct SharedModelRow<DesktopAnalytics> {
    // The compiler does not compare type and row: a copied specialisation that keeps its old
    // enumerator still builds, and two types then share one row.
    static constexpr SharedModel row = SharedModel::desktopAnalytics;
};
template <>
struct SharedModelRow<StudioState> {
    static constexpr SharedModel row = SharedModel::studioState;
};
template <>
struct SharedModelRow<BillingState> {
    static constexpr SharedModel row = SharedModel::billingState;
};
template <>
struct SharedModelRow<AiAudioState> {
    static constexpr SharedModel row = SharedModel::aiAudioState;
};
template <>
struct SharedModelRow<AiTextState> {
    static constexpr SharedModel row = SharedModel::aiTextState;
};
template <>
struct SharedModelRow<UpdateState> {
    static constexpr SharedModel row = SharedModel::updateState;
};
template <>
struct SharedModelRow<AppMenuState> {
    static constexpr SharedModel row = SharedModel::appMenuState;
};
template <>
struct SharedModelRow<TelemetryState> {
    static constexpr SharedModel row = SharedModel::telemetryState;
};
template <>
struct SharedModelRow<ProjectState> {
    static constexpr SharedModel row = SharedModel::projectState;
};
template <>
struct SharedModelRow<ProjectLibraryState> {
    static constexpr SharedModel row = SharedModel::projectLibraryState;
};
template <>
struct SharedModelRow<OverlayExportController> {
    static constexpr SharedModel row = SharedModel::overlayExportController;
};
template <>
struct SharedModelRow<RecordingController> {
    static constexpr SharedModel row = SharedModel::recordingController;
};

}  // namespace orvelle
