#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "project/model/last_written_projects.h"
#include "project/model/project.h"
#include "project/model/telemetry_json_map.h"
#include "telemetry/model/telemetry_dataset.h"

namespace orvelle {

// The stored form of one project and the two operations that move a project between memory and
// disk. The layout of the files is in project_file_layout.h.
//
// Every write keeps a complete, readable version on disk at every step: sidecars are in place
// (and flushed) before the document that names them, the backup is complete before the main file
// is replaced, every file is written under a ".tmp" name, flushed and renamed into place, and only
// files that neither the new nor the previous version names are deleted. A read falls back to the
// backup when the main document or one of its sidecars is damaged, and never changes a file.
//
// All operations are plain synchronous file work for background workers: each works only on its
// arguments and the files, so any number may run at once on different threads (writes of one
// project must not overlap; the project library runs them one at a time).

inline constexpr const char* kProjectSidecarMissing = "Project sidecar is missing or incomplete";

// Telemetry datasets by media asset id, in object form (converted to JSON by the writer).
using TelemetryDatasetsById = std::vector<std::pair<std::string, std::shared_ptr<const TelemetryDataset>>>;

// What the project library hands to the writer.
struct ProjectWriteRequest {
    // Present only when telemetry is included and the caller supplied datasets.
    std::optional<TelemetryDatasetsById> telemetryDatasets;
    // Full path of the main file.
    QString path;
    // The project to store, its telemetry maps already reduced by the library.
    Project::Ptr project;
    // Write a new telemetry sidecar, and a new GPS telemetry sidecar.
    bool includeTelemetry = false;
    bool includeGpsTelemetry = false;
    // The project was last opened from its backup and has not been written since: the unreadable
    // main file is replaced and the backup left as it is.
    bool openedFromBackup = false;
    // What the last writes of this repository left on disk; none: the previous version is always
    // read from the disk.
    std::shared_ptr<LastWrittenProjects> lastWritten;
};

// One document as read from disk.
struct StoredProjectRecord {
    // The decoded JSON object, its timeline, media lists and edit history left empty (below).
    Json document;
    // The file actually read: the main file or its backup.
    QString path;
    QDateTime modified;
    // The document parsed, its telemetry maps not loaded. Its timeline, media lists and edit
    // history stand in `document` as an empty list or object each: they are read from the text
    // record by record, never as one tree.
    Project::Ptr project;
};

struct ProjectReadResult {
    // With both telemetry maps filled from the sidecars or the inline data.
    Project::Ptr project;
    bool readFromBackup = false;
};

// Writes a project (the document with its storage block as the last key, pretty-printed with two
// spaces, and the sidecars the request includes). Throws on any failure before the new main file
// is in place; the main file and backup on disk are then those of before. Failures of the final
// clean-up of unreferenced sidecars are ignored.
void writeStoredProject(const ProjectWriteRequest& request);

// Reads the project of a main file: the main file, else its backup; both resolve their sidecars
// against the main file. Throws the main file's failure when both fail.
ProjectReadResult readStoredProject(const QString& mainPath);

// Reads and checks one document: `file` (the main file or the backup) must decode as JSON, be a
// project record, name only sidecars that exist and are not empty (resolved against `mainPath`),
// and parse as a Project (project_document_read.h: a damaged step of the saved edit history is
// left out rather than failing the read). Sidecar contents are not read, nor, without
// `withHistory`, the edit history. Throws ProjectFormatError "Invalid project record" (also the
// Project reader's), FileSystemError "Project sidecar is missing or incomplete", the storage
// block's ProjectFormatError, or file and decoding errors.
StoredProjectRecord readStoredProjectRecord(const QString& mainPath, const QString& file, bool withHistory = true);

// Whether every sidecar that `document` names (resolved against `mainPath`) exists and is not
// empty, as a read of the document requires.
bool storedSidecarsPresent(const QString& mainPath, const Json& document);

// The record of the main file, else of its backup, its project read without its edit history
// (for the library's listing and the writer's previous version). When both fail, the backup's
// failure is thrown, or the main file's when there is no backup at all.
StoredProjectRecord readStoredProjectWithBackup(const QString& mainPath);

// A record that is worth parsing: an object whose "projectId" is text that is not empty after
// trimming white space, and whose "assets" is a list or whose "timeline" is an object.
bool isProjectRecord(const Json& value);

// The datasets of the project's media assets, in asset order (one per asset, null ones dropped).
TelemetryDatasetsById datasetsOfAssets(const Project& project, const TelemetryDatasetsById& datasets);

// The datasets as telemetry entries by asset id, in the same order (the sidecar writer turns
// them into JSON as it writes them).
TelemetryJsonMap telemetryMapOfDatasets(const TelemetryDatasetsById& datasets);

}  // namespace orvelle
