/*
 * Finds a project's telemetry of one kind, looking first at the map inside the document and then
 * at the sidecar resolved for it. A separate check tells from the raw file whether telemetry is
 * still inline, without parsing the project.
 */
#include "project/model/stored_project_telemetry.h"

#include <QFileInfo>

#include <exception>

#include "core/byte_search.h"
#include "core/file_bytes.h"
#include "core/json_read.h"
#include "core/json_text.h"
#include "project/model/project_format_error.h"

namespace orvelle {

TelemetryJsonMap readTelemetrySidecar(const QString& path) {
    Json sidecar = parseJsonText(readFileBytes(path));
    if (!sidecar.is_object()) {
        throw ProjectFormatError(kInvalidTelemetrySidecar);
    }
    TelemetryJsonMap map;
    // One entry that is not an object rejects the whole sidecar, so callers never get a partial
    // map.
    for (auto& [assetId, telemetry] : sidecar.items()) {
        if (!telemetry.is_object()) {
            throw ProjectFormatError(kInvalidTelemetrySidecar);
        }
        map.set(assetId, std::make_shared<const Json>(std::move(telemetry)));
    }
    return map;
}

TelemetryJsonMap readProjectTelemetryMap(const QString& mainPath, const Json& document, TelemetrySidecarKind kind) {
    TelemetryJsonMap inlineMap = TelemetryJsonMap::fromJson(jsonMember(document, telemetryMapKey(kind)));
    if (!inlineMap.empty()) {
        return inlineMap;
    }
    const std::optional<QString> sidecar = resolveSidecarPath(mainPath, document, kind);
    if (!sidecar) {
        return {};
    }
    try {
        return readTelemetrySidecar(*sidecar);
    } catch (...) {
        // With a storage block the failure reaches the caller; without one, an unreadable sidecar
        // counts as no telemetry.
        if (hasStorageBlock(document)) {
            throw;
        }
        return {};
    }
}

bool projectHasInlineTelemetry(const QString& mainPath) {
    try {
        // An existing default telemetry sidecar settles the answer before the file is searched.
        if (!QFileInfo::exists(mainPath) ||
            QFileInfo::exists(defaultSidecarPath(mainPath, TelemetrySidecarKind::telemetry))) {
            return false;
        }
        return fileContainsBytes(mainPath, "\"telemetryByAssetId\"");
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace orvelle
