#include "project/model/project_storage.h"

#include <fcntl.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <set>
#include <unordered_map>

#include "core/atomic_file_write.h"
#include "core/file_descriptor.h"
#include "core/file_version.h"
#include "core/json_write.h"
#include "core/new_id.h"
#include "core/path_join.h"
#include "core/state_error.h"
#include "diagnostics/model/failure_errors.h"
#include "project/model/project_document_read.h"
#include "project/model/project_document_write.h"
#include "project/model/project_file_layout.h"
#include "project/model/stored_project_telemetry.h"
#include "telemetry/model/telemetry_dataset_writer.h"

namespace orvelle {

namespace {

// Writes the sidecar's compact JSON object to `path` entry by entry and flushes it to disk: an
// entry held only as a dataset goes from the dataset straight into the file through the dataset
// writer, so no telemetry is ever gathered into one text or JSON tree first; an entry read from a
// file goes back as its document, unchanged.
void writeSidecarFile(const QString& path, const TelemetryJsonMap& map) {
    FileDescriptor file(path, O_WRONLY | O_CREAT | O_TRUNC);
    std::string text = "{";
    bool first = true;
    for (const auto& [assetId, telemetry] : map) {
        if (!first) {
            text += ',';
        }
        first = false;
        text += dumpJson(Json(assetId));
        text += ':';
        if (telemetry && telemetry->dataset() && !telemetry->document()) {
            file.writeAll(text);
            text.clear();
            writeTelemetryDatasetText(file, *telemetry->dataset());
        } else {
            text += telemetry && telemetry->document() ? dumpJson(*telemetry->document()) : std::string("{}");
        }
    }
    text += '}';
    file.writeAll(text);
    file.sync();
    file.close();
}

// What one write stores: the project without its telemetry maps (its document's outline beside
// it), and the two maps that go to sidecars when their kind is included.
struct DocumentToStore {
    Project::Ptr project;
    Json document;
    TelemetryJsonMap telemetry;
    TelemetryJsonMap gps;
};

class StoredProjectWrite {
public:
    StoredProjectWrite(const QString& mainPath, bool openedFromBackup, std::shared_ptr<LastWrittenProjects> lastWritten)
        : mainPath_(mainPath),
          folder_(QFileInfo(mainPath).absolutePath()),
          dataFolder_(sidecarDataDirectory(mainPath)),
          backupPath_(mainPath + kBackupSuffix),
          openedFromBackup_(openedFromBackup),
          lastWritten_(std::move(lastWritten)) {}

