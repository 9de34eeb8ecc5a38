#pragma once

#include <QPromise>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "project/model/project.h"
#include "project/model/project_storage.h"
#include "project/model/saved_project_info.h"

namespace orvelle {

// The completion of one saveProject call: the entry written, or none when the write failed.
using ProjectSaveWaiter = std::shared_ptr<QPromise<std::optional<SavedProjectInfo>>>;

// One save waiting for the save worker, or the last failed save of a project.
struct QueuedProjectSave {
    Project::Ptr project;
    bool includeTelemetry = false;
    bool includeGpsTelemetry = false;
    std::optional<TelemetryDatasetsById> telemetryDatasets;
    std::vector<ProjectSaveWaiter> waiters;

    const std::string& projectId() const { return project->projectId; }

    // Completes every waiter with `info` and forgets them.
    void complete(const std::optional<SavedProjectInfo>& info);
};

// The pending saves of the project library, at most one per project, and the last failed save
// of each project. Saves coalesce: a burst of requests for one project while a write of it runs
// costs one further write, with the newest project and everything the requests asked to include.
// Used on the UI thread only.
class ProjectSaveQueue {
public:
    // Adds a request. A request for a project that already has a pending entry merges into it:
    // the newer project replaces the pending one, but keeps the pending project's telemetry map
    // when the newer request does not include telemetry and the pending one does; newer datasets
    // replace pending ones; each include flag is true when either side has it; the waiter joins.
    void enqueue(QueuedProjectSave request);

    bool isEmpty() const { return pending_.empty(); }

    // Takes the first pending entry (in the order projects first entered the queue), merged with
    // the project's last failed save, so telemetry that failed to be written goes with the next
    // save of the same project. None when nothing is pending.
    std::optional<QueuedProjectSave> takeNext();

    // Keeps a failed save (its waiters already completed) for the project's next save.
    void rememberFailure(QueuedProjectSave save);
    void forgetFailure(const std::string& projectId);
    void forgetAllFailures();

private:
    // Insertion-ordered: a handful of projects at most, so a list is the simplest ordered map.
    std::vector<QueuedProjectSave> pending_;
    std::map<std::string, QueuedProjectSave> failed_;
};

// The project with `telemetry` as its telemetry map (and its own GPS map).
Project::Ptr withTelemetryMap(const Project::Ptr& project, TelemetryJsonMap telemetry);

// The project with its telemetry map reduced to the ids of its current media assets.
Project::Ptr withTelemetryOfCurrentAssets(const Project::Ptr& project);

}  // namespace orvelle
