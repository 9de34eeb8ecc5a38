#pragma once

#include <QString>

#include "core/json.h"
#include "project/model/telemetry_json_map.h"
#include "project/model/project_file_layout.h"

namespace orvelle {

inline constexpr const char* kInvalidTelemetrySidecar = "Invalid telemetry sidecar";

// The telemetry a stored project carries, read back per asset id. Runs on any thread; callers
// keep it off the UI thread, since a sidecar can be large.

// One telemetry map of a stored project: the document's inline map (`telemetryByAssetId` or
// `gpsTelemetryByAssetId`, entries with object values) when it is not empty, else the sidecar
// the document names (resolveSidecarPath; its ProjectFormatError passes through), else an empty map.
// A sidecar that cannot be read or is not an object of objects fails with its file or decoding
// error or ProjectFormatError "Invalid telemetry sidecar" when the document has a storage block; for a
// legacy document such a sidecar gives an empty map.
TelemetryJsonMap readProjectTelemetryMap(const QString& mainPath, const Json& document, TelemetrySidecarKind kind);

// A sidecar file decoded: an object whose values are all objects, else ProjectFormatError
// "Invalid telemetry sidecar". File and decoding errors pass through.
TelemetryJsonMap readTelemetrySidecar(const QString& path);

// True when the project file exists, has no legacy telemetry sidecar beside it, and its bytes
// hold the key "telemetryByAssetId" with its quotes anywhere (a cheap streamed search: no JSON is
// decoded, so a text value naming the key counts too). Such a project is saved once more so its
// telemetry moves into a sidecar. Never fails: any error gives false.
bool projectHasInlineTelemetry(const QString& mainPath);

}  // namespace orvelle
