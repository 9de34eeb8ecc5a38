/*
 * Reads stored projects by trying the main file and then its backup, with the same checks on
 * either. Both readers go through readStoredProjectRecord, which tests the record's shape and its
 * sidecars' presence but loads no telemetry. readStoredProject adds the telemetry maps and reports
 * the main file's failure, while readStoredProjectWithBackup stops at the record and usually
 * reports the backup's.
 */
#include "project/model/project_storage.h"

#include <QFileInfo>

#include <cerrno>
#include <exception>

#include "core/file_bytes.h"
#include "diagnostics/model/failure_errors.h"
#include "project/model/project_document_read.h"
#include "project/model/project_file_layout.h"
#include "project/model/project_format_error.h"
#include "project/model/stored_project_telemetry.h"

namespace orvelle {

namespace {

QString backupPathOf(const QString& mainPath) {
    return mainPath + kBackupSuffix;
}

// Rethrows the stored exception to learn its type; anything but a FileSystemError counts as not
// missing.
bool isMissingFile(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const FileSystemError& error) {
        return error.osError() == ENOENT;
    } catch (...) {
        return false;
    }
}

// A sidecar a document may name: a file that is not empty.
bool sidecarPresent(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

}  // namespace

bool storedSidecarsPresent(const QString& mainPath, const Json& document) {
    // A document without a storage block names no sidecars, so there is nothing to check.
    if (!hasStorageBlock(document)) {
        return true;
    }
    for (const TelemetrySidecarKind kind : kSidecarKinds) {
        const std::optional<QString> sidecar = resolveSidecarPath(mainPath, document, kind);
        // A kind the document doesn't name yields no path and passes.
        if (sidecar && !sidecarPresent(*sidecar)) {
            return false;
        }
    }
    return true;
}

StoredProjectRecord readStoredProjectRecord(const QString& mainPath, const QString& file, bool withHistory) {
    const QFileInfo info(file);
    ProjectDocumentRead read = readProjectDocument(readFileBytes(file), withHistory);
    Json& document = read.outline;
    if (!isProjectRecord(document)) {
        throw ProjectFormatError(kInvalidProjectRecordMessage);
    }
    if (hasStorageBlock(document)) {
        for (const TelemetrySidecarKind kind : kSidecarKinds) {
            const std::optional<QString> sidecar = resolveSidecarPath(mainPath, document, kind);
            if (sidecar && !sidecarPresent(*sidecar)) {
                throw FileSystemError(kProjectSidecarMissing, sidecar->toStdString());
            }
        }
    }
    return StoredProjectRecord{std::move(document), file, info.lastModified(), std::move(read.project)};
}

bool isProjectRecord(const Json& value) {
    if (!value.is_object()) {
        return false;
    }
    const auto projectId = value.find("projectId");
    if (projectId == value.end() || !projectId->is_string() ||
        QString::fromStdString(projectId->get<std::string>()).trimmed().isEmpty()) {
        return false;
    }
    const auto assets = value.find("assets");
    const auto timeline = value.find("timeline");
    // One of the two is enough: with a valid id, an empty "assets" list passes, but a "timeline"
    // that is a list doesn't count.
    return (assets != value.end() && assets->is_array()) || (timeline != value.end() && timeline->is_object());
}

StoredProjectRecord readStoredProjectWithBackup(const QString& mainPath) {
    std::exception_ptr mainFailure;
    try {
        return readStoredProjectRecord(mainPath, mainPath, false);
    } catch (...) {
        mainFailure = std::current_exception();
    }
    try {
        return readStoredProjectRecord(mainPath, backupPathOf(mainPath), false);
    } catch (...) {
        // Without any backup, its "not found" would only hide what is wrong with the main file.
        if (isMissingFile(std::current_exception()) && !QFileInfo::exists(backupPathOf(mainPath))) {
            std::rethrow_exception(mainFailure);
        }
        throw;
    }
}

ProjectReadResult readStoredProject(const QString& mainPath) {
    std::exception_ptr firstFailure;
    for (const QString& candidate : {mainPath, backupPathOf(mainPath)}) {
        // The telemetry reads are inside the try on purpose: a main document that parses but whose
        // telemetry can't be read still leads on to the backup.
        try {
            const StoredProjectRecord record = readStoredProjectRecord(mainPath, candidate);
            TelemetryJsonMap telemetry =
                readProjectTelemetryMap(mainPath, record.document, TelemetrySidecarKind::telemetry);
            // GPS telemetry is read into datasets here, on the worker, never on the UI thread.
            TelemetryJsonMap gps =
                readProjectTelemetryMap(mainPath, record.document, TelemetrySidecarKind::gps).withDatasetsRead();
            return {record.project->copyWith(
                        {.telemetryByAssetId = std::move(telemetry), .gpsTelemetryByAssetId = std::move(gps)}),
                    candidate != mainPath};
        } catch (...) {
            // Keeps the main file's failure, since the backup's comes second.
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
    }
    // Reached only when both candidates threw, so the pointer is set.
    std::rethrow_exception(firstFailure);
}

}  // namespace orvelle
