/*
 * Turns the path of a project's main file into the paths and names of its telemetry files, and
 * reads and builds the JSON block that refers to them. On reading, resolveSidecarPath picks
 * between two layouts: a document without the block gets the sidecar beside the main file, and one
 * with it gets a file in the data folder. On writing, storageBlock stores references in the form
 * resolveSidecarPath accepts. Nothing here touches the disk or keeps state, so a returned path
 * says nothing about whether the file exists.
 */
#include "project/model/project_file_layout.h"

#include "core/path_join.h"
#include "project/model/project_format_error.h"

namespace orvelle {

namespace {

// The path with its final ".json" replaced by `suffix`, or the path unchanged without one.
QString replaceJsonSuffix(const QString& path, QLatin1String suffix) {
    // The comparison is case-sensitive, so "a.json" has its ending replaced while "a.JSON" comes
    // back whole.
    if (!path.endsWith(kJsonSuffix)) {
        return path;
    }
    return path.left(path.size() - kJsonSuffix.size()) + suffix;
}

// An absent sidecar is written as an explicit null, because resolveSidecarPath reads null as "no
// sidecar" but rejects a block whose key is missing.
Json referenceOrNull(const std::optional<QString>& reference) {
    return reference ? Json(reference->toStdString()) : Json(nullptr);
}

}  // namespace

std::string_view sidecarKindName(TelemetrySidecarKind kind) {
    return kind == TelemetrySidecarKind::telemetry ? "telemetry" : "gps";
}

std::string_view telemetryMapKey(TelemetrySidecarKind kind) {
    return kind == TelemetrySidecarKind::telemetry ? "telemetryByAssetId" : "gpsTelemetryByAssetId";
}

QLatin1String sidecarSuffix(TelemetrySidecarKind kind) {
    return kind == TelemetrySidecarKind::telemetry ? kTelemetrySidecarSuffix : kGpsSidecarSuffix;
}

QString sidecarDataDirectory(const QString& mainPath) {
    // "p/a.json" gives "p/a.data". A path without the ending just gains the suffix, so "p/a" gives
    // "p/a.data" too.
    const QString base = mainPath.endsWith(kJsonSuffix) ? mainPath.left(mainPath.size() - kJsonSuffix.size()) : mainPath;
    return base + kDataFolderSuffix;
}

QString defaultSidecarPath(const QString& mainPath, TelemetrySidecarKind kind) {
    return replaceJsonSuffix(mainPath, sidecarSuffix(kind));
}

QString sidecarFileName(const std::string& uuid, TelemetrySidecarKind kind) {
    return QString::fromStdString(uuid) + sidecarSuffix(kind);
}

bool isValidSidecarReference(std::string_view reference) {
    for (const QLatin1String kindSuffix : {kTelemetrySidecarSuffix, kGpsSidecarSuffix}) {
        const std::string_view suffix(kindSuffix.data(), static_cast<size_t>(kindSuffix.size()));
        // The size test uses <= so that a bare ".gps-telemetry.json" with nothing before the
        // suffix is refused.
        if (reference.size() <= suffix.size() || !reference.ends_with(suffix)) {
            continue;
        }
        const std::string_view stem = reference.substr(0, reference.size() - suffix.size());
        bool valid = true;
        for (const char unit : stem) {
            // The cast keeps bytes above 127 from arriving as negative values where char is
            // signed.
            valid = valid && isProjectFileNameCharacter(static_cast<unsigned char>(unit));
        }
        if (valid) {
            return true;
        }
    }
    return false;
}

bool hasStorageBlock(const Json& document) {
    return document.is_object() && document.contains(kStorageKey);
}

std::optional<QString> resolveSidecarPath(const QString& mainPath, const Json& document, TelemetrySidecarKind kind) {
    if (!hasStorageBlock(document)) {
        return defaultSidecarPath(mainPath, kind);
    }
    const Json& storage = document.at(kStorageKey);
    const std::string_view key = sidecarKindName(kind);
    // The order of the tests matters: at() throws the JSON library's own error on a missing key,
    // so contains() must come first for a bad block to end in ProjectFormatError.
    const bool versionOne = storage.is_object() && storage.contains("version") && storage.at("version").is_number() &&
                            storage.at("version") == Json(kStorageVersion);
    if (!versionOne || !storage.contains(key)) {
        throw ProjectFormatError(kInvalidProjectStorageMetadata);
    }
    const Json& reference = storage.at(key);
    if (reference.is_null()) {
        return std::nullopt;
    }
    if (!reference.is_string() || !isValidSidecarReference(reference.get_ref<const std::string&>())) {
        throw ProjectFormatError(kInvalidProjectSidecarReference);
    }
    return joinPath(sidecarDataDirectory(mainPath), QString::fromStdString(reference.get<std::string>()));
}

Json storageBlock(const std::optional<QString>& telemetryReference, const std::optional<QString>& gpsReference) {
    Json block = Json::object();
    block["version"] = kStorageVersion;
    block[std::string(sidecarKindName(TelemetrySidecarKind::telemetry))] = referenceOrNull(telemetryReference);
    block[std::string(sidecarKindName(TelemetrySidecarKind::gps))] = referenceOrNull(gpsReference);
    return block;
}

}  // namespace orvelle
