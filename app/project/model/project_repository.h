#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "project/model/project.h"
#include "project/model/project_storage.h"
#include "project/model/saved_project_info.h"
#include "text/model/text_overlay_data.h"
#include "util/model/work_cancellation.h"

namespace orvelle {

class CrashReporting;
class MapCacheRegistry;

// The file side of the project library: names project files in its projects folder, prepares
// the write requests of the stored form, runs writes, reads, deletes and folder scans on
// background workers, and keeps the map tile cache of each project in step.
//
// Lives on the UI thread: every operation is called there and its future finishes there (the
// file work itself runs on a worker that is handed a self-contained request). Writes must not
// overlap for one project; the library runs them one at a time.
class ProjectRepository : public QObject {
    Q_OBJECT

public:
    // `crashReporting` and `mapCache` must outlive the repository.
    ProjectRepository(QString root, CrashReporting& crashReporting, MapCacheRegistry& mapCache,
                      QObject* parent = nullptr);

    // The "projects" folder of the application-data folder.
    static QString defaultRoot();

    const QString& root() const { return root_; }

    // `root`/<sanitised id>.json, and the legacy sidecars beside it.
    QString projectFilePath(const std::string& projectId) const;
    QString legacyTelemetrySidecarPath(const std::string& projectId) const;
    QString legacyGpsSidecarPath(const std::string& projectId) const;

    // Writes the project: its telemetry map only when telemetry is included without datasets,
    // its GPS map only when GPS telemetry is included, the datasets of its media assets (in asset
    // order) when telemetry is included with datasets. A project last opened from its backup
    // replaces its main file and keeps the backup. Afterwards the map cache snapshots the
    // project (its failures are ignored). Gives the library entry of the written file.
    QFuture<SavedProjectInfo> save(Project::Ptr project, bool includeGpsTelemetry, bool includeTelemetry,
                                   std::optional<TelemetryDatasetsById> telemetryDatasets);

    // Reads the project with its telemetry (from the backup when the main file is damaged) and
    // lets the map cache restore its tiles. Sets openedFromBackup().
    QFuture<Project::Ptr> open(const std::string& projectId);

    // The library, newest first.
    QFuture<std::vector<SavedProjectInfo>> listProjects();
    // The projects whose timeline uses an AI text design, newest first. Cancelling the token fails
    // the future with WorkCancelled at once and stops the worker before its next file (it only
    // reads, so stopping leaves nothing half done).
    QFuture<std::vector<SavedProjectInfo>> scanProjectsForAiText(TextOverlayData::Ptr design, std::string aiMediaId,
                                                                 WorkCancellation cancellation);

    // Deletes every file of the project: the backup first, then the main file, so a failure on
    // the way leaves either the whole readable project or only files no project names any more
    // (which the library never lists); then the temporary files, the legacy sidecars, the data
    // folder's files and the folder; then the map cache's snapshot. A failure ends the delete
    // where it stands (a sub-folder in the data folder fails it).
    QFuture<void> remove(const std::string& projectId);

    // The last open read the backup.
    bool openedFromBackup() const { return openedFromBackup_; }
    // Opened from its backup and not written since.
    bool isOpenedFromBackup(const std::string& projectId) const { return openedFromBackupIds_.contains(projectId); }

private:
    QString root_;
    CrashReporting& crashReporting_;
    MapCacheRegistry& mapCache_;
    // Never cancelled: running file work always finishes, so no write stops half-way.
    WorkCancellation workers_;
    bool openedFromBackup_ = false;
    std::set<std::string> openedFromBackupIds_;
    // Shared with the write workers, which may outlive a save's caller.
    std::shared_ptr<LastWrittenProjects> lastWritten_ = std::make_shared<LastWrittenProjects>();
};

}  // namespace orvelle
