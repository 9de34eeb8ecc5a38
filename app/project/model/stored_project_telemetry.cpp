#include "project/model/stored_project_telemetry.h"

#include <QFileInfo>

#include <exception>

#include "core/byte_search.h"
#include "core/file_bytes.h"
#include "core/json_read.h"
#include "diagnostics/model/failure_errors.h"

namespace orvelle {

JsonMap readTelemetrySidecar(const QString& path) {
    const Json sidecar = Json::parse(readFileBytes(path));
    if (!sidecar.is_object()) {
        throw ParseError(kInvalidTelemetrySidecar);
    }
    for (const auto& [key, value] : sidecar.items()) {
        if (!value.is_object()) {
            throw ParseError(kInvalidTelemetrySidecar);
        }
    }
    return jsonMapsByKey(sidecar);
}

JsonMap readProjectTelemetryMap(const QString& mainPath, const Json& document, TelemetrySidecarKind kind) {
    JsonMap inlineMap = jsonMapsByKey(jsonMember(document, telemetryMapKey(kind)));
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
        if (hasStorageBlock(document)) {
            throw;
        }
        return {};
    }
}

bool hasInlineTelemetryWithoutSidecar(const QString& mainPath) {
    try {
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
