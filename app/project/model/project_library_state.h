#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/model/failure_taxonomy.h"
#include "project/model/project.h"
#include "project/model/project_holds.h"
#include "project/model/project_repository.h"
#include "project/model/project_save_queue.h"
#include "project/model/saved_project_info.h"
#include "text/model/text_overlay_data.h"
#include "util/model/work_cancellation.h"

namespace orvelle {

class CrashReporting;
class MapCacheRegistry;

// What a save asks to write besides the project document.
struct ProjectSaveOptions {
    // Write a new telemetry sidecar (from `telemetryDatasets` when given, else the project's map).
    bool includeTelemetry = false;
    // Write a new GPS telemetry sidecar; defaults to includeTelemetry.
    std::optional<bool> includeGpsTelemetry;
    // Telemetry datasets by media asset id; used only with includeTelemetry.
    std::optional<TelemetryDatasetsById> telemetryDatasets;
};

// What the user is told when a project is open in another running program.
inline constexpr const char* kProjectHeldElsewhereText = "This project is open in another Orvelle window.";

// Everything about saved projects: the library list the library dialog shows, the queue that
// writes saves one at a time in the background, and opening and deleting projects.
//
// A project this library opens or writes is held by this program (ProjectHolds): another
// program's library refuses to open it or write it until this one lets go, which happens when
// setOpenProject() names another project and no save of this one waits, or when the library goes.
//
// Lives on the UI thread; every operation is called there, its future finishes there, and no
// operation ever throws to its caller: a failure is reported to crash reporting, kept in
// errorText() and answered with none, false or an empty list. Emits changed() after each change.
class ProjectLibraryState : public QObject {
    Q_OBJECT

public:
    // A library on `root` (by default the "projects" folder of the application-data folder).
    // `crashReporting` and `mapCache` must outlive it.
    ProjectLibraryState(CrashReporting& crashReporting, MapCacheRegistry& mapCache,
                        QString root = ProjectRepository::defaultRoot(), QObject* parent = nullptr);

    // The library, newest first.
    const std::vector<SavedProjectInfo>& projects() const { return projects_; }
    // The last successful open read the backup.
    bool openedFromBackup() const { return openedFromBackup_; }
    // The last open was refused because another running program holds the project.
    bool openRefusedAsHeld() const { return openRefusedAsHeld_; }
    // An open, list or delete is running.
    bool isBusy() const { return isBusy_; }
    // The save worker is running.
    bool isFlushing() const { return isFlushing_; }
    // The text of the last failure.
    const std::optional<QString>& errorText() const { return errorText_; }
    // Why the newest write of the project failed, or none when it succeeded or none was tried.
    // Unlike errorText() it outlives later operations: it goes only with the project's next
    // successful write or its deletion, so whoever leaves the project can tell it is not on disk.
    std::optional<QString> saveFailure(const std::string& projectId) const;
    bool isDisposed() const { return isDisposed_; }

    ProjectRepository& repository() { return repository_; }

    // Queues a save and gives the library entry of the write that stored it, or none when that
    // write failed or the library is disposed. Saves of one project coalesce while it waits: the
    // newest project is written once, with everything any of the requests included, and every
    // caller gets the same answer. A save that failed is merged into the project's next save.
    QFuture<std::optional<SavedProjectInfo>> saveProject(Project::Ptr project, ProjectSaveOptions options = {});

    // Finishes when the queue is empty.
    QFuture<void> flushQueuedSaves();

    // After every queued save is on disk: the project, or null on failure or when another
    // running program holds it (openRefusedAsHeld(); not a failure: nothing is reported).
    QFuture<Project::Ptr> openProject(const std::string& projectId);

    // The project the window now has open. Every other project this library holds is let go as
    // soon as no save of it waits; the open one stays held, from its first open or save on.
    void setOpenProject(const std::string& projectId);

    // Lists the projects again; finishes when projects() is replaced (kept on failure).
    QFuture<void> refreshProjects();

    // After every queued save is on disk, deletes the project's files and lists the projects
    // again; true when deleted. A project another running program holds is not deleted.
    QFuture<bool> deleteProject(const std::string& projectId);

    // The saved projects whose timeline uses an AI text design, scanned on a background worker.
    // A failure is reported, kept as errorText() and notified, and gives an empty list. Cancelling
    // `cancellation` (the asker went away) stops the scan and gives an empty list at once, with
    // no error and no notification.
    QFuture<std::vector<SavedProjectInfo>> loadSavedAiTextDesigns(TextOverlayData::Ptr design, std::string aiMediaId,
                                                                  WorkCancellation cancellation = WorkCancellation());

    // Ends the library's life: later saves complete at once with none; a running save worker
    // finishes its queue without notifying or remembering failures.
    void dispose();

signals:
    void changed();

private:
    void notify();
    void startSaveWorkerIfIdle();
    void saveNext();
    // Runs `then` once the save worker is idle (at once when it is).
    template <typename Then>
    void afterQueuedSaves(Then then);
    void reportFailure(std::exception_ptr failure, FailureOperation operation);
    // Lets go of the projects left behind once the save worker is idle.
    void releaseLeftProjectsIfIdle();

    CrashReporting& crashReporting_;
    ProjectRepository repository_;
    std::vector<SavedProjectInfo> projects_;
    bool openedFromBackup_ = false;
    bool openRefusedAsHeld_ = false;
    ProjectHolds holds_;
    // Set by setOpenProject(); until then nothing is let go.
    std::optional<std::string> openProjectId_;
    bool isBusy_ = false;
    bool isFlushing_ = false;
    std::optional<QString> errorText_;
    std::map<std::string, QString> saveFailures_;
    ProjectSaveQueue queue_;
    // Created when the save worker starts, finished when it stops.
    std::shared_ptr<QPromise<void>> idleSignal_;
    bool isDisposed_ = false;
};

}  // namespace orvelle
