/*
 * Builds the projects and write requests that the storage tests pass to the writer, and reads back
 * what ends up on disk. Projects are assembled as JSON and then parsed, so their telemetry maps
 * have the shape a loaded file would give.
 */
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <string>
#include <vector>

#include "core/file_bytes.h"
#include "core/json.h"
#include "project/model/project.h"
#include "project/model/project_storage.h"

namespace orvelle::testing {

// A project with the given media asset ids and telemetry maps (each map: asset id to a small
// telemetry object naming `tag`).
inline Project::Ptr storageTestProject(const std::string& projectId, const std::string& name,
                                       const std::vector<std::string>& assetIds,
                                       const std::vector<std::string>& telemetryIds = {},
                                       const std::vector<std::string>& gpsIds = {}, const std::string& tag = "t") {
    Json assets = Json::array();
    for (const auto& id : assetIds) {
        assets.push_back({{"assetId", id}, {"filePath", "/media/" + id + ".mp4"}, {"durationMs", 1000.0}});
    }
    Json document = {{"projectId", projectId}, {"name", name}, {"assets", assets}, {"timeline", Json::object()}};
    // An empty list leaves the key out altogether, so the document has no map rather than an empty
    // one.
    if (!telemetryIds.empty()) {
        Json map = Json::object();
        for (const auto& id : telemetryIds) {
            map[id] = {{"tag", tag}, {"streams", {{"gps", Json::array({{{"cts", 0}, {"value", {1, 2}}}})}}}};
        }
        document["telemetryByAssetId"] = map;
    }
    // GPS entries carry just the tag, which is enough to tell which write they came from.
    if (!gpsIds.empty()) {
        Json map = Json::object();
        for (const auto& id : gpsIds) {
            map[id] = {{"tag", tag}};
        }
        document["gpsTelemetryByAssetId"] = map;
    }
    return Project::fromJson(document);
}

inline Json readJson(const QString& path) {
    return Json::parse(readFileBytes(path));
}

// The names of the files directly in a folder, sorted.
inline QStringList fileNames(const QString& folder) {
    // Subfolders are not listed, and a missing folder gives an empty list. Hidden files are
    // included so that leftovers show up.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Fields without a parameter keep their defaults, so a test that needs datasets sets them on the
// returned request.
inline ProjectWriteRequest writeRequest(const QString& path, Project::Ptr project, bool includeTelemetry,
                                        bool includeGps, bool openedFromBackup = false) {
    ProjectWriteRequest request;
    request.path = path;
    request.project = std::move(project);
    request.includeTelemetry = includeTelemetry;
    request.includeGpsTelemetry = includeGps;
    request.openedFromBackup = openedFromBackup;
    return request;
}

}  // namespace orvelle::testing
