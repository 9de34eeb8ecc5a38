/*
 * Runs each project operation as a worker job followed by continuations on the repository's own
 * thread. The calling thread gathers all the job needs, the worker does the file work, and a
 * continuation then updates the backup ids and calls the map cache. On success the returned future
 * finishes only after the map cache step, whose failure is swallowed by save and open but fails a
 * remove. The two folder scans skip this chain and hand back the worker's future directly.
 */
#include "project/model/project_repository.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include "core/app_data_folders.h"
#include "core/path_join.h"
#include "diagnostics/model/crash_reporting.h"
#include "diagnostics/model/failure_errors.h"
#include "map/model/map_cache_registry.h"
#include "project/model/project_file_layout.h"
#include "project/model/project_library_scan.h"
#include "util/model/run_cancellable_worker.h"
#include "util/model/started_promise.h"

namespace orvelle {

namespace {

// The future of a map cache call; a call that throws gives a failed future.
template <typename Call>
QFuture<void> mapCacheCall(Call call) {
    // The callers attach the step that settles their promise to the returned future, so an
    // exception escaping from here would skip that step.
    try {
        return call();
    } catch (...) {
        return QtFuture::makeExceptionalFuture(std::current_exception());
    }
}

void removeFileIfPresent(const QString& path) {
    const QFileInfo info(path);
    // For a link whose target is gone, exists() is false. The second test still gets such a link
    // deleted, as it would otherwise keep the data folder from being removed.
    if (!info.exists() && !info.isSymLink()) {
        return;
    }
    QFile file(path);
    if (!file.remove()) {
        throw FileSystemError("Could not delete file: " + file.errorString().toStdString(), path.toStdString());
    }
}

struct DeleteRequest {
    QString mainPath;
    QString legacyTelemetryPath;
    QString legacyGpsPath;
};

void deleteProjectFiles(const DeleteRequest& request) {
    const QString& main = request.mainPath;
    // The backup has to go before the main file: in the other order, a failure in between would
    // leave a backup that a later read falls back to, and the deleted project would open again.
    for (const QString& path :
         {main + kBackupSuffix, main, main + kTemporarySuffix, main + kBackupSuffix + kTemporarySuffix,
          request.legacyTelemetryPath, request.legacyGpsPath}) {
        removeFileIfPresent(path);
    }
    const QString dataFolder = sidecarDataDirectory(main);
    if (!QFileInfo(dataFolder).isDir()) {
        return;
    }
    // Lists the top level only. Hidden and system entries are included because rmdir below removes
    // nothing but an empty folder, so one entry left behind would fail the delete.
    QDirIterator entries(dataFolder, QDir::Files | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        removeFileIfPresent(entries.next());
    }
    if (!QDir().rmdir(dataFolder)) {
        throw FileSystemError("Could not delete the project data folder", dataFolder.toStdString());
    }
}

}  // namespace

ProjectRepository::ProjectRepository(QString root, CrashReporting& crashReporting, MapCacheRegistry& mapCache,
                                     QObject* parent)
    : QObject(parent), root_(std::move(root)), crashReporting_(crashReporting), mapCache_(mapCache) {}

QString ProjectRepository::defaultRoot() {
    return appDataSubdirectory(QStringLiteral("projects"));
}

// Save, open and remove all find a project through this mapping, so changing it would cut existing
// projects off from the files stored under their old names.
QString ProjectRepository::projectFilePath(const std::string& projectId) const {
    return joinPath(root_, sanitizeProjectFileName(QString::fromStdString(projectId)) + kJsonSuffix);
}

QString ProjectRepository::legacyTelemetrySidecarPath(const std::string& projectId) const {
    return defaultSidecarPath(projectFilePath(projectId), TelemetrySidecarKind::telemetry);
}

QString ProjectRepository::legacyGpsSidecarPath(const std::string& projectId) const {
    return defaultSidecarPath(projectFilePath(projectId), TelemetrySidecarKind::gps);
}

QFuture<SavedProjectInfo> ProjectRepository::save(Project::Ptr project, bool includeGpsTelemetry, bool includeTelemetry,
                                                  std::optional<TelemetryDatasetsById> telemetryDatasets) {
    auto promise = startedPromise<SavedProjectInfo>();
    const std::string projectId = project->projectId;
    const QString path = projectFilePath(projectId);

    ProjectWriteRequest request;
    // Telemetry travels in one form only. Included with datasets, the copied project gets an empty
    // map and the datasets carry the data; included without them, the map is copied; not included,
    // both stay empty and the flag tells the writer so.
    const bool withDatasets = includeTelemetry && telemetryDatasets.has_value();
    request.project = project->copyWith(
        {.telemetryByAssetId = includeTelemetry && !withDatasets ? project->telemetryByAssetId : TelemetryJsonMap(),
         .gpsTelemetryByAssetId = includeGpsTelemetry ? project->gpsTelemetryByAssetId : TelemetryJsonMap()});
    if (withDatasets) {
        request.telemetryDatasets = datasetsOfAssets(*project, *telemetryDatasets);
    }
    request.path = path;
    request.includeTelemetry = includeTelemetry;
    request.includeGpsTelemetry = includeGpsTelemetry;
    // Looked up here because the set belongs to this thread; the worker gets a plain bool.
    request.openedFromBackup = openedFromBackupIds_.contains(projectId);
    request.lastWritten = lastWritten_;

    auto endPublish = crashReporting_.beginActivity(DiagnosticActivity::projectPublish);
    // Captures the root by value, not the repository, so a running write doesn't depend on the
    // repository still existing.
    auto write = [root = root_](ProjectWriteRequest writeRequest) {
        if (!QDir().mkpath(root)) {
            throw FileSystemError("Could not create the projects folder", root.toStdString());
        }
        writeStoredProject(writeRequest);
        return QFileInfo(writeRequest.path).lastModified();
    };
    runCancellableWorker(write, std::move(request), workers_)
        .then(this, [this, promise, project, projectId, path, endPublish](QFuture<QDateTime> written) {
            QDateTime modified;
            try {
                // The future is already finished, so this doesn't wait; it rethrows whatever the
                // worker threw.
                modified = written.result();
            } catch (...) {
                endPublish();
                finishWithFailure(*promise, std::current_exception());
                return;
            }
            endPublish();
            // Erased only after a successful write. A failed save keeps the id, so the next
            // attempt again replaces the main file and leaves the backup alone.
            openedFromBackupIds_.erase(projectId);
            auto endMapCache = crashReporting_.beginActivity(DiagnosticActivity::projectMapCache);
            auto finish = [promise, project, path, modified, endMapCache](QFuture<void> snapshot) {
                try {
                    snapshot.waitForFinished();
                } catch (...) {
                    // The tile snapshot is a cache: the project itself is saved.
                }
                endMapCache();
                // Describes the caller's full project, not the copy in the request whose telemetry
                // maps may have been emptied.
                finishWith(*promise, infoFor(*project, path, modified));
            };
            // Capturing by reference is fine here because mapCacheCall runs the lambda before it
            // returns; `finish` runs later and so captures by value.
            mapCacheCall([&] {
                return mapCache_.saveProjectSnapshot(QString::fromStdString(projectId), root_);
            }).then(this, finish);
        });
    return promise->future();
}

QFuture<Project::Ptr> ProjectRepository::open(const std::string& projectId) {
    auto promise = startedPromise<Project::Ptr>();
    // Cleared up front, so an open that fails doesn't keep the answer of the one before.
    openedFromBackup_ = false;
    runCancellableWorker([](QString mainPath) { return readStoredProject(mainPath); }, projectFilePath(projectId),
                         workers_)
        .then(this, [this, promise, projectId](QFuture<ProjectReadResult> read) {
            ProjectReadResult result;
            try {
                result = read.result();
            } catch (...) {
                finishWithFailure(*promise, std::current_exception());
                return;
            }
            openedFromBackup_ = result.readFromBackup;
            if (result.readFromBackup) {
                // The next save of this id reads the entry; a successful save or remove clears it.
                openedFromBackupIds_.insert(projectId);
            }
            auto finish = [promise, project = result.project](QFuture<void> restored) {
                try {
                    restored.waitForFinished();
                } catch (...) {
                    // Restoring map tiles never fails an open.
                }
                finishWith(*promise, project);
            };
            mapCacheCall([&] {
                return mapCache_.restoreProjectSnapshot(QString::fromStdString(projectId), root_);
            }).then(this, finish);
        });
    return promise->future();
}

QFuture<std::vector<SavedProjectInfo>> ProjectRepository::listProjects() {
    return runCancellableWorker(scanProjectLibrary, ProjectScanRequest{root_, std::nullopt, nullptr, workers_}, workers_);
}

QFuture<std::vector<SavedProjectInfo>> ProjectRepository::scanProjectsForAiText(TextOverlayData::Ptr design,
                                                                                std::string aiMediaId,
                                                                                WorkCancellation cancellation) {
    // The token goes in twice: inside the request for the scan itself, and to the runner for the
    // future it returns.
    return runCancellableWorker(scanProjectLibrary,
                                ProjectScanRequest{root_, std::move(aiMediaId), std::move(design), cancellation},
                                cancellation);
}

QFuture<void> ProjectRepository::remove(const std::string& projectId) {
    auto promise = startedPromise<void>();
    DeleteRequest request{projectFilePath(projectId), legacyTelemetrySidecarPath(projectId),
                          legacyGpsSidecarPath(projectId)};
    // Done before the worker starts, because even a delete that fails halfway may have changed the
    // files this record describes.
    lastWritten_->forget(request.mainPath);
    runCancellableWorker(deleteProjectFiles, std::move(request), workers_)
        .then(this, [this, promise, projectId](QFuture<void> deleted) {
            try {
                deleted.waitForFinished();
            } catch (...) {
                finishWithFailure(*promise, std::current_exception());
                return;
            }
            openedFromBackupIds_.erase(projectId);
            // The project's files are already gone at this point, so a failed future from here on
            // means that only the snapshot could not be dropped.
            mapCacheCall([&] {
                return mapCache_.deleteProjectSnapshot(QString::fromStdString(projectId), root_);
            }).then(this, [promise](QFuture<void> dropped) {
                try {
                    dropped.waitForFinished();
                } catch (...) {
                    finishWithFailure(*promise, std::current_exception());
                    return;
                }
                promise->finish();
            });
        });
    return promise->future();
}

}  // namespace orvelle