    void run(DocumentToStore content, bool includeTelemetry, bool includeGps) {
        // Until this write has put its file in place, what the last one left may be gone.
        // A project opened from its backup reads that backup, as before.
        std::shared_ptr<const Json> keptPrevious;
        if (lastWritten_) {
            if (!openedFromBackup_) {
                keptPrevious = lastWritten_->documentIfUnchanged(mainPath_);
            }
            lastWritten_->forget(mainPath_);
        }
        createFolders(folder_);
        readPreviousVersion(std::move(keptPrevious));
        uuid_ = newId();

        Json document = std::move(content.document);
        const auto telemetryReference =
            sidecarFor(TelemetrySidecarKind::telemetry, includeTelemetry, content.telemetry);
        const auto gpsReference = sidecarFor(TelemetrySidecarKind::gps, includeGps, content.gps);
        if (createdDataFolder_) {
            syncFolder(dataFolder_);
            syncFolder(folder_);  // the data folder's own entry
        } else if (wroteSidecar_) {
            syncFolder(dataFolder_);
        }
        document[std::string(kStorageKey)] = storageBlock(telemetryReference, gpsReference);

        const QString temporary = mainPath_ + kTemporarySuffix;
        std::optional<FileIdentity> written;
        try {
            const std::vector<std::pair<std::string, Json>> storage{{std::string(kStorageKey), document.at(kStorageKey)}};
            writeStreamedFileSync(temporary, [&](const std::function<void(std::string_view)>& piece) {
                writeProjectDocument(*content.project, storage, piece);
            });
            // The rename keeps the file's identity: this is the main file's once it is in place.
            written = regularFileIdentity(temporary);
            if (previous_ && previous_->path == mainPath_) {
                refreshBackup();
            }
            renameFile(temporary, mainPath_);
        } catch (...) {
            removeQuietly(temporary);
            throw;
        }
        syncFolder(folder_);
        // What the next write takes of this version is its outline, as a read of the file gives
        // it: the storage block above all. The timeline and the edit history, most of a long
        // edited project, are not held until then.
        reduceToOutline(document);
        const auto kept = std::make_shared<const Json>(std::move(document));
        if (lastWritten_ && written) {
            lastWritten_->remember(mainPath_, *written, kept);
        }

        try {
            cleanUp(*kept);
        } catch (...) {
            // A later write tries again; the new version is in place either way.
        }
    }

private:
    // The version the main file holds now: the document the last write left, while the file is
    // still that one, as a read of it would find; otherwise read from the disk.
    void readPreviousVersion(std::shared_ptr<const Json> kept) {
        if (kept) {
            previous_ = PreviousVersion{std::move(kept), mainPath_};
            return;
        }
        const bool hasMain = QFileInfo::exists(mainPath_);
        const bool hasBackup = QFileInfo::exists(backupPath_);
        if (!hasMain && !hasBackup) {
            return;
        }
        // A project opened from its backup keeps that backup: its main file was unreadable and
        // must not replace it. Without a backup any more, the usual fallback applies.
        StoredProjectRecord record = openedFromBackup_ && hasBackup ? readStoredProjectRecord(mainPath_, backupPath_, false)
                                                                    : readStoredProjectWithBackup(mainPath_);
        previous_ = PreviousVersion{std::make_shared<const Json>(std::move(record.document)), record.path};
    }

    std::optional<QString> sidecarFor(TelemetrySidecarKind kind, bool included, const TelemetryJsonMap& map) {
        if (included) {
            return writeSidecar(kind, map);
        }
        if (!previous_) {
            return std::nullopt;
        }
        const Json& previousDocument = *previous_->document;
        if (previousDocument.contains(kStorageKey) && previousDocument.at(kStorageKey).is_object()) {
            const Json& reference = previousDocument.at(kStorageKey).at(sidecarKindName(kind));
            if (reference.is_string()) {
                return QString::fromStdString(reference.get<std::string>());
            }
            return std::nullopt;
        }
        // A legacy previous version: its map (inline or beside the main file) moves into a sidecar.
        return writeSidecar(kind, readProjectTelemetryMap(mainPath_, previousDocument, kind));
    }

    std::optional<QString> writeSidecar(TelemetrySidecarKind kind, const TelemetryJsonMap& map) {
        if (map.empty()) {
            return std::nullopt;
        }
        if (!QFileInfo(dataFolder_).isDir()) {
            createFolders(dataFolder_);
            createdDataFolder_ = true;
        }
        const QString name = sidecarFileName(uuid_, kind);
        const QString path = joinPath(dataFolder_, name);
        const QString temporary = path + kTemporarySuffix;
        try {
            writeSidecarFile(temporary, map);
            renameFile(temporary, path);
        } catch (...) {
            removeQuietly(temporary);
            throw;
        }
        wroteSidecar_ = true;
        return name;
    }

    void refreshBackup() {
        const QString temporary = backupPath_ + kTemporarySuffix;
        try {
            copyFileWithFlush(mainPath_, temporary);
            renameFile(temporary, backupPath_);
        } catch (...) {
            removeQuietly(temporary);
            throw;
        }
    }

    // Deletes every sidecar that neither the new document nor the previous version names. Files
    // in the data folder are matched by their name there, never by the spelling of a whole path,
    // so no other spelling of the same folder can make a live sidecar look unreferenced.
    void cleanUp(const Json& document) {
        std::set<QString> keptNames;
        std::set<QString> keptLegacyPaths;
        const QString dataFolder = QDir::cleanPath(QFileInfo(dataFolder_).absoluteFilePath());
        auto keep = [&](const Json& named) {
            for (const TelemetrySidecarKind kind : kSidecarKinds) {
                const std::optional<QString> path = resolveSidecarPath(mainPath_, named, kind);
                if (!path) {
                    continue;
                }
                const QFileInfo info(*path);
                if (QDir::cleanPath(info.absolutePath()) == dataFolder) {
                    keptNames.insert(info.fileName());
                } else {
                    keptLegacyPaths.insert(QDir::cleanPath(info.absoluteFilePath()));
                }
            }
        };
        keep(document);
        if (previous_) {
            keep(*previous_->document);
        }

        if (QFileInfo(dataFolder_).isDir()) {
            QDirIterator entries(dataFolder_, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
            while (entries.hasNext()) {
                entries.next();
                if (!keptNames.contains(entries.fileName())) {
                    removeQuietly(entries.filePath());
                }
            }
        }
        for (const TelemetrySidecarKind kind : kSidecarKinds) {
            const QString legacy = defaultSidecarPath(mainPath_, kind);
            if (legacy != mainPath_ && QFileInfo::exists(legacy) &&
                !keptLegacyPaths.contains(QDir::cleanPath(QFileInfo(legacy).absoluteFilePath()))) {
                removeQuietly(legacy);
            }
        }
    }

    QString mainPath_;
    QString folder_;
    QString dataFolder_;
    QString backupPath_;
    // The document the main file held before this write, and the file it was read from.
    struct PreviousVersion {
        std::shared_ptr<const Json> document;
        QString path;
    };

    bool openedFromBackup_;
    std::shared_ptr<LastWrittenProjects> lastWritten_;
    std::optional<PreviousVersion> previous_;
    std::string uuid_;
    bool createdDataFolder_ = false;
    bool wroteSidecar_ = false;
};

// The telemetry a write stores: with included telemetry and datasets, each media asset's dataset
// in asset order; otherwise the project's own map.
TelemetryJsonMap telemetryToStore(const ProjectWriteRequest& request) {
    if (!request.includeTelemetry || !request.telemetryDatasets) {
        return request.project->telemetryByAssetId;
    }
    return telemetryMapOfDatasets(datasetsOfAssets(*request.project, *request.telemetryDatasets));
}

}  // namespace

TelemetryDatasetsById datasetsOfAssets(const Project& project, const TelemetryDatasetsById& datasets) {
    std::unordered_map<std::string, std::shared_ptr<const TelemetryDataset>> byId;
    for (const auto& [assetId, dataset] : datasets) {
        if (dataset) {
            byId.emplace(assetId, dataset);
        }
    }
    TelemetryDatasetsById result;
    for (const auto& asset : *project.assets) {
        const auto found = byId.find(asset->assetId);
        if (found != byId.end()) {
            result.emplace_back(asset->assetId, found->second);
        }
    }
    return result;
}

TelemetryJsonMap telemetryMapOfDatasets(const TelemetryDatasetsById& datasets) {
    TelemetryJsonMap map;
    for (const auto& [assetId, dataset] : datasets) {
        if (dataset) {
            map.set(assetId, dataset);
        }
    }
    return map;
}

void writeStoredProject(const ProjectWriteRequest& request) {
    if (!request.project) {
        throw StateError("No project to write");
    }
    const Project::Ptr withoutTelemetry = request.project->copyWith(
        {.telemetryByAssetId = TelemetryJsonMap(), .gpsTelemetryByAssetId = TelemetryJsonMap()});
    StoredProjectWrite(request.path, request.openedFromBackup, request.lastWritten)
        .run({withoutTelemetry, projectDocumentOutline(*withoutTelemetry), telemetryToStore(request),
              request.project->gpsTelemetryByAssetId},
             request.includeTelemetry, request.includeGpsTelemetry);
}

}  // namespace orvelle
